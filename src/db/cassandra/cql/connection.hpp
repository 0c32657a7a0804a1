// CqlConnection: one TCP connection to a Cassandra node that carries many requests at once, each
// on a stream id of its own; one reader takes every response off the socket and hands it to the
// request waiting on that stream id.
// Invariant: a stream id whose caller stopped waiting (time-out, cancellation) stays taken until
// the server's late answer arrives, and that answer is dropped; when the connection ends, every
// waiting request fails with the reason, so nobody waits on a dead connection.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "db/cassandra/cql/wire/frame.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

class CqlConnection {
public:
    // Starts reading responses from `socket`; `contact_point` names the server in messages.
    CqlConnection(boost::asio::ip::tcp::socket socket, std::string contact_point);
    // Closes the connection; requests still waiting fail.
    ~CqlConnection();
    CqlConnection(const CqlConnection &) = delete;
    CqlConnection &operator=(const CqlConnection &) = delete;

    // Sends one request and waits at most `limit` for its answer: the response frame, or the
    // reason there is none (time-out, the connection's end). Cancelled per operation, it throws
    // system_error(operation_aborted).
    boost::asio::awaitable<Result<ResponseFrame>> exchange(Opcode opcode, Bytes body,
                                                           std::chrono::steady_clock::duration limit);

    // False once the connection has ended, by either side or by a failure.
    bool usable() const noexcept;

    const std::string &contact_point() const noexcept;

private:
    struct Link;
    std::shared_ptr<Link> link_;
};

}  // namespace morvex::db::cassandra::cql
