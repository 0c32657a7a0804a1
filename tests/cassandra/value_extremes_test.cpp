// Values at the edges of their types, written by console statements on the real test server and read
// back through the console as JSON cells; then each cell written back as the literal its column's
// type makes of it, which must read back as the same cell.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "db/cassandra/cql_type.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/values_from_json.hpp"

namespace morvex::db::cassandra {
namespace {

struct EdgeCase {
    const char *type;     // the column's declared type
    const char *literal;  // as written in the INSERT
    const char *json;     // the cell expected back, as compact JSON
};

// Expected texts follow the cell forms: instants and days outside the years -262143 ... 262142 as
// their counts, years outside 0 ... 9999 with their sign.
const EdgeCase kEdges[] = {
    {"timestamp", "-62135596800000", R"("0001-01-01 00:00:00.000Z")"},
    {"timestamp", "-62167219200001", R"("-0001-12-31 23:59:59.999Z")"},
    {"timestamp", "253402300800000", R"("+10000-01-01 00:00:00.000Z")"},
    {"timestamp", "-8334601228800000", R"("-262143-01-01 00:00:00.000Z")"},
    {"timestamp", "-8334601228800001", R"("-8334601228800001")"},
    {"timestamp", "8210266876799999", R"("+262142-12-31 23:59:59.999Z")"},
    {"timestamp", "8210266876800000", R"("8210266876800000")"},
    {"timestamp", "9223372036854775807", R"("9223372036854775807")"},
    {"timestamp", "-9223372036854775808", R"("-9223372036854775808")"},
    {"timestamp", "-1", R"("1969-12-31 23:59:59.999Z")"},
    {"date", "'2051018356'", R"("-262143-01-01")"},
    {"date", "'2051018355'", R"("2051018355")"},
    {"date", "'2242509884'", R"("+262142-12-31")"},
    {"date", "'2242509885'", R"("2242509885")"},
    {"date", "'0'", R"("0")"},
    {"date", "'4294967295'", R"("4294967295")"},
    {"date", "'0001-01-01'", R"("0001-01-01")"},
    {"time", "'23:59:59.999999999'", R"("23:59:59.999999999")"},
    {"time", "'00:00:00'", R"("00:00:00")"},
    {"time", "'12:00:00.000001'", R"("12:00:00.000001")"},
    {"duration", "-178956970y7mo", R"("-178956970y7mo")"},
    {"duration", "9223372036854775807ns", R"("2562047h47m16s854ms775us807ns")"},
    {"duration", "-P1Y2M3DT4H5M6S", R"("-1y2mo3d4h5m6s")"},
    {"duration", "1mo2d3ns", R"("1mo2d3ns")"},
    {"duration", "0s", R"("0s")"},
    {"duration", "-2147483647d", R"("-2147483647d")"},
    {"varint", "0", "0"},
    {"varint", "-1", "-1"},
    {"varint", "9007199254740991", "9007199254740991"},
    {"varint", "-9007199254740992", R"("-9007199254740992")"},
    {"varint", "340282366920938463463374607431768211456", R"("340282366920938463463374607431768211456")"},
    {"decimal", "0.00000", R"("0.00000")"},
    {"decimal", "1E-5000", R"("1E-5000")"},
    {"decimal", "1E+5", R"("1E5")"},
    {"decimal", "7E+3", R"("7E3")"},
    {"decimal", "-0.001", "-0.001"},
    {"double", "1.7976931348623157E308", "1.7976931348623157e308"},
    {"double", "4.9E-324", "5e-324"},
    {"double", "-0.0", "-0.0"},
    {"double", "Infinity", R"("Infinity")"},
    {"float", "NaN", R"("NaN")"},
    {"float", "-Infinity", R"("-Infinity")"},
    {"float", "3.4028235E38", "3.4028235e38"},
    {"float", "1.4E-45", "1e-45"},
    {"bigint", "-9223372036854775808", R"("-9223372036854775808")"},
    {"smallint", "-32768", "-32768"},
    {"tinyint", "127", "127"},
    {"inet", "'::'", R"("::")"},
    {"inet", "'1::'", R"("1::")"},
    {"inet", "'1:0:0:1:0:0:0:1'", R"("1:0:0:1::1")"},
    {"inet", "'2001:db8:0:0:1:0:0:1'", R"("2001:db8::1:0:0:1")"},
    {"inet", "'2001:0:0:1:0:0:0:0'", R"("2001:0:0:1::")"},
    {"inet", "'1:2:3:4:5:6:7:8'", R"("1:2:3:4:5:6:7:8")"},
    {"inet", "'1:0:3:4:5:6:7:8'", R"("1:0:3:4:5:6:7:8")"},
    {"inet", "'0.0.0.0'", R"("0.0.0.0")"},
    {"inet", "'255.255.255.255'", R"("255.255.255.255")"},
    {"uuid", "ffffffff-ffff-ffff-ffff-ffffffffffff", R"("ffffffff-ffff-ffff-ffff-ffffffffffff")"},
    {"blob", "0x", R"("0x")"},
    {"text", "'it''s \"q\" \u00e9 \U0001F600'", R"("it's \"q\" é 😀")"},
    {"text", "''", R"("")"},
    {"ascii", "'\x01\x7f'", R"("\u0001\u007f")"},
    {"boolean", "false", "false"},
    {"int", "blobAsInt(0x)", "null"},
    {"bigint", "blobAsBigint(0x)", "null"},
    {"varint", "blobAsVarint(0x)", "null"},
    {"decimal", "blobAsDecimal(0x)", "null"},
    {"boolean", "blobAsBoolean(0x)", "null"},
    {"inet", "blobAsInet(0x)", "null"},
    {"double", "blobAsDouble(0x)", "null"},
    {"timeuuid", "blobAsTimeuuid(0x)", "null"},
    {"tuple<int, text>", "(null, null)", "[null,null]"},
    {"tuple<int, frozen<tuple<text, int>>>", "(1, ('a', null))", R"([1,["a",null]])"},
    {"frozen<list<frozen<map<int, text>>>>", "[{1: 'a'}, {}]", R"([{"1":"a"},{}])"},
    {"set<frozen<set<int>>>", "{{2, 1}, {}}", "[[],[1,2]]"},
    {"map<frozen<list<int>>, int>", "{[1, 2]: 3, [10]: 4}", R"({"[10]":4,"[1,2]":3})"},
    {"map<blob, int>", "{0x01: 1, 0x: 2}", R"({"0x":2,"0x01":1})"},
    {"map<boolean, text>", "{true: 't', false: 'f'}", R"({"false":"f","true":"t"})"},
    {"map<timestamp, int>", "{0: 1}", R"({"1970-01-01 00:00:00.000Z":1})"},
    {"map<text, frozen<edge_udt>>", "{'k': {a: null, \"B q\": 'x'}}", R"({"k":{"B q":"x","a":null}})"},
    {"frozen<edge_udt>", "{a: 1}", R"({"B q":null,"a":1})"},
    {"frozen<edge_udt>", "{a: null}", R"({"B q":null,"a":null})"},
    {"vector<double, 2>", "[1.5, -0.25]", "[1.5,-0.25]"},
    {"vector<text, 3>", "['', 'a', 'bc']", R"(["","a","bc"])"},
    {"vector<varint, 2>", "[0, 340282366920938463463374607431768211456]",
     R"([0,"340282366920938463463374607431768211456"])"},
    {"vector<frozen<list<int>>, 2>", "[[1], []]", "[[1],[]]"},
    {"vector<boolean, 2>", "[true, false]", "[true,false]"},
    {"vector<uuid, 1>", "[550e8400-e29b-41d4-a716-446655440000]", R"(["550e8400-e29b-41d4-a716-446655440000"])"},
    {"vector<vector<int, 2>, 2>", "[[1, 2], [3, 4]]", "[[1,2],[3,4]]"},
    {"vector<decimal, 1>", "[1.10]", R"(["1.10"])"},
};

// One table per declared type: c0, c1, ... hold the cases of that type in row k = 1.
class CassandraValueEdges : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraValueEdges() : CassandraDriverTest("value_edges_" + std::to_string(::getpid())) {}

    void SetUp() override {
        CassandraDriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        must(fmt::format("CREATE TYPE IF NOT EXISTS {}.edge_udt (a int, \"B q\" text)", keyspace_));
    }

    void TearDown() override {
        // Best effort: the keyspace is named for this process, so one left behind disturbs no other run.
        if (driver_) static_cast<void>(run(driver_->execute_query("", "DROP KEYSPACE IF EXISTS " + keyspace_)));
    }
};

TEST_F(CassandraValueEdges, EdgeValuesReadBackAsTheirCellsAndTheirLiteralsWriteThemAgain) {
    UdtDefinitions udts;
    udts["edge_udt"] = {{"a", CqlType::scalar("int")}, {"B q", CqlType::scalar("text")}};
    int table = 0;
    for (const auto &edge : kEdges) {
        SCOPED_TRACE(fmt::format("{} {}", edge.type, edge.literal));
        const auto name = fmt::format("{}.t{}", keyspace_, table++);
        must(fmt::format("CREATE TABLE {} (k int PRIMARY KEY, v {})", name, edge.type));
        auto inserted = run(
            driver_->execute_query("", fmt::format("INSERT INTO {} (k, v) VALUES (1, {})", name, edge.literal)));
        if (!inserted) {
            ADD_FAILURE() << "the server refused the literal: " << inserted.message();
            continue;
        }
        const auto read = must(fmt::format("SELECT v FROM {} WHERE k = 1", name));
        ASSERT_EQ(read.rows.size(), 1u);
        const auto cell = records::json_of(read.rows[0][0]);
        EXPECT_EQ(cell, nlohmann::json::parse(edge.json)) << "read back: " << cell.dump();

        // What a grid edit of this cell writes: the literal of its JSON by the column's type.
        const auto literal = cql_literal_for_type(parse_cql_type(edge.type), cell, udts);
        if (!literal) {
            ADD_FAILURE() << "no literal for the cell " << cell.dump() << ": " << literal.message();
            continue;
        }
        auto written = run(
            driver_->execute_query("", fmt::format("INSERT INTO {} (k, v) VALUES (2, {})", name, *literal)));
        if (!written) {
            ADD_FAILURE() << "the server refused " << *literal << ": " << written.message();
            continue;
        }
        const auto again = must(fmt::format("SELECT v FROM {} WHERE k = 2", name));
        ASSERT_EQ(again.rows.size(), 1u);
        EXPECT_EQ(records::json_of(again.rows[0][0]), cell) << "written as " << *literal;
    }
}

// A grid edit addresses its row by the key cells the grid shows, each written as the literal of
// its column's type: that key must name the row that was shown, not a new one beside it.
TEST_F(CassandraValueEdges, TheLiteralOfAShownKeyCellAddressesThatRow) {
    const struct {
        const char *type;
        const char *key;
    } keys[] = {
        {"decimal", "1.10"},               // not 1.1, a different key to Cassandra
        {"decimal", "0.00"},               // not 0.0
        {"timestamp", "-62167219200001"},  // shown as -0001-12-31 23:59:59.999Z
        {"timestamp", "253402300800000"},  // shown as +10000-01-01 00:00:00.000Z
        {"int", "7"},                      // a control
    };
    int table = 0;
    for (const auto &key : keys) {
        SCOPED_TRACE(fmt::format("{} {}", key.type, key.key));
        const auto name = fmt::format("{}.keyed{}", keyspace_, table++);
        must(fmt::format("CREATE TABLE {} (k {} PRIMARY KEY, v int)", name, key.type));
        must(fmt::format("INSERT INTO {} (k, v) VALUES ({}, 1)", name, key.key));
        const auto shown = must(fmt::format("SELECT k FROM {}", name));
        ASSERT_EQ(shown.rows.size(), 1u);
        const auto cell = records::json_of(shown.rows[0][0]);
        const auto literal = cql_literal_for_type(parse_cql_type(key.type), cell, {});
        ASSERT_TRUE(literal) << literal.message();
        auto edited = run(driver_->execute_query("", fmt::format("UPDATE {} SET v = 2 WHERE k = {}", name, *literal)));
        EXPECT_TRUE(edited) << edited.message();
        const auto after = must(fmt::format("SELECT k, v FROM {}", name));
        std::vector<std::string> rows;
        for (const auto row : after.rows)
            rows.push_back(records::json_of(row[0]).dump() + " " + records::json_of(row[1]).dump());
        EXPECT_EQ(rows, std::vector<std::string>{cell.dump() + " 2"}) << "key written as " << *literal;
    }
}

// Numbers as a user types them into a grid cell: each one that the literal writes unquoted must be
// one the server reads as that number.
TEST_F(CassandraValueEdges, TypedNumbersBecomeLiteralsTheServerReads) {
    const struct {
        const char *type;
        const char *typed;
        const char *json;  // the cell read back
    } typed[] = {
        {"int", " +5 ", "5"},
        {"varint", "+12", "12"},
        {"decimal", "+1.5", "1.5"},
        {"decimal", ".5", "0.5"},
        {"double", "+2.5", "2.5"},
        {"double", ".25", "0.25"},
        {"float", "+Infinity", R"("Infinity")"},
        {"bigint", "-0", "0"},
        {"decimal", "5.", "5"},
    };
    int table = 0;
    for (const auto &value : typed) {
        SCOPED_TRACE(fmt::format("{} '{}'", value.type, value.typed));
        const auto name = fmt::format("{}.typed{}", keyspace_, table++);
        must(fmt::format("CREATE TABLE {} (k int PRIMARY KEY, v {})", name, value.type));
        const auto literal = cql_literal_for_type(parse_cql_type(value.type), nlohmann::json(value.typed), {});
        ASSERT_TRUE(literal) << literal.message();
        auto written = run(
            driver_->execute_query("", fmt::format("INSERT INTO {} (k, v) VALUES (1, {})", name, *literal)));
        if (!written) {
            ADD_FAILURE() << "the server refused " << *literal << ": " << written.message();
            continue;
        }
        const auto read = must(fmt::format("SELECT v FROM {}", name));
        ASSERT_EQ(read.rows.size(), 1u);
        EXPECT_EQ(records::json_of(read.rows[0][0]), nlohmann::json::parse(value.json));
    }
}

// Decimals that the node's literal parser cannot read (it reads a number with a point or an
// exponent as a double first, and an exponent as a 32-bit number): each one read must still be
// written back, as a key, a value and a list element, to the bytes the node held.
TEST_F(CassandraValueEdges, DecimalsBeyondTheLiteralParserAreWrittenBackWhole) {
    const std::string blobs[] = {
        "8000000001",                          // 1E2147483648: scale -2^31
        "80000000ff",                          // -1E2147483648
        "8000000000",                          // 0E2147483648
        "fffffe710f",                          // 15E399
        "0000000101" + std::string(260, '0'),  // 2^1040 / 10: a point after 313 digits
        "00000001ff" + std::string(260, '0'),  // -2^1040 / 10
        "fffffecd01",                          // 1E307, which the parser reads
        "0000000105",                          // 0.5
    };
    must(fmt::format("CREATE TABLE {}.wide (k decimal PRIMARY KEY, v decimal, l list<decimal>)", keyspace_));
    must(fmt::format("CREATE TABLE {}.wide_copy (k decimal PRIMARY KEY, v decimal, l list<decimal>)", keyspace_));
    for (const auto &blob : blobs) {
        must(fmt::format("INSERT INTO {0}.wide (k, v, l) VALUES (blobAsDecimal(0x{1}), blobAsDecimal(0x{1}), "
                         "[blobAsDecimal(0x{1})])",
                         keyspace_, blob));
    }
    const auto decimal = parse_cql_type("decimal");
    const auto decimals = parse_cql_type("list<decimal>");
    const auto shown = must(fmt::format("SELECT k, v, l FROM {}.wide", keyspace_));
    ASSERT_EQ(shown.rows.size(), std::size(blobs));
    for (const auto row : shown.rows) {
        const auto key = cql_literal_for_type(decimal, records::json_of(row[0]), {});
        const auto value = cql_literal_for_type(decimal, records::json_of(row[1]), {});
        const auto list = cql_literal_for_type(decimals, records::json_of(row[2]), {});
        ASSERT_TRUE(key && value && list) << records::json_of(row[0]).dump();
        auto copied = run(driver_->execute_query(
            "", fmt::format("INSERT INTO {}.wide_copy (k, v, l) VALUES ({}, {}, {})", keyspace_, *key, *value, *list)));
        EXPECT_TRUE(copied) << copied.message();
        // Its key names the row shown, not a new one beside it.
        auto edited = run(
            driver_->execute_query("", fmt::format("UPDATE {}.wide SET v = {} WHERE k = {}", keyspace_, *value, *key)));
        EXPECT_TRUE(edited) << edited.message();
    }
    const auto read_outside = [this](const std::string &table) {
        return testing::cassandra::rows_read_outside(
            fmt::format("SELECT decimalAsBlob(k), decimalAsBlob(v), l FROM {}", table), keyspace_);
    };
    const auto original = read_outside("wide");
    ASSERT_EQ(original.size(), std::size(blobs)) << original.dump();
    EXPECT_EQ(read_outside("wide_copy"), original);
}

}  // namespace
}  // namespace morvex::db::cassandra
