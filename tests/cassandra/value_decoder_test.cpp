// Cells decoded by their column type from bytes written by hand: every CQL type, the empty value,
// nulls inside tuples and user-defined values, vectors of fixed- and variable-size elements, and the
// refusals that make a row unreadable instead of half-decoded.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cassandra/described.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/value_decoder.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using testing::cql::describe;
using testing::cql::hex;

// Column types are built by hand, cell bytes are spelled in hex, and both go to decode_value. An
// accepted value is compared through the text describe makes of it, a refused one through its
// error message. The builders below fill in what the bytes themselves do not carry, such as
// element types, vector dimensions and field names. Two tables share one row type, one for values
// that decode and one for refusals, and a separate test covers cells of no bytes.
ColumnType of(TypeKind kind) { return column_type(kind); }

// The order of the parameters is part of the type: a map takes its key type and then its value
// type, and a tuple takes its components in the order their bytes arrive. A list or set takes one.
ColumnType with(TypeKind kind, std::vector<ColumnType> parameters) {
    ColumnType type = column_type(kind);
    type.parameters = std::move(parameters);
    return type;
}

// A vector's bytes hold no element count, so the decoder has to learn it from dimensions. With 3
// floats it expects 3 × 4 = 12 bytes, and eight bytes are refused below. Nesting multiplies: two
// vectors of two ints are 16 bytes back to back.
ColumnType vector_of(ColumnType element, std::uint32_t dimensions) {
    ColumnType type = with(TypeKind::Vector, {std::move(element)});
    type.dimensions = dimensions;
    return type;
}

// A user-defined type with a text field and an int field, enough to show a null field and one that
// the bytes leave out.
ColumnType address_udt() {
    ColumnType type = with(TypeKind::Udt, {of(TypeKind::Varchar), of(TypeKind::Int)});
    type.udt_keyspace = "ks";
    type.udt_name = "address";
    // Names pair with parameters by position, so both lists must keep the same length and order:
    // street is the Varchar, zip the Int.
    type.field_names = {"street", "zip"};
    return type;
}

// One row of either table. The spaces in bytes group the digits for the reader and do not count as
// data.
struct Case {
    const char *label;
    ColumnType type;
    const char *bytes;
    // The text from describe where decoding succeeds, the whole error message where it is refused.
    const char *expected;
};

// Inside a list, map, tuple or user-defined value a four-byte signed length precedes each item:
// 00000000 is an empty item, ffffffff is -1 and means null. Tuples and user-defined values accept
// a null, and components missing at the end read as null too, so rows written before a field was
// added stay readable.
TEST(CqlValueDecoder, EveryTypeFromItsBytes) {
    // A decimal is a four-byte signed scale and then the unscaled bytes: fffffffd 07 is 07 with
    // scale -3. Duration parts are zigzag vints, where the leading one bits of the first byte
    // count the bytes that follow: 1c is 28, so 14 months; e0 announces three bytes, 2dc6bf is
    // 2999999, and being odd it gives -1500000 nanoseconds. Vector elements of variable size have
    // a vint length in front, as 02 before each smallint.
    const Case cases[] = {
        {"ascii", of(TypeKind::Ascii), "616263", "ascii abc"},
        {"varchar", of(TypeKind::Varchar), "68c3a96c6c6f", "text héllo"},
        {"empty varchar stays text", of(TypeKind::Varchar), "", "text "},
        {"blob", of(TypeKind::Blob), "00ff", "blob 00ff"},
        {"empty blob stays a blob", of(TypeKind::Blob), "", "blob "},
        {"boolean false", of(TypeKind::Boolean), "00", "boolean false"},
        {"boolean: any other byte is true", of(TypeKind::Boolean), "02", "boolean true"},
        {"tinyint", of(TypeKind::TinyInt), "ff", "tinyint -1"},
        {"smallint", of(TypeKind::SmallInt), "8000", "smallint -32768"},
        {"int", of(TypeKind::Int), "7fffffff", "int 2147483647"},
        {"bigint", of(TypeKind::BigInt), "ffffffffffffffff", "bigint -1"},
        {"counter", of(TypeKind::Counter), "0000000000000005", "counter 5"},
        {"varint", of(TypeKind::Varint), "0080", "varint 0080"},
        {"decimal", of(TypeKind::Decimal), "00000002 3039", "decimal 3039 scale 2"},
        {"decimal with a negative scale", of(TypeKind::Decimal), "fffffffd 07", "decimal 07 scale -3"},
        {"float", of(TypeKind::Float), "3fc00000", "float 1.5"},
        {"double", of(TypeKind::Double), "3ff8000000000000", "double 1.5"},
        {"negative zero double", of(TypeKind::Double), "8000000000000000", "double -0"},
        {"date", of(TypeKind::Date), "80000000", "date 2147483648"},
        {"time", of(TypeKind::Time), "00000362f1e51300", "time 3723500000000"},
        {"timestamp", of(TypeKind::Timestamp), "0000018bcfe5687b", "timestamp 1700000000123"},
        {"uuid", of(TypeKind::Uuid), "00112233445566778899aabbccddeeff", "uuid 00112233445566778899aabbccddeeff"},
        {"timeuuid", of(TypeKind::TimeUuid), "d2177dd0eaa211e5a7df0800200c9a66",
         "timeuuid d2177dd0eaa211e5a7df0800200c9a66"},
        {"inet v4", of(TypeKind::Inet), "7f000001", "inet 7f000001"},
        {"inet v6", of(TypeKind::Inet), "00000000000000000000000000000001", "inet 00000000000000000000000000000001"},
        {"duration", of(TypeKind::Duration), "1c 06 fc06c5a82f5c00", "duration 14 3 3723000000000"},
        {"negative duration", of(TypeKind::Duration), "01 00 e02dc6bf", "duration -1 0 -1500000"},
        {"custom class: the bytes", of(TypeKind::Custom), "0102", "blob 0102"},
        {"list<int>", with(TypeKind::List, {of(TypeKind::Int)}), "00000002 00000004 00000001 00000004 00000002",
         "list[int 1, int 2]"},
        {"empty element in a list", with(TypeKind::List, {of(TypeKind::Int)}), "00000001 00000000", "list[empty]"},
        {"set<text>", with(TypeKind::Set, {of(TypeKind::Varchar)}), "00000001 00000001 61", "set[text a]"},
        {"map<text, int> in the order received", with(TypeKind::Map, {of(TypeKind::Varchar), of(TypeKind::Int)}),
         "00000002 00000001 62 00000004 00000002 00000001 61 00000004 00000001", "map{text b: int 2, text a: int 1}"},
        {"list<frozen<list<int>>>", with(TypeKind::List, {with(TypeKind::List, {of(TypeKind::Int)})}),
         "00000001 0000000c 00000001 00000004 00000007", "list[list[int 7]]"},
        {"tuple with a null component", with(TypeKind::Tuple, {of(TypeKind::Int), of(TypeKind::Varchar)}),
         "00000004 00000001 ffffffff", "tuple(int 1, null)"},
        {"tuple whose bytes stop early", with(TypeKind::Tuple, {of(TypeKind::Int), of(TypeKind::Varchar)}),
         "00000004 00000001", "tuple(int 1, null)"},
        {"user-defined value", address_udt(), "00000004 4d61696e ffffffff",
         "udt ks.address{street: text Main, zip: null}"},
        {"user-defined value written before a field was added", address_udt(), "00000004 4d61696e",
         "udt ks.address{street: text Main, zip: null}"},
        {"vector<float, 3>: elements back to back", vector_of(of(TypeKind::Float), 3), "3f800000 40000000 40400000",
         "vector[float 1, float 2, float 3]"},
        {"vector<text, 2>: elements after their lengths", vector_of(of(TypeKind::Varchar), 2), "01 61 02 6263",
         "vector[text a, text bc]"},
        {"vector<smallint, 2>: smallint is not fixed-size", vector_of(of(TypeKind::SmallInt), 2), "02 0001 02 0002",
         "vector[smallint 1, smallint 2]"},
        {"vector<vector<int, 2>, 2>", vector_of(vector_of(of(TypeKind::Int), 2), 2),
         "00000001 00000002 00000003 00000004", "vector[vector[int 1, int 2], vector[int 3, int 4]]"},
    };
    for (const Case &c : cases) {
        const auto value = decode_value(c.type, hex(c.bytes));
        // Stops the test here, because the next line dereferences the value.
        ASSERT_TRUE(value) << c.label << ": " << value.message();
        // A mismatch is recorded under its label and the remaining rows still run.
        EXPECT_EQ(describe(*value), c.expected) << c.label;
    }
}

// Zero bytes are a value of their own, neither null nor a wrong length: an int of three bytes is
// refused, an int of none is accepted. Text and blob differ, since for them no bytes is an
// ordinary empty string or blob.
TEST(CqlValueDecoder, NoBytesOfANonStringTypeAreTheEmptyValue) {
    for (const TypeKind kind : {TypeKind::Int, TypeKind::Boolean, TypeKind::Uuid, TypeKind::Decimal,
                                TypeKind::Timestamp, TypeKind::Duration, TypeKind::Inet}) {
        const auto value = decode_value(of(kind), {});
        ASSERT_TRUE(value);
        EXPECT_EQ(describe(*value), "empty");
    }
    // A list without even its four-byte count is also the empty value, not a count cut short.
    const auto list = decode_value(with(TypeKind::List, {of(TypeKind::Int)}), {});
    ASSERT_TRUE(list);
    EXPECT_EQ(describe(*list), "empty");
}

// One bad element, a missing byte or a leftover byte refuses the whole cell. Nulls are refused in
// collections, map keys included, though tuples allow them.
TEST(CqlValueDecoder, RefusesBytesThatDoNotFitTheType) {
    // Counts are checked against the bytes left: 40000000 claims 1073741824 items with 4 bytes
    // remaining, and three texts need at least three length bytes but have two. In the months case
    // f4 announces four more bytes and keeps 4 as its high bits, so the vint is 4 × 2^32 and
    // zigzag halves it to 2^33, too large for 32 bits.
    const Case cases[] = {
        {"int of three bytes", of(TypeKind::Int), "000001", "an int value takes 4 bytes, not 3"},
        {"boolean of two bytes", of(TypeKind::Boolean), "0001", "a boolean value takes 1 bytes, not 2"},
        {"uuid of fifteen bytes", of(TypeKind::Uuid), "00112233445566778899aabbccddee",
         "a uuid value takes 16 bytes, not 15"},
        {"inet of five bytes", of(TypeKind::Inet), "7f00000101", "an inet value takes 4 or 16 bytes, not 5"},
        {"decimal without its whole scale", of(TypeKind::Decimal), "000002", "a decimal value takes 4 bytes, not 3"},
        {"null element in a list", with(TypeKind::List, {of(TypeKind::Int)}), "00000001 ffffffff",
         "a collection holds a null element"},
        {"list of 2^30 elements in eight bytes", with(TypeKind::List, {of(TypeKind::Int)}), "40000000 00000000",
         "a collection of 1073741824 items has only 4 bytes"},
        {"list of negative size", with(TypeKind::List, {of(TypeKind::Int)}), "ffffffff",
         "a collection has the negative size -1"},
        {"list with bytes after its elements", with(TypeKind::List, {of(TypeKind::Int)}),
         "00000001 00000004 00000001 00", "a collection value is followed by 1 bytes too many"},
        {"map with a null key", with(TypeKind::Map, {of(TypeKind::Int), of(TypeKind::Int)}),
         "00000001 ffffffff 00000004 00000001", "a collection holds a null element"},
        {"tuple with more components than its type", with(TypeKind::Tuple, {of(TypeKind::Int)}),
         "00000004 00000001 00000004 00000002", "a tuple or user-defined value is followed by 8 bytes too many"},
        {"element of a list that does not decode", with(TypeKind::List, {of(TypeKind::Int)}), "00000001 00000001 01",
         "an int value takes 4 bytes, not 1"},
        {"vector<float, 3> of eight bytes", vector_of(of(TypeKind::Float), 3), "3f800000 40000000",
         "a vector value takes 12 bytes, not 8"},
        {"vector<text, 2> with one element", vector_of(of(TypeKind::Varchar), 2), "01 61",
         "the bytes end inside a [byte] (1 bytes needed, 0 left)"},
        {"vector<text, 2> with an element past the end", vector_of(of(TypeKind::Varchar), 2), "01 61 05 62",
         "a vector element of 5 bytes has only 1 left"},
        {"vector<text, 3> of two bytes", vector_of(of(TypeKind::Varchar), 3), "00 00",
         "a vector of 3 elements has only 2 bytes"},
        {"duration cut inside a vint", of(TypeKind::Duration), "1c 06 fc06",
         "the bytes end inside an [unsigned vint] (6 bytes needed, 1 left)"},
        {"duration of months beyond 32 bits", of(TypeKind::Duration), "f400000000 00 00",
         "a duration value has months or days beyond 32 bits"},
        {"duration with bytes after it", of(TypeKind::Duration), "00 00 00 00",
         "a duration value is followed by 1 bytes too many"},
    };
    for (const Case &c : cases) {
        const auto value = decode_value(c.type, hex(c.bytes));
        ASSERT_FALSE(value) << c.label;
        // The message is compared in full, so rewording an error in the decoder means changing its
        // row here.
        EXPECT_EQ(value.message(), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
