// Frames: the header of a request, the checks on a response's header (direction, version, the
// length cap), and the way into a response's message past the tracing id, warnings and custom
// payload its flags announce, with ERROR turned into the server's own text.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/frame.hpp"
#include "db/cassandra/cql/wire/response.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using testing::cql::hex;
using testing::cql::WireBytes;

// Pins the frame layer with bytes written out in hex, so that a slip in byte order or offsets
// can't cancel out between encoder and decoder. The tests follow the path of a response: the
// fixed-size header is decoded and checked first, then response_message strips what the flags
// announce from the body, and read_result interprets what is left as a query's result. Refusals
// are compared by their whole text, so rewording a message in the program means changing it here
// too.
std::array<std::uint8_t, frame_header_size> header_of(const Bytes &bytes) {
    std::array<std::uint8_t, frame_header_size> header{};
    // Copies a fixed count without looking at the size, so the hex text passed in must spell at
    // least a full header.
    std::copy_n(bytes.begin(), frame_header_size, header.begin());
    return header;
}

TEST(CqlFrame, RequestHeaderCarriesVersionStreamOpcodeAndLength) {
    // The two bytes of stream 0x0102 differ, so a swapped byte order would show. The second call
    // takes the largest positive stream number and an empty body, whose length is still written as
    // four zero bytes.
    EXPECT_EQ(encode_request(0x0102, Opcode::Query, hex("aabb")), hex("04 00 0102 07 00000002 aabb"));
    EXPECT_EQ(encode_request(32767, Opcode::Options, {}), hex("04 00 7fff 05 00000000"));
}

TEST(CqlFrame, ResponseHeaderIsRead) {
    const auto header = decode_response_header(header_of(hex("84 0a fffe 08 00000010")));
    ASSERT_TRUE(header) << header.message();
    EXPECT_EQ(header->flags, 0x0A);
    // The stream is a signed 16-bit number: fffe is -2, not 65534.
    EXPECT_EQ(header->stream, -2);
    EXPECT_EQ(header->opcode, Opcode::Result);
    EXPECT_EQ(header->length, 16u);
    // 0x10000000 is 268435456, exactly the cap, so the limit is inclusive; the refusals below
    // start one byte higher.
    EXPECT_TRUE(decode_response_header(header_of(hex("84 00 0000 08 10000000"))).ok()) << "256 MiB is allowed";
}

TEST(CqlFrame, ResponseHeaderRefusals) {
    struct Case {
        const char *label;
        const char *header;
        std::string message;
    };
    // The top bit of the first byte gives the direction and the lower seven the version: 04 is a
    // request in version 4, 83 a response in version 3. The length is compared unsigned, since
    // ffffffff read as -1 would slip under the cap.
    const Case cases[] = {
        {"a request frame", "04 00 0000 08 00000000",
         "The Cassandra server sent a request frame where a response was expected"},
        {"protocol version 3", "83 00 0000 00 00000000",
         "The Cassandra server answered in protocol version 3, not in version 4"},
        {"one byte over the cap", "84 00 0000 08 10000001",
         "The Cassandra server announced a response of 268435457 bytes, more than the protocol's limit of "
         "268435456 bytes"},
        {"a negative length", "84 00 0000 08 ffffffff",
         "The Cassandra server announced a response of 4294967295 bytes, more than the protocol's limit of "
         "268435456 bytes"},
    };
    for (const Case &c : cases) {
        const auto header = decode_response_header(header_of(hex(c.header)));
        // ASSERT leaves the whole test at the first header wrongly accepted, so the cases after it
        // don't run.
        ASSERT_FALSE(header) << c.label;
        EXPECT_EQ(header.message(), c.message) << c.label;
    }
}

TEST(CqlFrame, MessageFollowsTracingIdWarningsAndCustomPayload) {
    const Bytes tracing_id(16, 0x11);
    // The order is fixed by the protocol, whatever the order of the flag bits: 16 bytes of tracing
    // id, a counted list of warnings, then a counted map of payload entries. Skipping one of them
    // wrongly would shift the start of the message, which is the final four bytes.
    const Bytes body = WireBytes()
                           .raw(tracing_id)
                           .u16(1)
                           .string("Aggregation query used without partition key")
                           .u16(1)
                           .string("key")
                           .bytes(hex("01"))
                           .raw(hex("00000001"));
    const FrameHeader header{response_version,
                             frame_flags::tracing | frame_flags::warning | frame_flags::custom_payload, 0,
                             Opcode::Result, static_cast<std::uint32_t>(body.size())};
    const auto message = response_message(header, body);
    ASSERT_TRUE(message) << message.message();
    EXPECT_EQ(Bytes(message->begin(), message->end()), hex("00000001"));
}

TEST(CqlFrame, ResponseRefusals) {
    struct Case {
        const char *label;
        FrameHeader header;
        Bytes body;
        std::string message;
    };
    // The error cases give a header length of 0 beside a filled body and still expect its text, so
    // parsing is bounded by the body's own size. In the short warnings, 0001 is read as the count,
    // and the string's two-byte length then finds one byte.
    const Case cases[] = {
        {"a compressed body",
         {response_version, frame_flags::compression, 0, Opcode::Result, 4},
         hex("00000001"),
         "The Cassandra server sent a response this client cannot read: the body is compressed, though no "
         "compression was agreed"},
        {"warnings cut short",
         {response_version, frame_flags::warning, 0, Opcode::Result, 3},
         hex("0001 00"),
         "The Cassandra server sent a response this client cannot read: the bytes end inside a [string list] (2 "
         "bytes needed, 1 left)"},
        {"an error with its message",
         {response_version, 0, 0, Opcode::Error, 0},
         testing::cql::error_message(0x0100, "Provided username cassandra and/or password are incorrect"),
         "Provided username cassandra and/or password are incorrect"},
        {"an error without a message",
         {response_version, 0, 0, Opcode::Error, 0},
         testing::cql::error_message(0x1001, ""),
         "The Cassandra server reported an error without a message: Overloaded (0x1001)"},
        {"an error cut short",
         {response_version, 0, 0, Opcode::Error, 0},
         hex("000000"),
         "The Cassandra server sent a response this client cannot read: the bytes end inside an [int] (4 bytes "
         "needed, 3 left)"},
    };
    for (const Case &c : cases) {
        const auto message = response_message(c.header, c.body);
        ASSERT_FALSE(message) << c.label;
        EXPECT_EQ(message.message(), c.message) << c.label;
    }
}

TEST(CqlFrame, ErrorDetailsAfterTheMessageAreLeftAlone) {
    // Unavailable: consistency, required and alive follow the message.
    const Bytes body = WireBytes().i32(0x1000).string("Cannot achieve consistency level QUORUM").u16(4).i32(2).i32(1);
    // Success here means a failed result: an ERROR frame comes back as the failure, with the
    // server's text unchanged and the trailing fields neither parsed nor reported.
    const auto message = response_message({response_version, 0, 0, Opcode::Error, 0}, body);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.message(), "Cannot achieve consistency level QUORUM");
}

TEST(CqlFrame, ResultIsExpectedOfAQueryAnswer) {
    // The opcode is judged before the body, so an empty READY is named as unexpected and not
    // reported as cut short.
    const auto ready = read_result({{response_version, 0, 0, Opcode::Ready, 0}, {}});
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.message(), "The Cassandra server answered with an unexpected READY message");
    // The first four bytes of a RESULT body are its kind: 9 is refused by number, while 1 below is
    // the void result, which needs no further bytes.
    const auto unknown_kind = read_result({{response_version, 0, 0, Opcode::Result, 4}, hex("00000009")});
    ASSERT_FALSE(unknown_kind);
    EXPECT_EQ(unknown_kind.message(),
              "The Cassandra server sent a response this client cannot read: the result has the unknown kind 9");
    const auto void_result = read_result({{response_version, 0, 0, Opcode::Result, 4}, hex("00000001")});
    ASSERT_TRUE(void_result) << void_result.message();
    EXPECT_TRUE(std::holds_alternative<VoidResult>(void_result->body()));
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
