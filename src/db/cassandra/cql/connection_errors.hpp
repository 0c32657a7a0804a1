// The client's own texts for failures of its connections, each naming the contact point: connect
// and request time-outs, connections that end or break, a connection out of stream ids, and which
// failures leave a write's outcome unknown.
// Invariant: no text carries a statement or a credential.
#pragma once

#include <chrono>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

Error could_not_resolve(std::string_view host, std::string_view reason);
Error could_not_connect(std::string_view contact_point, std::string_view reason);
Error connect_timed_out(std::string_view contact_point, std::chrono::steady_clock::duration limit);
Error request_timed_out(std::string_view contact_point, std::chrono::steady_clock::duration limit);
Error connection_closed(std::string_view contact_point);
// The server's side closed while a response had only partly arrived.
Error connection_torn(std::string_view contact_point);
Error connection_failed(std::string_view contact_point, std::string_view reason);
// This side closed the connection (its owner let go of it).
Error connection_dropped(std::string_view contact_point);
Error no_free_stream(std::string_view contact_point);
// A request timed out and so did the check that followed: the peer is taken for gone.
Error connection_silent(std::string_view contact_point, std::chrono::steady_clock::duration limit);

// Whether `error` leaves a write's outcome unknown: a request time-out or the connection's end
// (closed, torn, failed, dropped, gone silent) while a request may have been out, or the node's own
// Write_timeout or Write_failure. The node may have applied such a write, or may still.
bool is_outcome_unknown(const Error &error);

}  // namespace morvex::db::cassandra::cql
