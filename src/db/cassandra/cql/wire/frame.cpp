/*
 * Puts the 9-byte header in front of a request body and takes a response header apart. Both
 * directions use the same big-endian layout, and a decoded header is returned only after its
 * direction, version and body length have passed the checks, in that order. The body is not looked
 * at here.
 */
#include "db/cassandra/cql/wire/frame.hpp"

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_writer.hpp"

namespace morvex::db::cassandra::cql {

Bytes encode_request(std::int16_t stream, Opcode opcode, ByteView body) {
    BodyWriter frame;
    frame.write_byte(request_version);
    frame.write_byte(0);
    // The cast keeps the bits of a negative stream id; decoding reverses it, turning FF FF back
    // into -1.
    frame.write_short(static_cast<std::uint16_t>(stream));
    frame.write_byte(static_cast<std::uint8_t>(opcode));
    frame.write_int(static_cast<std::int32_t>(body.size()));
    frame.write_raw(body);
    return std::move(frame).take();
}

Result<FrameHeader> decode_response_header(std::span<const std::uint8_t, frame_header_size> header) {
    FrameHeader decoded;
    decoded.version = header[0];
    decoded.flags = header[1];
    decoded.stream = static_cast<std::int16_t>(header[2] << 8 | header[3]);
    decoded.opcode = static_cast<Opcode>(header[4]);
    // Widened before shifting, because a byte is promoted to a signed int, which a top byte of
    // 0x80 or more would overflow at 24 bits.
    decoded.length = static_cast<std::uint32_t>(header[5]) << 24 | static_cast<std::uint32_t>(header[6]) << 16 |
                     static_cast<std::uint32_t>(header[7]) << 8 | header[8];
    // The top bit marks a response. Testing it first keeps 0x04 from being reported as a wrong
    // version, while 0x83 passes on to the next check and is reported as version 3.
    if ((decoded.version & 0x80) == 0) {
        return make_error("The Cassandra server sent a request frame where a response was expected");
    }
    if (decoded.version != response_version) {
        return make_error(fmt::format("The Cassandra server answered in protocol version {}, not in version 4",
                                      decoded.version & 0x7F));
    }
    if (decoded.length > max_frame_body) {
        return make_error(fmt::format(
            "The Cassandra server announced a response of {} bytes, more than the protocol's limit of {} bytes",
            decoded.length, max_frame_body));
    }
    return decoded;
}

}  // namespace morvex::db::cassandra::cql
