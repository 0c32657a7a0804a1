// CqlSession: statements and preparations against one Cassandra node over one connection that many
// callers share at once; a lost connection is opened again by the next request, and a keyspace set
// with USE through the session is set again on every connection it opens afterwards.
// Invariant: at most one opening runs at a time, and no lock is held while one does: the callers
// that need a connection wait for that one opening's outcome.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "db/cassandra/cql/connection.hpp"
#include "db/cassandra/cql/contact_point.hpp"
#include "db/cassandra/cql/session_options.hpp"
#include "db/cassandra/cql/wire/requests.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

class CqlSession : public std::enable_shared_from_this<CqlSession> {
public:
    // Opens the first connection (no keyspace); fails with the reason it could not be opened.
    static boost::asio::awaitable<Result<std::shared_ptr<CqlSession>>> connect(SessionOptions options);

    CqlSession(const CqlSession &) = delete;
    CqlSession &operator=(const CqlSession &) = delete;

    // One unprepared statement and its result, or the server's error text or the client's own.
    // Cancelled per operation, it stops waiting and throws system_error(operation_aborted); the
    // statement may still run on the server.
    boost::asio::awaitable<Result<CqlResult>> query(Statement statement);

    // Asks the server to prepare `text`: the prepared id and metadata, or why it cannot.
    boost::asio::awaitable<Result<PreparedResult>> prepare(std::string text);

private:
    struct Opening;

    CqlSession(boost::asio::any_io_executor executor, SessionOptions options, ContactPoint contact_point,
               std::shared_ptr<CqlConnection> first);

    boost::asio::awaitable<Result<std::shared_ptr<CqlConnection>>> usable_connection();
    boost::asio::awaitable<Result<CqlResult>> run(Opcode opcode, Bytes body);
    static boost::asio::awaitable<void> open_for(std::weak_ptr<CqlSession> session, std::shared_ptr<Opening> opening,
                                                 ContactPoint contact_point, SessionOptions options,
                                                 std::optional<std::string> keyspace);

    const boost::asio::any_io_executor executor_;
    const SessionOptions options_;
    const ContactPoint contact_point_;
    std::mutex mutex_;  // guards the three members below; never held across a suspension
    std::shared_ptr<CqlConnection> current_;
    std::shared_ptr<Opening> opening_;
    std::optional<std::string> keyspace_;
};

}  // namespace morvex::db::cassandra::cql
