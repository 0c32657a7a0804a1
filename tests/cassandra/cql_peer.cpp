/*
 * Plays the server end of Cassandra connections. Each accepted socket gets a slot in connections_
 * and a serve loop, which reads a request, records it and then answers it. Statements go through
 * answer, which takes the first matching script's reply and sends, cuts, holds or withholds its
 * frame; a false result ends the loop. The records, scripts, held frames and stopping_ are shared
 * under mutex_, and changed_ wakes tests that wait on the records. Writing has its own lock,
 * because release_held sends from the test's thread.
 */
#include "cassandra/cql_peer.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace morvex::testing::cql {
namespace {

constexpr std::uint8_t op_error = 0x00;
constexpr std::uint8_t op_startup = 0x01;
constexpr std::uint8_t op_ready = 0x02;
constexpr std::uint8_t op_authenticate = 0x03;
constexpr std::uint8_t op_options = 0x05;
constexpr std::uint8_t op_supported = 0x06;
constexpr std::uint8_t op_query = 0x07;
constexpr std::uint8_t op_result = 0x08;
constexpr std::uint8_t op_prepare = 0x09;
constexpr std::uint8_t op_auth_response = 0x0F;
constexpr std::uint8_t op_auth_success = 0x10;

// Holds the parts of a frame that serve needs. The stream number has to be echoed in the answer,
// since the client uses it to match answers to requests.
struct Request {
    std::uint8_t opcode = 0;
    std::int16_t stream = 0;
    Bytes body;
};

// recv may deliver fewer bytes than asked for, so this repeats until the full size is in. An
// interrupted call is retried; the end of the stream and other errors both give false. A size of 0
// succeeds without touching the socket, which lets requests with an empty body through.
bool read_exactly(int socket, std::uint8_t *into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, into, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<Request> read_request(int socket) {
    // The header is nine bytes with the high byte first in each number: version, flags, stream
    // (2), opcode, body length (4).
    std::uint8_t header[9];
    if (!read_exactly(socket, header, sizeof header)) return std::nullopt;
    // 0x04 is a protocol 4 request. Answers carry the same version with the top bit set, the 0x84
    // written in answer.
    if (header[0] != 0x04) return std::nullopt;
    Request request;
    request.stream = static_cast<std::int16_t>(header[2] << 8 | header[3]);
    request.opcode = header[4];
    // The first byte is widened to unsigned before the shift by 24, as a promoted int could run
    // into its sign bit. The bytes 00 00 01 02 give 258.
    const std::uint32_t length = static_cast<std::uint32_t>(header[5]) << 24 | header[6] << 16 | header[7] << 8 |
                                 header[8];
    // Checked before the resize, so a nonsensical length ends the connection instead of allocating
    // up to 4 GiB.
    if (length > 16 * 1024 * 1024) return std::nullopt;
    request.body.resize(length);
    if (!read_exactly(socket, request.body.data(), length)) return std::nullopt;
    return request;
}

// Reads a request body front to back; a body that ends early reads as zeros, which the suite's
// expectations then show.
class Cursor {
public:
    explicit Cursor(const Bytes &bytes) : bytes_(bytes) {}

    std::uint8_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    // Collects the bytes in an unsigned value and converts at the end, so FF FF FF FF comes out as
    // -1, the length that marks a null.
    std::int32_t i32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | u8();
        return static_cast<std::int32_t>(value);
    }
    // Stops at the end of the body whatever count says: asked for 10 bytes with 3 left, it returns
    // 3. A negative length cast to size_t is a huge count and therefore takes the rest.
    Bytes take(std::size_t count) {
        Bytes taken;
        for (std::size_t i = 0; i < count && at_ < bytes_.size(); ++i) taken.push_back(bytes_[at_++]);
        return taken;
    }
    std::string text(std::size_t count) {
        const Bytes taken = take(count);
        return {taken.begin(), taken.end()};
    }
    std::string string() { return text(u16()); }
    std::string long_string() { return text(static_cast<std::size_t>(i32())); }
    // A negative length means null and gives nullopt; a length of 0 gives an empty value, which is
    // something different.
    std::optional<Bytes> bytes() {
        const std::int32_t length = i32();
        if (length < 0) return std::nullopt;
        return take(static_cast<std::size_t>(length));
    }

private:
    // Only a reference, so the request body must outlive the cursor.
    const Bytes &bytes_;
    std::size_t at_ = 0;
};

// The reads must follow the order on the wire, because each one moves the cursor. Flag bits tell
// which optional fields follow: with 0x05 the values and the page size are read and paging_state
// stays unset. Bits not tested here remain visible in flags.
QueryRecord read_query(const Request &request) {
    Cursor cursor(request.body);
    QueryRecord query;
    query.stream = request.stream;
    query.text = cursor.long_string();
    query.consistency = cursor.u16();
    query.flags = cursor.u8();
    if (query.flags & 0x01) {
        const std::uint16_t count = cursor.u16();
        for (std::uint16_t i = 0; i < count; ++i) query.values.push_back(cursor.bytes());
    }
    if (query.flags & 0x04) query.page_size = cursor.i32();
    if (query.flags & 0x08) query.paging_state = cursor.bytes();
    return query;
}

// A map from option names to lists of strings. The empty COMPRESSION list offers the client no
// algorithm.
Bytes supported_body() {
    return WireBytes().u16(2).string("COMPRESSION").u16(0).string("CQL_VERSION").u16(1).string("3.0.0");
}

}  // namespace

Reply Reply::result(Bytes message) {
    Reply reply;
    reply.body_ = std::move(message);
    return reply;
}

Reply Reply::error(std::int32_t code, const std::string &message) {
    Reply reply;
    reply.opcode_ = op_error;
    reply.body_ = error_message(code, message);
    return reply;
}

// The body stays empty; answer sees announced_ and sends the nine header bytes alone.
Reply Reply::announce(std::uint32_t length) {
    Reply reply;
    reply.announced_ = length;
    return reply;
}

// Callable only on a temporary or moved reply, as in Reply::result(x).held(), and moves it on.
// There is a single ending_, so the last of these calls in a chain decides.
Reply Reply::held() && {
    ending_ = Ending::Held;
    return std::move(*this);
}

Reply Reply::torn() && {
    ending_ = Ending::Torn;
    return std::move(*this);
}

Reply Reply::then_close() && {
    ending_ = Ending::ThenClose;
    return std::move(*this);
}

Reply Reply::silent() && {
    ending_ = Ending::Silent;
    return std::move(*this);
}

Reply Reply::closing() && {
    ending_ = Ending::Closing;
    return std::move(*this);
}

// The record is added before the job runs. The job carries an index and not a reference, because a
// later connection can make the vector reallocate; records are not removed, so the index stays
// valid.
CqlPeer::CqlPeer(PeerOptions options)
    : options_(std::move(options)), listener_([this](int socket) -> std::function<void()> {
          std::lock_guard lock(mutex_);
          connections_.emplace_back();
          return [this, index = connections_.size() - 1, socket] { serve(index, socket); };
      }) {}

// stopping_ is set before the listener stops, so reads that end because of the stop are not
// recorded as the client closing. The lock is released first, since the serve loops need mutex_ to
// record their end.
CqlPeer::~CqlPeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    listener_.stop();
}

std::string CqlPeer::contact_point() const { return "127.0.0.1:" + std::to_string(listener_.port()); }

void CqlPeer::script(std::string fragment, Reply reply) { script_in_turn(std::move(fragment), {std::move(reply)}); }

// The list must not be empty: reply_for indexes it and takes a remainder by its size.
void CqlPeer::script_in_turn(std::string fragment, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    scripts_.push_back({std::move(fragment), std::move(replies)});
}

std::vector<ConnectionRecord> CqlPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// The predicate runs with mutex_ held, so it must look only at its argument; calling connections()
// from it would lock the same mutex twice.
bool CqlPeer::wait_for(const std::function<bool(const std::vector<ConnectionRecord> &)> &ready,
                       std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(connections_); });
}

// The frames are swapped out under the lock and sent after it is released, so a slow send does not
// block recording. A second call finds only frames held since.
void CqlPeer::release_held() {
    std::vector<Held> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (const Held &answer : held) send_all(answer.socket, answer.frame);
}

template <typename Change>
void CqlPeer::record(std::size_t index, Change change) {
    {
        std::lock_guard lock(mutex_);
        change(connections_[index]);
    }
    changed_.notify_all();
}

// Scripts are tried in the order they were added, and each match moves that script's turn, for
// PREPARE as well as QUERY: three replies go 0, 1, 2, 0. The reply is copied out while the lock is
// held.
Reply CqlPeer::reply_for(const std::string &text) {
    std::lock_guard lock(mutex_);
    for (auto &script : scripts_) {
        if (text.find(script.fragment) == std::string::npos) continue;
        const Reply &reply = script.replies[script.next];
        script.next = (script.next + 1) % script.replies.size();
        return reply;
    }
    return Reply::result(void_result());
}

// send may accept only part of the frame, so the rest is retried under the same lock and no other
// frame can slip in between. MSG_NOSIGNAL turns a write to a closed connection into an error
// instead of a signal that would end the test process.
bool CqlPeer::send_all(int socket, const Bytes &bytes) {
    std::lock_guard lock(send_mutex_);
    const std::uint8_t *data = bytes.data();
    for (std::size_t size = bytes.size(); size > 0;) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool CqlPeer::answer(int socket, std::int16_t stream, const std::string &text) {
    const Reply reply = reply_for(text);
    // The cast gives both branches of the conditional the type Bytes.
    Bytes frame = reply.announced() ? static_cast<Bytes>(WireBytes()
                                                             .u8(0x84)
                                                             .u8(0)
                                                             .u16(static_cast<std::uint16_t>(stream))
                                                             .u8(op_result)
                                                             .i32(static_cast<std::int32_t>(*reply.announced())))
                                    : response_frame(stream, reply.opcode(), reply.body());
    switch (reply.ending()) {
    case Reply::Ending::Complete: return send_all(socket, frame);
    // Returning true keeps the loop reading, so later requests can be answered before this one.
    // The stored frame already carries its stream number.
    case Reply::Ending::Held: {
        std::lock_guard lock(mutex_);
        held_.push_back({socket, std::move(frame)});
        return true;
    }
    // Half is counted over the whole frame, header included: 13 bytes are cut to 6, less than a
    // full header.
    case Reply::Ending::Torn:
        frame.resize(frame.size() / 2);
        send_all(socket, frame);
        return false;
    case Reply::Ending::ThenClose: send_all(socket, frame); return false;
    case Reply::Ending::Silent: return true;
    case Reply::Ending::Closing: return false;
    }
    return false;
}

void CqlPeer::serve(std::size_t index, int socket) {
    const bool wants_password = options_.user && options_.password;
    for (;;) {
        const auto request = read_request(socket);
        if (!request) {
            record(index, [this](ConnectionRecord &connection) { connection.client_closed = !stopping_; });
            break;
        }
        // Recorded before the answer goes out, so a client that has its answer can rely on the
        // request being in the records. Queries and prepared texts keep the same order.
        record(index, [&](ConnectionRecord &connection) { connection.opcodes.push_back(request->opcode); });
        bool open = true;
        switch (request->opcode) {
        case op_options:
            if (!options_.silent_at_start)
                open = send_all(socket, response_frame(request->stream, op_supported, supported_body()));
            break;
        case op_startup: {
            Cursor cursor(request->body);
            std::map<std::string, std::string> startup;
            for (std::uint16_t i = 0, count = cursor.u16(); i < count; ++i) {
                // Key and value are read in separate statements because an assignment evaluates
                // its right side first; in one expression the value would be read as the key.
                std::string key = cursor.string();
                startup[key] = cursor.string();
            }
            record(index, [&](ConnectionRecord &connection) { connection.startup = startup; });
            if (options_.silent_at_start) break;
            open = wants_password
                       ? send_all(socket,
                                  response_frame(request->stream, op_authenticate,
                                                 WireBytes().string("org.apache.cassandra.auth.PasswordAuthenticator")))
                       : send_all(socket, response_frame(request->stream, op_ready, {}));
            break;
        }
        case op_auth_response: {
            Cursor cursor(request->body);
            const Bytes token = cursor.bytes().value_or(Bytes{});
            // "\0user\0password"
            std::string user;
            std::string password;
            // Starts at 1 to skip the leading zero byte. The user runs to the next zero, the ++at
            // below steps over it, and the rest is the password: 0 a b 0 x gives "ab" and "x". An
            // empty token leaves both empty.
            std::size_t at = 1;
            while (at < token.size() && token[at] != 0) user.push_back(static_cast<char>(token[at++]));
            for (++at; at < token.size(); ++at) password.push_back(static_cast<char>(token[at]));
            record(index, [&](ConnectionRecord &connection) { connection.user = user; });
            // An option that is not set equals no string, so without configured credentials each
            // attempt is refused.
            if (user == options_.user && password == options_.password) {
                open = send_all(socket, response_frame(request->stream, op_auth_success, WireBytes().null_bytes()));
            } else {
                open = send_all(socket, response_frame(request->stream, op_error,
                                                       error_message(0x0100, "Provided username " + user +
                                                                                 " and/or password are incorrect")));
            }
            break;
        }
        case op_query: {
            const QueryRecord query = read_query(*request);
            record(index, [&](ConnectionRecord &connection) { connection.queries.push_back(query); });
            open = answer(socket, request->stream, query.text);
            break;
        }
        // Prepared texts use the same scripts as queries, so a test that needs a prepared result
        // must script one; otherwise the answer is Void.
        case op_prepare: {
            Cursor cursor(request->body);
            const std::string text = cursor.long_string();
            record(index, [&](ConnectionRecord &connection) { connection.prepared.push_back(text); });
            open = answer(socket, request->stream, text);
            break;
        }
        default:
            open = send_all(socket,
                            response_frame(request->stream, op_error, error_message(0x000A, "unexpected request")));
        }
        // The breaks inside the switch leave only the switch; this one ends the loop.
        if (!open) break;
    }
}

}  // namespace morvex::testing::cql
