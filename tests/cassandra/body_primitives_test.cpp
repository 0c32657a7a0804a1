// The body primitives: what the writer puts out is what the protocol says (checked against bytes
// written by hand), what the reader takes back is what was written, and the reader refuses lengths
// and counts that run past the end instead of reading or reserving beyond it.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <variant>

#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/body_reader.hpp"
#include "db/cassandra/cql/wire/body_writer.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using testing::cql::hex;
using testing::cql::WireBytes;

// Tests the encoding and decoding of protocol bodies in three ways. The writer's output is
// compared with bytes assembled separately, so an error that writer and reader share cannot cancel
// itself out. A round trip then feeds the writer's bytes to the reader, in the same order because
// a body carries no type tags. The remaining tests give the reader handmade bytes, well formed or
// cut short, and look at the values, the position it stops at and the refusals.
TEST(CqlBodyPrimitives, WriterPutsOutTheProtocolsBytes) {
    BodyWriter writer;
    writer.write_byte(0x7F);
    writer.write_short(0xBEEF);
    writer.write_int(-2);
    writer.write_long(0x0102030405060708);
    writer.write_string("ab");
    writer.write_long_string("c");
    writer.write_bytes(hex("ff00"));
    // Null and not set are lengths without content, -1 and -2, so each adds exactly four bytes.
    // Not set therefore encodes the same as the plain int -2 written above; only the position in
    // the body tells them apart.
    writer.write_value(NullValue{});
    writer.write_value(NotSetValue{});
    writer.write_value(Bytes{0x01});
    writer.write_string_map({{"CQL_VERSION", "3.0.0"}});
    writer.write_string_multimap({{"k", {"v1", "v2"}}});
    // The address goes out behind a one-byte length, 4 here, while the port takes a full four-byte
    // int although it would fit in two.
    writer.write_inet({{127, 0, 0, 1}, 9042});
    writer.write_consistency(Consistency::LocalOne);
    const Bytes expected = WireBytes()
                               .u8(0x7F)
                               .u16(0xBEEF)
                               .i32(-2)
                               .raw(hex("0102030405060708"))
                               .string("ab")
                               .long_string("c")
                               .bytes(hex("ff00"))
                               .i32(-1)
                               .i32(-2)
                               .bytes({0x01})
                               .u16(1)
                               .string("CQL_VERSION")
                               .string("3.0.0")
                               .u16(1)
                               .string("k")
                               .u16(2)
                               .string("v1")
                               .string("v2")
                               .u8(4)
                               .raw({127, 0, 0, 1})
                               .i32(9042)
                               .u16(0x000A);
    EXPECT_EQ(writer.bytes(), expected);
}

TEST(CqlBodyPrimitives, ReaderTakesBackWhatWasWritten) {
    BodyWriter writer;
    // The largest short must come back as 65535; a signed reading would turn it into -1.
    writer.write_short(0xFFFF);
    writer.write_int(-123456);
    writer.write_long(-1);
    // The length prefix counts bytes, not characters: in UTF-8 this is five bytes for four
    // letters.
    writer.write_string("näme");
    // 70000 does not fit the two-byte length of an ordinary string (at most 65535), so this passes
    // only if the length is written and read as four bytes.
    writer.write_long_string(std::string(70000, 'x'));
    writer.write_bytes(hex("00ff"));
    writer.write_value(NullValue{});
    writer.write_value(NotSetValue{});
    writer.write_value(Bytes{0x2A});
    writer.write_string_map({{"a", "1"}, {"b", "2"}});
    writer.write_string_multimap({{"CQL_VERSION", {"3.0.0", "3.4.7"}}});
    writer.write_inet({Bytes(16, 0xAB), 7000});
    writer.write_consistency(Consistency::Quorum);

    // Every read starts where the one before it stopped, so the reads below must keep the order of
    // the writes above. One read of the wrong width would shift all that follow.
    BodyReader reader(writer.bytes());
    EXPECT_EQ(*reader.read_short(), 0xFFFF);
    EXPECT_EQ(*reader.read_int(), -123456);
    EXPECT_EQ(*reader.read_long(), -1);
    EXPECT_EQ(*reader.read_string(), "näme");
    EXPECT_EQ(*reader.read_long_string(), std::string(70000, 'x'));
    // The star removes only the outer result, which says whether the read succeeded. What remains
    // is an optional that is empty for null, hence the separate assertion before it is
    // dereferenced.
    const auto bytes = *reader.read_bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), hex("00ff"));
    EXPECT_TRUE(std::holds_alternative<NullValue>(*reader.read_value()));
    EXPECT_TRUE(std::holds_alternative<NotSetValue>(*reader.read_value()));
    const auto value = *reader.read_value();
    ASSERT_TRUE(std::holds_alternative<ByteView>(value));
    EXPECT_EQ(std::get<ByteView>(value).front(), 0x2A);
    EXPECT_EQ((*reader.read_string_map()), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ((*reader.read_string_multimap()).at("CQL_VERSION"), (std::vector<std::string>{"3.0.0", "3.4.7"}));
    const auto inet = *reader.read_inet();
    EXPECT_EQ(inet.address, Bytes(16, 0xAB));
    EXPECT_EQ(inet.port, 7000);
    EXPECT_EQ(*reader.read_consistency(), Consistency::Quorum);
    // Catches a read that returned the right value but consumed too little, which the last
    // comparison alone could miss.
    EXPECT_TRUE(reader.at_end());
}

TEST(CqlBodyPrimitives, NullBytesAreNotEmptyBytes) {
    const Bytes body = WireBytes().i32(-1).i32(0);
    BodyReader reader(body);
    // The arrow goes through the read's result to the optional inside: length -1 is a successful
    // read of null, not a failure. Length 0 on the next read gives a present value with no bytes.
    EXPECT_FALSE(reader.read_bytes()->has_value());
    const auto empty = *reader.read_bytes();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(CqlBodyPrimitives, BytesPlacesCountFromTheOrigin) {
    const Bytes buffer = WireBytes().u8(0xEE).i32(-1).i32(0).i32(2).raw(hex("abcd")).u8(0x77);
    BodyReader reader(ByteView(buffer).subspan(1));
    // The reader starts one byte into the buffer, but offsets are measured from the pointer passed
    // here. The third item's content lies after 1 + 4 + 4 + 4 = 13 bytes; measured from the
    // reader's own start it would be 12.
    const auto places = reader.read_bytes_places(3, buffer.data());
    ASSERT_TRUE(places) << places.message();
    ASSERT_EQ(places->size(), 3u);
    EXPECT_EQ((*places)[0].length, -1);
    EXPECT_EQ((*places)[1].length, 0);
    EXPECT_EQ((*places)[2].offset, 13u);
    EXPECT_EQ((*places)[2].length, 2);
    // Reading the places also moves the reader past the contents, so the next byte is the marker
    // behind the third item.
    EXPECT_EQ(*reader.read_byte(), 0x77);
    EXPECT_TRUE(reader.at_end());
}

TEST(CqlBodyPrimitives, BytesPlacesRefuseWhatRunsPastTheEnd) {
    struct Case {
        const char *label;
        Bytes bytes;
        std::size_t count;
        const char *expected;
    };
    // In the first case the item 9 is read whole and three zero bytes remain where a four-byte
    // length is due. In the last, a million items need at least 4 bytes each, so the count is
    // refused as a whole against the 8 bytes left, before any item is read; the message names the
    // run instead of a single [int].
    const Case cases[] = {
        {"a second length cut", WireBytes().i32(1).u8(9).u8(0).u16(0), 2,
         "the bytes end inside an [int] (4 bytes needed, 3 left)"},
        {"a second one past the end", WireBytes().i32(0).i32(5).raw(hex("0102")), 2,
         "the bytes end inside a [bytes] (5 bytes needed, 2 left)"},
        {"a million in eight bytes", WireBytes().i32(0).i32(0), 1000000,
         "the bytes end inside a run of [bytes] (4000000 bytes needed, 8 left)"},
    };
    for (const Case &c : cases) {
        BodyReader reader(c.bytes);
        const auto places = reader.read_bytes_places(c.count, c.bytes.data());
        ASSERT_FALSE(places) << c.label;
        EXPECT_EQ(places.message(), c.expected) << c.label;
    }
}

TEST(CqlBodyPrimitives, VintsOfEveryLength) {
    struct Case {
        const char *label;
        const char *bytes;
        std::uint64_t unsigned_value;
    };
    // The leading one bits of the first byte say how many bytes follow, and the bits after the
    // next zero begin the value. c3 is 11000011: two more bytes, value bits 3, so 0x03e800 =
    // 256000. ff announces eight more and holds no value bits itself.
    const Case cases[] = {
        {"one byte", "05", 5},
        {"largest in one byte", "7f", 127},
        {"two bytes", "80 80", 128},
        {"three bytes (the protocol's example)", "c3 e8 00", 256000},
        {"nine bytes", "ff ff ff ff ff ff ff ff ff", 0xFFFFFFFFFFFFFFFF},
    };
    for (const Case &c : cases) {
        const Bytes bytes = hex(c.bytes);
        BodyReader reader(bytes);
        const auto value = reader.read_unsigned_vint();
        ASSERT_TRUE(value) << c.label << ": " << value.message();
        EXPECT_EQ(*value, c.unsigned_value) << c.label;
        EXPECT_TRUE(reader.at_end()) << c.label;
    }
    // Zig-zag: 0, -1, 1, -2 are sent as 0, 1, 2, 3.
    const Bytes signed_bytes = hex("00 01 02 03 ff ff ff ff ff ff ff ff ff");
    BodyReader reader(signed_bytes);
    EXPECT_EQ(*reader.read_vint(), 0);
    EXPECT_EQ(*reader.read_vint(), -1);
    EXPECT_EQ(*reader.read_vint(), 1);
    EXPECT_EQ(*reader.read_vint(), -2);
    // Nine ff bytes are 2^64 - 1 unsigned. An odd n stands for -(n + 1) / 2, here -2^63, so
    // decoding has to avoid overflow when it halves the number.
    EXPECT_EQ(*reader.read_vint(), std::numeric_limits<std::int64_t>::min());
}

TEST(CqlBodyPrimitives, RefusesWhatRunsPastTheEnd) {
    struct Case {
        const char *label;
        Bytes bytes;
        // The read methods return different result types; reducing each to its ok() lets one table
        // hold them all.
        std::function<bool(BodyReader &)> read;  // true when the read succeeded
    };
    // Not every case is short of bytes. The value of length -3, the five-byte address and the
    // consistency 0x000B are complete, and are refused because the number itself has no meaning
    // there. The long string of length -1 is refused too, although the same length is a valid null
    // for [bytes]. The list of 65535 items must fail on its count without any item being present.
    const Case cases[] = {
        {"a short of one byte", hex("01"), [](BodyReader &r) { return r.read_short().ok(); }},
        {"an int of three bytes", hex("000001"), [](BodyReader &r) { return r.read_int().ok(); }},
        {"a long of seven bytes", hex("00000000000001"), [](BodyReader &r) { return r.read_long().ok(); }},
        {"a string longer than the body", WireBytes().u16(5).raw(hex("6162")),
         [](BodyReader &r) { return r.read_string().ok(); }},
        {"a long string of negative length", WireBytes().i32(-1),
         [](BodyReader &r) { return r.read_long_string().ok(); }},
        {"bytes of 2 GiB in four bytes", WireBytes().i32(0x7FFFFFFF),
         [](BodyReader &r) { return r.read_bytes().ok(); }},
        {"a value of length -3", WireBytes().i32(-3), [](BodyReader &r) { return r.read_value().ok(); }},
        {"a string list of 65535 items in no bytes", WireBytes().u16(0xFFFF),
         [](BodyReader &r) { return r.read_string_list().ok(); }},
        {"a string map cut after its key", WireBytes().u16(1).string("k"),
         [](BodyReader &r) { return r.read_string_map().ok(); }},
        {"a multimap cut in its list", WireBytes().u16(1).string("k").u16(2).string("v"),
         [](BodyReader &r) { return r.read_string_multimap().ok(); }},
        {"an inet of five address bytes", WireBytes().u8(5).raw(hex("0102030405")).i32(1),
         [](BodyReader &r) { return r.read_inet().ok(); }},
        {"an inet without its port", WireBytes().u8(4).raw(hex("7f000001")),
         [](BodyReader &r) { return r.read_inet().ok(); }},
        {"an unknown consistency", WireBytes().u16(0x000B), [](BodyReader &r) { return r.read_consistency().ok(); }},
        {"a vint announcing two more bytes than there are", hex("c0 01"),
         [](BodyReader &r) { return r.read_unsigned_vint().ok(); }},
        {"short bytes past the end", WireBytes().u16(3).raw(hex("01")),
         [](BodyReader &r) { return r.read_short_bytes().ok(); }},
    };
    for (const Case &c : cases) {
        BodyReader reader(c.bytes);
        // Only the refusal is checked here, not its wording, so messages can change without
        // touching this table.
        EXPECT_FALSE(c.read(reader)) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
