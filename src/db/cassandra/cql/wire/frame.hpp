// Frames of the native protocol, version 4: the 9-byte header (version, flags, stream id, opcode,
// body length) and the body that follows it.
// Invariant: a response header is accepted only with a body length within max_frame_body, so that
// nobody ever reserves memory for an absurd length before the bytes have arrived.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

inline constexpr std::size_t frame_header_size = 9;
inline constexpr std::uint8_t request_version = 0x04;
inline constexpr std::uint8_t response_version = 0x84;
// The protocol's own limit on a frame body (256 MiB).
inline constexpr std::uint32_t max_frame_body = 256u * 1024 * 1024;

enum class Opcode : std::uint8_t {
    Error = 0x00,
    Startup = 0x01,
    Ready = 0x02,
    Authenticate = 0x03,
    Options = 0x05,
    Supported = 0x06,
    Query = 0x07,
    Result = 0x08,
    Prepare = 0x09,
    Execute = 0x0A,
    Register = 0x0B,
    Event = 0x0C,
    Batch = 0x0D,
    AuthChallenge = 0x0E,
    AuthResponse = 0x0F,
    AuthSuccess = 0x10,
};

namespace frame_flags {
inline constexpr std::uint8_t compression = 0x01;
inline constexpr std::uint8_t tracing = 0x02;
inline constexpr std::uint8_t custom_payload = 0x04;
inline constexpr std::uint8_t warning = 0x08;
}  // namespace frame_flags

struct FrameHeader {
    std::uint8_t version = response_version;
    std::uint8_t flags = 0;
    std::int16_t stream = 0;
    Opcode opcode = Opcode::Error;
    std::uint32_t length = 0;  // of the body
};

struct ResponseFrame {
    FrameHeader header;
    Bytes body;
};

// A whole request frame: header (version 4, no flags) and body. The body must be at most
// max_frame_body bytes; the request builders make sure of it.
Bytes encode_request(std::int16_t stream, Opcode opcode, ByteView body);

// Refuses a frame that is not a version 4 response, and a body length above max_frame_body.
Result<FrameHeader> decode_response_header(std::span<const std::uint8_t, frame_header_size> header);

}  // namespace morvex::db::cassandra::cql
