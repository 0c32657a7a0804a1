// Reading a response frame: past what its flags put before the message (a tracing id, warnings, a
// custom payload), an ERROR turned into the server's text, a RESULT decoded.
// Invariant: every failure here is a full sentence for callers; the details of a malformed body
// follow a fixed lead-in and carry no statement text.
#pragma once

#include <string>

#include "db/cassandra/cql/wire/frame.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

// The message in a frame's body (a view into it) when the opcode is not ERROR; an ERROR frame
// fails with the server's text.
Result<ByteView> response_message(const FrameHeader &header, ByteView body);

// "The Cassandra server answered with an unexpected {} message".
Error unexpected_response(Opcode opcode);

// "The Cassandra server sent a response this client cannot read: {}".
Error malformed_response(const std::string &detail);

// The answer to a QUERY or PREPARE: a RESULT decoded, an ERROR as the server's text.
Result<CqlResult> read_result(ResponseFrame frame);

}  // namespace morvex::db::cassandra::cql
