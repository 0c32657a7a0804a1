// Every CQL type written by the fixture client on the real test server and read back through the
// console's statement run: each cell's JSON as the interface receives it, members of maps and
// user-defined values in their order, nulls and the empty value of a non-string type included.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "db/cassandra/driver.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra {
namespace {

using testing::cassandra::run_cql;
using testing::cassandra::run_cql_script;
// Objects keep their members in the order received, so the order is compared too.
using OrderedJson = nlohmann::ordered_json;

struct CellCase {
    const char *column;
    const char *json;  // the cell as compact JSON text
};

// One row of the kinds the client decodes; blobAsInt(0x) and its like write the empty value, which
// CQL allows for a type that is not a string type.
constexpr const char *kTable = R"cql(CREATE TYPE {0}.address (zip int, street text);
CREATE TABLE {0}.every_type (k int PRIMARY KEY, asc_v ascii, big_v bigint, big_exact bigint, blob_v blob,
  blob_empty blob, bool_v boolean, date_v date, dec_v decimal, dec_small decimal, dec_long decimal, dbl_v double,
  dbl_nan double, dbl_inf double, dur_v duration, dur_neg duration, flt_v float, inet4 inet, inet6 inet, int_v int,
  small_v smallint, text_v text, text_empty text, time_v time, ts_v timestamp, tu_v timeuuid, tiny_v tinyint,
  uuid_v uuid, vc_v varchar, varint_v varint, varint_big varint, list_v list<int>, set_v set<text>,
  map_v map<int, text>, tuple_v tuple<int, text, int>, udt_v frozen<address>, udt_part frozen<address>,
  nested frozen<map<text, frozen<list<frozen<tuple<int, text>>>>>>, vec_v vector<float, 3>, null_v int,
  int_empty int, uuid_empty uuid, ts_empty timestamp);
INSERT INTO {0}.every_type (k, asc_v, big_v, big_exact, blob_v, blob_empty, bool_v, date_v, dec_v, dec_small,
  dec_long, dbl_v, dbl_nan, dbl_inf, dur_v, dur_neg, flt_v, inet4, inet6, int_v, small_v, text_v, text_empty,
  time_v, ts_v, tu_v, tiny_v, uuid_v, vc_v, varint_v, varint_big, list_v, set_v, map_v, tuple_v, udt_v, udt_part,
  nested, vec_v, int_empty, uuid_empty, ts_empty)
  VALUES (1, 'abc', 9007199254740993, -9007199254740991, 0x00ff, 0x, true, '1970-01-02', 123.45, -0.005,
  12345678901234567890.123, 1.5, NaN, -Infinity, 1y2mo3d1h2m3s, -1mo, 0.1, '127.0.0.1', '2001:db8::1', -5, 300,
  'héllo "q"', '', '01:02:03.5', '2023-11-14 22:13:20.123+0000', d2177dd0-eaa2-11e5-a7df-0800200c9a66, -1,
  550e8400-e29b-41d4-a716-446655440000, 'v', 128, -123456789012345678901234567890, [1, 2], {{'b', 'a'}},
  {{10: 'ten', 9: 'nine'}}, (1, 'x', null), {{zip: 12345, street: 'Main'}}, {{zip: 1}}, {{'k': [(1, 'a'), (2, 'b')]}},
  [1.0, 2.5, 3.0], blobAsInt(0x), blobAsUuid(0x), blobAsTimestamp(0x));
CREATE TABLE {0}.counts (k int PRIMARY KEY, c counter);
UPDATE {0}.counts SET c = c + 5 WHERE k = 1;
UPDATE {0}.counts SET c = c + 9007199254740992 WHERE k = 2;
)cql";

constexpr CellCase kEveryType[] = {
    {"k", "1"},
    {"asc_v", R"("abc")"},
    {"big_v", R"("9007199254740993")"},
    {"big_exact", "-9007199254740991"},
    {"blob_v", R"("0x00ff")"},
    {"blob_empty", R"("0x")"},
    {"bool_v", "true"},
    {"date_v", R"("1970-01-02")"},
    {"dec_v", "123.45"},
    {"dec_small", "-0.005"},
    {"dec_long", R"("12345678901234567890.123")"},
    {"dbl_v", "1.5"},
    {"dbl_nan", R"("NaN")"},
    {"dbl_inf", R"("-Infinity")"},
    {"dur_v", R"("1y2mo3d1h2m3s")"},
    {"dur_neg", R"("-1mo")"},
    {"flt_v", "0.1"},
    {"inet4", R"("127.0.0.1")"},
    {"inet6", R"("2001:db8::1")"},
    {"int_v", "-5"},
    {"small_v", "300"},
    {"text_v", R"("héllo \"q\"")"},
    {"text_empty", R"("")"},
    {"time_v", R"("01:02:03.5")"},
    {"ts_v", R"("2023-11-14 22:13:20.123Z")"},
    {"tu_v", R"("d2177dd0-eaa2-11e5-a7df-0800200c9a66")"},
    {"tiny_v", "-1"},
    {"uuid_v", R"("550e8400-e29b-41d4-a716-446655440000")"},
    {"vc_v", R"("v")"},
    {"varint_v", "128"},
    {"varint_big", R"("-123456789012345678901234567890")"},
    {"list_v", "[1,2]"},
    {"set_v", R"(["a","b"])"},
    // Keys by the byte order of their texts, not by number.
    {"map_v", R"({"10":"ten","9":"nine"})"},
    {"tuple_v", R"([1,"x",null])"},
    // Fields by name, not in the type's order; a field left out is null.
    {"udt_v", R"({"street":"Main","zip":12345})"},
    {"udt_part", R"({"street":null,"zip":1})"},
    {"nested", R"({"k":[[1,"a"],[2,"b"]]})"},
    {"vec_v", "[1,2.5,3]"},
    {"null_v", "null"},
    {"int_empty", "null"},
    {"uuid_empty", "null"},
    {"ts_empty", "null"},
};

OrderedJson json_of_cell(const records::Cell &cell) {
    if (cell.kind() == records::CellKind::json) return OrderedJson::parse(cell.text());
    return OrderedJson::parse(records::json_of(cell).dump());
}

// A keyspace of this test process's own: suites run side by side on the one node.
class CassandraCellForms : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraCellForms() : CassandraDriverTest("cell_forms_" + std::to_string(::getpid())) {}

    void SetUp() override {
        CassandraDriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto created = run_cql_script(fmt::format(kTable, keyspace_));
        ASSERT_EQ(created.exit_status, 0) << created.output;
    }

    void TearDown() override {
        if (testing::cassandra_server()) run_cql({"DROP KEYSPACE IF EXISTS " + keyspace_});
    }
};

TEST_F(CassandraCellForms, EveryTypeReadsBackInItsJsonForm) {
    const auto result = must(fmt::format("SELECT * FROM {}.every_type WHERE k = 1", keyspace_));
    ASSERT_EQ(result.rows.size(), 1u);
    // Every column the server answers has its case, and every case its column.
    std::set<std::string> cased;
    for (const auto &cell : kEveryType) cased.insert(cell.column);
    EXPECT_EQ(std::set<std::string>(result.columns.begin(), result.columns.end()), cased);

    for (const auto &expected : kEveryType) {
        SCOPED_TRACE(expected.column);
        std::size_t column = 0;
        while (column < result.columns.size() && result.columns[column] != expected.column) ++column;
        ASSERT_LT(column, result.columns.size());
        // == of JSON numbers ignores integer against float, so 3 matches a float cell 3.0.
        EXPECT_EQ(json_of_cell(result.rows[0][column]), OrderedJson::parse(expected.json));
    }
}

TEST_F(CassandraCellForms, CountersAreIntegersUpToTwoToTheFiftyThirdAndTextBeyond) {
    const auto result = must(fmt::format("SELECT k, c FROM {}.counts", keyspace_));
    ASSERT_EQ(result.rows.size(), 2u);
    std::vector<std::pair<std::string, std::string>> counted;
    for (const auto row : result.rows) counted.emplace_back(json_of_cell(row[0]).dump(), json_of_cell(row[1]).dump());
    std::sort(counted.begin(), counted.end());
    EXPECT_EQ(counted, (std::vector<std::pair<std::string, std::string>>{{"1", "5"}, {"2", R"("9007199254740992")"}}));
}

}  // namespace
}  // namespace morvex::db::cassandra
