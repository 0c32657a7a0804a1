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

// Owns its arguments, so it may run detached from whoever started it.
boost::asio::awaitable<Result<std::shared_ptr<CqlConnection>>> open_connection(ContactPoint contact_point,
                                                                              SessionOptions options,
                                                                              std::optional<std::string> keyspace);

}  // namespace morvex::db::cassandra::cql
