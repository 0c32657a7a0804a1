// A scripted Cassandra node on loopback for the suite: it speaks the server side of protocol 4
// (OPTIONS, STARTUP, password authentication, QUERY, PREPARE) well enough to take the client
// through a session, records what the client sent, and answers each statement with the reply a
// test scripted for it, which can also be held back, torn in half, left unanswered or followed by
// the end of the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cassandra/wire_bytes.hpp"
#include "support/loopback_listener.hpp"

namespace morvex::testing::cql {

struct QueryRecord {
    std::string text;
    std::uint16_t consistency = 0;
    std::uint8_t flags = 0;
    std::vector<std::optional<Bytes>> values;  // nullopt: a null value
    std::optional<std::int32_t> page_size;
    std::optional<Bytes> paging_state;
    std::int16_t stream = 0;
};

// What the client sent on one connection. The password is never kept.
struct ConnectionRecord {
    std::vector<std::uint8_t> opcodes;  // of every request, in the order received
    std::map<std::string, std::string> startup;
    std::optional<std::string> user;  // from the authentication answer
    std::vector<QueryRecord> queries;
    std::vector<std::string> prepared;
    bool client_closed = false;  // the client ended the connection (not the peer)
};

// The answer to one statement.
class Reply {
public:
    static Reply result(Bytes message);  // a RESULT carrying this message (kind and body)
    static Reply error(std::int32_t code, const std::string &message);
    // A response header announcing `length` body bytes, and none of them.
    static Reply announce(std::uint32_t length);

    Reply held() &&;        // sent only when the test calls CqlPeer::release_held
    Reply torn() &&;        // the first half of the frame, then the connection closes
    Reply then_close() &&;  // the whole frame, then the connection closes
    Reply silent() &&;      // never sent; the connection stays open
    Reply closing() &&;     // never sent; the connection closes instead

    enum class Ending { Complete, Held, Torn, ThenClose, Silent, Closing };
    std::uint8_t opcode() const { return opcode_; }
    const Bytes &body() const { return body_; }
    std::optional<std::uint32_t> announced() const { return announced_; }
    Ending ending() const { return ending_; }

private:
    std::uint8_t opcode_ = 0x08;
    Bytes body_;
    std::optional<std::uint32_t> announced_;
    Ending ending_ = Ending::Complete;
};

struct PeerOptions {
    // With both set, STARTUP is answered with AUTHENTICATE and only these credentials are accepted.
    std::optional<std::string> user{};
    std::optional<std::string> password{};
    bool silent_at_start = false;  // OPTIONS and STARTUP are never answered
};

class CqlPeer {
public:
    explicit CqlPeer(PeerOptions options = {});
    ~CqlPeer();
    CqlPeer(const CqlPeer &) = delete;
    CqlPeer &operator=(const CqlPeer &) = delete;

    std::string contact_point() const;  // 127.0.0.1:<port>

    // A statement (QUERY or PREPARE) whose text contains `fragment` gets `reply`; the first matching
    // script wins, and a statement that none matches gets a Void result.
    void script(std::string fragment, Reply reply);
    // As script, with the replies given in turn, from the first again after the last.
    void script_in_turn(std::string fragment, std::vector<Reply> replies);

    std::vector<ConnectionRecord> connections() const;
    // Waits up to `limit` for `ready` to hold of the connections; answers whether it did.
    bool wait_for(const std::function<bool(const std::vector<ConnectionRecord> &)> &ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Sends every held answer, in the order they were held.
    void release_held();

private:
    struct Held {
        int socket;
        Bytes frame;
    };

    void serve(std::size_t index, int socket);
    // Answers one statement; false when the connection is to close.
    bool answer(int socket, std::int16_t stream, const std::string &text);
    Reply reply_for(const std::string &text);
    template <typename Change>
    void record(std::size_t index, Change change);
    bool send_all(int socket, const Bytes &bytes);

    const PeerOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::mutex send_mutex_;  // one frame at a time on a socket, from its thread or release_held
    bool stopping_ = false;
    struct Script {
        std::string fragment;
        std::vector<Reply> replies;
        std::size_t next = 0;
    };
    std::vector<Script> scripts_;
    std::vector<ConnectionRecord> connections_;
    std::vector<Held> held_;
    LoopbackListener listener_;  // last: its threads use everything above
};

}  // namespace morvex::testing::cql
