// Opening one connection ready for statements: TCP connect to the contact point, OPTIONS, STARTUP,
// password authentication when the server asks for it, and USE of the session's keyspace.
// Invariant: the whole opening stays within the connect time-out, and a connection that did not
// get ready is closed, never handed out.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/cassandra/cql/connection.hpp"
#include "db/cassandra/cql/contact_point.hpp"
#include "db/cassandra/cql/session_options.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

struct OpenedConnection {
    std::shared_ptr<CqlConnection> connection;
    // The keyspace in force on it: the one asked for, or none when the server refused that one
    // (dropped since it was set, say), so that a vanished keyspace does not shut the session out.
    std::optional<std::string> keyspace;
};

// Owns its arguments, so it may run detached from whoever started it.
boost::asio::awaitable<Result<OpenedConnection>> open_connection(ContactPoint contact_point, SessionOptions options,
                                                                 std::optional<std::string> keyspace);

}  // namespace morvex::db::cassandra::cql
