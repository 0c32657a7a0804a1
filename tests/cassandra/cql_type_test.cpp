// Column type texts as the schema tables spell them, read into type trees and written back.
#include <gtest/gtest.h>

#include <ostream>

#include "db/cassandra/cql_type.hpp"

namespace morvex::db::cassandra {

// Failures show the type as text, with the kind where the text alone would hide it.
void PrintTo(const CqlType &type, std::ostream *out) {
    *out << (type.kind == CqlType::Kind::user_defined ? "user type " : "") << cql_type_text(type);
}

namespace {

// Native names are lower-cased, and so is a quoted class name, while user type names keep their
// case and lose their quotes. Frozen disappears at each level. Text that fits no known shape, such
// as map<int> or Box<int>, does not fail but becomes a user type named by the whole text.
TEST(ParseCqlType, ReadsNativeTypesContainersAndUserTypes) {
    struct Case {
        const char *label;
        const char *text;
        CqlType expected;
    };
    // The row with the quoted "a,b<c>" shows that commas and brackets inside quotes do not split
    // the arguments: the map has two pieces, not three. A vector keeps its element type and loses
    // its dimension, so vector<float, 3> equals list<float>.
    const Case cases[] = {
        {"native type lower-cased", " BigInt ", CqlType::scalar("bigint")},
        {"varchar is its own name", "varchar", CqlType::scalar("varchar")},
        {"custom class name", "'org.apache.cassandra.db.marshal.DynamicCompositeType'",
         CqlType::scalar("'org.apache.cassandra.db.marshal.dynamiccompositetype'")},
        {"list, names in any case", "List<Int>", CqlType::list(CqlType::scalar("int"))},
        {"set", "set<text>", CqlType::set(CqlType::scalar("text"))},
        {"frozen map of frozen list", "frozen<map<text, frozen<list<int>>>>",
         CqlType::map(CqlType::scalar("text"), CqlType::list(CqlType::scalar("int")))},
        {"vector reads as a list", "vector<float, 3>", CqlType::list(CqlType::scalar("float"))},
        {"tuple keeps its order", "tuple<int, text, map<int, boolean>>",
         CqlType::tuple({CqlType::scalar("int"), CqlType::scalar("text"),
                         CqlType::map(CqlType::scalar("int"), CqlType::scalar("boolean"))})},
        {"user type, quotes trimmed, case kept", "frozen<\"Address\">", CqlType::user_defined("Address")},
        {"unquoted user type", "address", CqlType::user_defined("address")},
        {"quoted user type name holding a comma and brackets", "map<\"a,b<c>\", int>",
         CqlType::map(CqlType::user_defined("a,b<c>"), CqlType::scalar("int"))},
        {"map with one piece is a name", "map<int>", CqlType::user_defined("map<int>")},
        {"list with two pieces is a name", "list<int, int>", CqlType::user_defined("list<int, int>")},
        {"unknown container is a name", "Box<int>", CqlType::user_defined("Box<int>")},
        {"no closing bracket at the end", "list<int> x", CqlType::user_defined("list<int> x")},
        {"empty text", "", CqlType::user_defined("")},
    };
    for (const auto &each : cases) EXPECT_EQ(parse_cql_type(each.text), each.expected) << each.label;
}

// The text written is a normal form and not the original spelling: one blank follows each comma,
// native names are in lower case and user types stand without quotes. Reading "tuple<int,text>"
// and writing it gives "tuple<int, text>".
TEST(CqlTypeText, WritesTheTypeBackWithoutFrozenOrDimension) {
    EXPECT_EQ(cql_type_text(parse_cql_type("frozen<map<text, frozen<list<int>>>>")), "map<text, list<int>>");
    EXPECT_EQ(cql_type_text(parse_cql_type("vector<float, 3>")), "list<float>");
    EXPECT_EQ(cql_type_text(parse_cql_type("tuple<int,text>")), "tuple<int, text>");
    EXPECT_EQ(cql_type_text(parse_cql_type("set<frozen<\"Point\">>")), "set<Point>");
    EXPECT_EQ(cql_type_text(parse_cql_type("TIMESTAMP")), "timestamp");
}

// A user type is found at the top, as a list element, as a map key or value, and in the last place
// of a tuple, so a search that stopped at the first argument would fail here. The first row nests
// native types only and must stay false.
TEST(CqlTypeHasUserType, LooksThroughEveryContainer) {
    EXPECT_FALSE(cql_type_has_user_type(parse_cql_type("map<text, frozen<list<tuple<int, uuid>>>>")));
    EXPECT_TRUE(cql_type_has_user_type(parse_cql_type("address")));
    EXPECT_TRUE(cql_type_has_user_type(parse_cql_type("list<frozen<address>>")));
    EXPECT_TRUE(cql_type_has_user_type(parse_cql_type("map<address, int>")));
    EXPECT_TRUE(cql_type_has_user_type(parse_cql_type("map<int, address>")));
    EXPECT_TRUE(cql_type_has_user_type(parse_cql_type("tuple<int, text, address>")));
}

}  // namespace
}  // namespace morvex::db::cassandra
