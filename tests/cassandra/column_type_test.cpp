// Column types: the protocol's [option] tree, and the class-name form a custom option carries, which
// is how protocol 4 names durations and vectors.
#include <gtest/gtest.h>

#include <string>

#include "cassandra/described.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/column_type.hpp"
#include "db/cassandra/cql/wire/marshal_type.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using namespace testing::cql;

// Puts encoded option bytes and marshal class names through the two column type readers and
// compares the results as text. The option tests go through read_type, which reduces each outcome
// to one string: the described type, the error's message after "error: ", or a note that bytes
// were left over. The last check matters because a reader that stopped early could still return a
// type that looks right. The marshal tests call parse_marshal_type directly and check its type or
// its message. Both forms are also tried one level beyond max_type_depth.
std::string read_type(const Bytes &bytes) {
    BodyReader reader(bytes);
    auto type = read_column_type(reader);
    if (!type) return "error: " + type.message();
    if (!reader.at_end()) return "bytes left over";
    return describe(*type);
}

// A custom option whose class is not understood, or whose vector arguments are malformed, is
// expected back whole as custom(...), not as an error. Errors are for the bytes themselves:
// option(0x0020) alone announces a list but ends where the element's two-byte id should start,
// hence "2 bytes needed, 0 left".
TEST(CqlColumnType, OptionTrees) {
    struct Case {
        const char *label;
        Bytes option;
        const char *expected;
    };
    const Case cases[] = {
        {"native", option(0x0013), "smallint"},
        {"list", list_option(option(0x0009)), "list<int>"},
        {"set", set_option(option(0x000D)), "set<varchar>"},
        {"map", map_option(option(0x000D), list_option(option(0x0002))), "map<varchar, list<bigint>>"},
        {"tuple", tuple_option({option(0x0009), option(0x0001), option(0x0010)}), "tuple<int, ascii, inet>"},
        {"user-defined type", udt_option("ks", "address", {{"street", option(0x000D)}, {"zip", option(0x0009)}}),
         "udt ks.address{street: varchar, zip: int}"},
        {"duration class", custom_option("org.apache.cassandra.db.marshal.DurationType"), "duration"},
        {"vector class",
         custom_option("org.apache.cassandra.db.marshal.VectorType(org.apache.cassandra.db.marshal.FloatType, 3)"),
         "vector<float, 3>"},
        {"another class stays custom", custom_option("org.example.PointType"), "custom(org.example.PointType)"},
        {"a malformed vector class stays custom",
         custom_option("org.apache.cassandra.db.marshal.VectorType(Int32Type)"),
         "custom(org.apache.cassandra.db.marshal.VectorType(Int32Type))"},
        {"unknown option id", option(0x0015), "error: the column type has the unknown option id 0x0015"},
        {"list without its element", option(0x0020), "error: the bytes end inside a [short] (2 bytes needed, 0 left)"},
    };
    for (const Case &c : cases) EXPECT_EQ(read_type(c.option), c.expected) << c.label;
}

TEST(CqlColumnType, NestingHasALimit) {
    Bytes nested = option(0x0009);
    // Counting starts at 1 because the int itself is a level: max_type_depth - 1 lists around it
    // make exactly max_type_depth levels, the deepest type accepted. The second expectation adds
    // one more list and must fail.
    for (int depth = 1; depth < max_type_depth; ++depth) nested = list_option(nested);
    EXPECT_EQ(read_type(nested).rfind("list<", 0), 0u) << "64 levels are read";
    EXPECT_EQ(read_type(list_option(nested)), "error: the column type is nested too deeply");
}

TEST(CqlMarshalType, ClassNames) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // The cases cover short and fully qualified class names, and spaces around arguments.
    // FrozenType and ReversedType leave no trace in the result, which is the type they wrap. In a
    // UserType the keyspace is plain text, while the type name and the field names are in
    // hexadecimal.
    const Case cases[] = {
        {"org.apache.cassandra.db.marshal.Int32Type", "int"},
        {"UTF8Type", "varchar"},
        {"org.apache.cassandra.db.marshal.VectorType(org.apache.cassandra.db.marshal.FloatType,1536)",
         "vector<float, 1536>"},
        {"VectorType( UTF8Type , 2 )", "vector<varchar, 2>"},
        {"VectorType(VectorType(Int32Type,2),3)", "vector<vector<int, 2>, 3>"},
        {"VectorType(org.apache.cassandra.db.marshal.ListType(org.apache.cassandra.db.marshal.Int32Type),2)",
         "vector<list<int>, 2>"},
        {"VectorType(FrozenType(MapType(AsciiType,LongType)),2)", "vector<map<ascii, bigint>, 2>"},
        {"VectorType(TupleType(Int32Type,BooleanType),2)", "vector<tuple<int, boolean>, 2>"},
        {"VectorType(UserType(ks,61646472657373,737472656574:UTF8Type,7a6970:Int32Type),2)",
         "vector<udt ks.address{street: varchar, zip: int}, 2>"},
        {"ReversedType(TimestampType)", "timestamp"},
        {"SetType(TimeUUIDType)", "set<timeuuid>"},
        {"DurationType", "duration"},
        {"VectorType(org.example.Point(a,b),2)", "vector<custom(org.example.Point(a,b)), 2>"},
        {"SimpleDateType", "date"},
        {"TimeType", "time"},
        {"ShortType", "smallint"},
        {"ByteType", "tinyint"},
        {"DecimalType", "decimal"},
        {"IntegerType", "varint"},
        {"InetAddressType", "inet"},
        {"UUIDType", "uuid"},
        {"CounterColumnType", "counter"},
        {"DoubleType", "double"},
        {"BytesType", "blob"},
    };
    for (const Case &c : cases) {
        const auto type = parse_marshal_type(c.text);
        ASSERT_TRUE(type) << c.text << ": " << type.message();
        EXPECT_EQ(describe(*type), c.expected) << c.text;
    }
}

TEST(CqlMarshalType, Refusals) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // Positions count from 1 and point to where reading stopped, not to the start of the bad part.
    // In 'VectorType(FloatType,0)' the 0 is character 22 and the error names 23, just after it; a
    // text that ends too soon is reported one past its last character. The dimension 2147483648 is
    // one more than a signed 32-bit integer holds.
    const Case cases[] = {
        {"VectorType(FloatType,0)", "the type class 'VectorType(FloatType,0)' cannot be read: a positive number of "
                                    "dimensions expected at character 23"},
        {"VectorType(FloatType,3",
         "the type class 'VectorType(FloatType,3' cannot be read: ')' expected at character 23"},
        {"VectorType(FloatType,2147483648)", "the type class 'VectorType(FloatType,2147483648)' cannot be read: a "
                                             "positive number of dimensions expected at character 32"},
        {"ListType(Int32Type) x", "the type class 'ListType(Int32Type) x' cannot be read: text after the type at "
                                  "character 21"},
        {"UserType(ks,zz)", "the type class 'UserType(ks,zz)' cannot be read: a hexadecimal type name expected at "
                            "character 15"},
        {"org.example.Point(a,(b)", "the type class 'org.example.Point(a,(b)' cannot be read: an unclosed "
                                    "parenthesis at character 24"},
        {"", "the type class '' cannot be read: a type name expected at character 1"},
    };
    for (const Case &c : cases) {
        const auto type = parse_marshal_type(c.text);
        ASSERT_FALSE(type) << c.text;
        EXPECT_EQ(type.message(), c.expected) << c.text;
    }
    std::string deep = "Int32Type";
    // Starting at 0 wraps the Int32Type in max_type_depth lists, so the whole is one level deeper
    // than the limit allows.
    for (int depth = 0; depth < max_type_depth; ++depth) deep = "ListType(" + deep + ")";
    const auto too_deep = parse_marshal_type(deep);
    ASSERT_FALSE(too_deep);
    EXPECT_NE(too_deep.message().find("types nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
