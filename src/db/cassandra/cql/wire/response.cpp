/*
 * Takes a response frame apart in two steps. response_message checks the header flags, skips the
 * prefixes they announce and either returns a view of the message or fails with the server's
 * error. read_result builds on it: it moves the body into shared ownership first, so that the view
 * and the decoded rows refer to the same bytes, and then hands a RESULT to decode_result.
 */
#include "db/cassandra/cql/wire/response.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_reader.hpp"
#include "db/cassandra/cql/wire/server_error.hpp"

namespace morvex::db::cassandra::cql {

namespace {

const char *opcode_name(Opcode opcode) {
    switch (opcode) {
    case Opcode::Error: return "ERROR";
    case Opcode::Startup: return "STARTUP";
    case Opcode::Ready: return "READY";
    case Opcode::Authenticate: return "AUTHENTICATE";
    case Opcode::Options: return "OPTIONS";
    case Opcode::Supported: return "SUPPORTED";
    case Opcode::Query: return "QUERY";
    case Opcode::Result: return "RESULT";
    case Opcode::Prepare: return "PREPARE";
    case Opcode::Execute: return "EXECUTE";
    case Opcode::Register: return "REGISTER";
    case Opcode::Event: return "EVENT";
    case Opcode::Batch: return "BATCH";
    case Opcode::AuthChallenge: return "AUTH_CHALLENGE";
    case Opcode::AuthResponse: return "AUTH_RESPONSE";
    case Opcode::AuthSuccess: return "AUTH_SUCCESS";
    }
    // Reached for a value outside the enumeration, such as an opcode byte cast from the wire; the
    // switch has no default, so compilers can warn when a new opcode lacks a name.
    return "unknown";
}

// What the flags put before the message, in the protocol's order.
Result<void> skip_prefixes(BodyReader &reader, std::uint8_t flags) {
    // The prefixes have no marker of their own, so they must be read in this order; a skipped or
    // swapped one would shift the start of the message.
    if ((flags & frame_flags::tracing) != 0) {
        if (auto tracing_id = reader.read_raw(16); !tracing_id) return std::move(tracing_id).error();
    }
    if ((flags & frame_flags::warning) != 0) {
        if (auto warnings = reader.read_string_list(); !warnings) return std::move(warnings).error();
    }
    if ((flags & frame_flags::custom_payload) != 0) {
        auto count = reader.read_short();
        if (!count) return std::move(count).error();
        // Keys and values are read just to move the reader past them.
        for (std::uint16_t i = 0; i < *count; ++i) {
            if (auto key = reader.read_string(); !key) return std::move(key).error();
            if (auto value = reader.read_bytes(); !value) return std::move(value).error();
        }
    }
    return {};
}

}  // namespace

Error unexpected_response(Opcode opcode) {
    return make_error(fmt::format("The Cassandra server answered with an unexpected {} message", opcode_name(opcode)));
}

Error malformed_response(const std::string &detail) {
    return make_error(fmt::format("The Cassandra server sent a response this client cannot read: {}", detail));
}

Result<ByteView> response_message(const FrameHeader &header, ByteView body) {
    // No compression is ever agreed in STARTUP, so a compressed body cannot be read.
    if ((header.flags & frame_flags::compression) != 0) {
        return malformed_response("the body is compressed, though no compression was agreed");
    }
    BodyReader reader(body);
    if (auto skipped = skip_prefixes(reader, header.flags); !skipped) return malformed_response(skipped.message());
    // What the reader has consumed is the length of the prefixes: with a 30-byte body and a
    // 16-byte tracing id, 14 bytes remain and the message starts at offset 16.
    const ByteView message = body.subspan(body.size() - reader.remaining());
    if (header.opcode != Opcode::Error) return message;
    auto error = decode_server_error(message);
    if (!error) return malformed_response(error.message());
    return server_error_text(*error);
}

Result<CqlResult> read_result(ResponseFrame frame) {
    // Just the body is moved out of the frame; its header is still read below.
    auto body = std::make_shared<const Bytes>(std::move(frame.body));
    auto message = response_message(frame.header, *body);
    // Tested before the opcode, so that an ERROR frame fails with the server's own text and not as
    // an unexpected message.
    if (!message) return std::move(message).error();
    if (frame.header.opcode != Opcode::Result) return unexpected_response(frame.header.opcode);
    auto result = decode_result(body, *message);
    if (!result) return malformed_response(result.message());
    return result;
}

}  // namespace morvex::db::cassandra::cql
