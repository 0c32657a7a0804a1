// A value's literal for a named column of a table, the key list of messages and quoted names.
#include <gtest/gtest.h>

#include <vector>

#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/literals.hpp"

namespace morvex::db::cassandra {
namespace {

// Checks that names, column types, values and key lists become exactly the expected text, with no
// server involved. Small column lists go through cql_column_types into a map from name to type.
// That map and the user type definitions form the context against which cql_literal_for_column
// writes a value.
records::ColumnInfo column(const char *name, const char *type) {
    records::ColumnInfo info;
    info.name = name;
    info.data_type = type;
    return info;
}

TEST(QuoteCqlIdent, DoublesEveryDoubleQuoteAndKeepsTheCase) {
    EXPECT_EQ(quote_cql_ident("Users"), "\"Users\"");
    EXPECT_EQ(quote_cql_ident("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote_cql_ident("x\"; DROP TABLE t; --"), "\"x\"\"; DROP TABLE t; --\"");
    EXPECT_EQ(quote_cql_ident(""), "\"\"");
}

TEST(CqlColumnTypes, MapsEachNameToItsTypeTheLaterOneWinning) {
    // "id" is listed twice: the later int replaces uuid, so the map ends with two entries, not
    // three.
    const std::vector<records::ColumnInfo> columns = {column("id", "uuid"), column("tags", "frozen<list<text>>"),
                                                      column("id", "int")};
    const auto types = cql_column_types(columns);
    EXPECT_EQ(types.size(), 2U);
    EXPECT_EQ(types.at("id"), "int");
    EXPECT_EQ(types.at("tags"), "frozen<list<text>>");
}

TEST(CqlLiteralForColumn, TypesListedColumnsAndWritesOthersWithoutAType) {
    const std::vector<records::ColumnInfo> columns = {column("id", "uuid"), column("n", "int"),
                                                      column("tags", "frozen<list<text>>"),
                                                      column("home", "frozen<address>")};
    const auto types = cql_column_types(columns);
    // The key is the bare type name, while the column's type is frozen<address>, so the lookup has
    // to see through the wrapper.
    const UdtDefinitions udts = {{"address", {{"zip", parse_cql_type("int")}}}};
    const CqlLiteralContext context{types, udts};
    struct Case {
        const char *label;
        const char *column;
        Json value;
        const char *expected;
    };
    // The same digits differ by column: under n the text " 7 " is read as an int and loses its
    // spaces, under an unlisted name the text stays a quoted string, and a JSON number stays bare.
    const Case cases[] = {
        {"uuid lower-cased", "id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {"int text bare", "n", " 7 ", "7"},
        {"list held in a string", "tags", R"(["a"])", "['a']"},
        {"user type field typed", "home", Json::parse(R"({"zip": "1"})"), R"({"zip": 1})"},
        {"unlisted column: a quoted text", "other", "7", "'7'"},
        {"names match case-sensitively", "N", "7", "'7'"},
        {"unlisted column: a number", "other", 7, "7"},
    };
    for (const auto &each : cases) {
        const auto literal = cql_literal_for_column(context, each.column, each.value);
        ASSERT_TRUE(literal) << each.label << ": " << literal.message();
        EXPECT_EQ(*literal, each.expected) << each.label;
    }
    // A value that does not fit the listed type is an error naming type and value, not a quoted
    // text as for an unlisted column.
    const auto refused = cql_literal_for_column(context, "id", "nope");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Invalid uuid value nope");
}

TEST(JoinKeyValues, WritesEachPairWithItsJsonValue) {
    // Strings keep their JSON double quotes here, so the result is text for messages and not CQL.
    EXPECT_EQ(join_key_values({{"id", 5}, {"name", "x"}, {"gone", nullptr}}), R"(id = 5, name = "x", gone = null)");
    EXPECT_EQ(join_key_values({}), "");
}

}  // namespace
}  // namespace morvex::db::cassandra
