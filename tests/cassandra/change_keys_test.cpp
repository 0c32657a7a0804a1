// Table-grid saves addressed the way the grid addresses them: the key values are those a page of
// the table shows, read by the driver itself, sent back unchanged. Every key type must find exactly
// the row that was shown and never write another one; the rows are written and read back by the
// independent fixture client. Then the sizes a logged batch may reach on a server with its default
// limits, for imports and for the inserts of a save.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cassandra/change_records.hpp"
#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {
namespace {

using records::CellChange;
using records::DataChanges;
using records::DeleteRow;
using records::NewRow;
using testing::cassandra::edit;

constexpr const char *keyspace = "probe39b_change_keys";

struct KeyCase {
    const char *table;
    const char *type;
    const char *shown;  // the row the user edits, as a CQL literal
    const char *other;  // a row that must stay as it is
};

constexpr KeyCase kKeys[] = {
    {"k_text", "text", R"('it''s "q" é ')", "'it''s'"},
    {"k_ascii", "ascii", "'a b'", "'a'"},
    {"k_int", "int", "-5", "5"},
    {"k_tiny", "tinyint", "-128", "127"},
    {"k_small", "smallint", "-300", "300"},
    {"k_bigint", "bigint", "9007199254740993", "9007199254740992"},
    {"k_varint", "varint", "-123456789012345678901234567890", "1"},
    {"k_decimal", "decimal", "12.345", "12.34"},
    {"k_decimal_zeros", "decimal", "1.50", "1.5"},
    {"k_decimal_exp", "decimal", "1E+3", "1000"},
    {"k_decimal_zero", "decimal", "0.00", "0"},
    {"k_decimal_zero_scale_min", "decimal", "blobAsDecimal(0x8000000000)", "0"},
    {"k_double", "double", "0.1", "0.2"},
    {"k_double_neg_zero", "double", "-0.0", "0.0"},
    {"k_double_nan", "double", "NaN", "1"},
    {"k_double_inf", "double", "-Infinity", "Infinity"},
    {"k_float", "float", "0.1", "0.2"},
    {"k_float_max", "float", "3.4028235e38", "1"},
    {"k_bool", "boolean", "true", "false"},
    {"k_uuid", "uuid", "550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-446655440001"},
    {"k_timeuuid", "timeuuid", "d2177dd0-eaa2-11e5-a7df-0800200c9a66", "d2177dd1-eaa2-11e5-a7df-0800200c9a66"},
    {"k_ts", "timestamp", "'2023-11-14 22:13:20.123+0000'", "'2023-11-14 22:13:20.124+0000'"},
    {"k_ts_old", "timestamp", "'1600-02-29 23:59:59.999+0000'", "'1600-03-01 00:00:00.000+0000'"},
    {"k_ts_year_10000", "timestamp", "253402300800000", "253402300799999"},
    {"k_ts_before_year_1", "timestamp", "-62135596800001", "-62135596800000"},
    {"k_date", "date", "'2024-02-29'", "'2024-03-01'"},
    {"k_date_far", "date", "'0'", "'1'"},
    {"k_date_year_10000", "date", "'2150416545'", "'2150416544'"},
    {"k_date_before_year_1", "date", "'2146763755'", "'2146763756'"},
    {"k_time", "time", "'01:02:03.123456789'", "'01:02:03.12345678'"},
    {"k_inet4", "inet", "'192.0.2.1'", "'192.0.2.2'"},
    {"k_inet6", "inet", "'2001:db8::1'", "'2001:db8::2'"},
    {"k_inet_mapped", "inet", "blobAsInet(0x00000000000000000000ffff01020304)", "'1.2.3.4'"},
    {"k_blob", "blob", "0x00ff", "0x00"},
    {"k_list", "frozen<list<int>>", "[1, 2]", "[2, 1]"},
    {"k_set", "frozen<set<text>>", "{'a', 'b'}", "{'a'}"},
    {"k_map", "frozen<map<int, text>>", "{10: 'x', 9: 'y'}", "{9: 'y'}"},
    {"k_map_decimal", "frozen<map<text, decimal>>", "{'a': 1.50}", "{'a': 1.5}"},
    {"k_tuple", "frozen<tuple<int, text>>", "(1, null)", "(1, '')"},
    {"k_udt", "frozen<pair>", "{a: 1, b: 'x'}", "{a: 1}"},
};

class CassandraChangeKeys : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraChangeKeys() : CassandraDriverTest(keyspace) {}

    void SetUp() override {
        CassandraDriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        must(fmt::format("CREATE TYPE IF NOT EXISTS \"{}\".pair (a int, b text)", keyspace));
    }

    void fresh(const std::string &name, const std::string &columns) {
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", table(name), columns));
        must(fmt::format("TRUNCATE {}", table(name)));
    }

    // Statements run by the fixture client, their result sets.
    std::vector<Json> outside(const std::vector<std::string> &statements) {
        const auto ran = testing::cassandra::run_cql(statements, keyspace);
        EXPECT_EQ(ran.exit_status, 0) << ran.output;
        return testing::cassandra::result_sets(ran);
    }

    // The page the grid shows: the rows as fetch_rows hands them over.
    std::vector<std::vector<Json>> page(const std::string &name) {
        auto fetched = run(driver_->fetch_rows(keyspace, keyspace, name, 0, 100, {}, std::nullopt));
        EXPECT_TRUE(fetched) << fetched.message();
        if (!fetched) return {};
        return records::json_of(fetched->rows);
    }

    static DataChanges change_set(std::string table, std::vector<CellChange> updates, std::vector<NewRow> inserts = {},
                                  std::vector<DeleteRow> deletes = {}) {
        return testing::cassandra::change_set_of(keyspace, std::move(table), std::move(updates), std::move(inserts),
                                                 std::move(deletes));
    }

    Result<void> save(const DataChanges &changes) { return run(driver_->apply_changes(changes)); }

    // The number of rows of `name`, as the fixture client counts them.
    Json count_of(const std::string &name) {
        const auto read = outside({fmt::format("SELECT COUNT(*) FROM {}", name)});
        return read.empty() ? Json() : read.front()["rows"][0][0];
    }

    // The values of column v, sorted, as the fixture client reads them.
    Json values_of(const std::string &name) {
        const auto read = outside({fmt::format("SELECT v FROM {}", name)});
        Json values = Json::array();
        if (read.empty()) return values;
        for (const auto &row : read.front()["rows"]) values.push_back(row[0]);
        std::sort(values.begin(), values.end());
        return values;
    }
};

// The shown row's cells in column order: the key of `row` as the grid sends it.
testing::cassandra::Pairs key_of(const std::vector<Json> &row, const std::vector<std::string> &key_columns) {
    testing::cassandra::Pairs pairs;
    for (std::size_t at = 0; at < key_columns.size(); ++at) pairs.emplace_back(key_columns[at], row[at]);
    return pairs;
}

// One test per key type, so that the node's schema changes for each table run side by side.
class CassandraShownKeys : public CassandraChangeKeys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CassandraShownKeys, AnEditOrDeleteOfAShownRowHitsThatRow) {
    const KeyCase &key = GetParam();
    SCOPED_TRACE(fmt::format("{} {}", key.table, key.type));
    fresh(key.table, fmt::format("k {} PRIMARY KEY, v text", key.type));
    outside({fmt::format("INSERT INTO {} (k, v) VALUES ({}, 'shown')", key.table, key.shown),
             fmt::format("INSERT INTO {} (k, v) VALUES ({}, 'other')", key.table, key.other)});
    ASSERT_EQ(values_of(key.table), Json::parse(R"(["other", "shown"])"));

    const auto rows = page(key.table);
    const auto shown = std::find_if(rows.begin(), rows.end(), [](const auto &row) { return row[1] == "shown"; });
    ASSERT_NE(shown, rows.end());
    const auto pairs = key_of(*shown, {"k"});

    const auto edited = save(change_set(key.table, {edit(pairs, "v", "edited", "shown")}));
    EXPECT_TRUE(edited) << "key " << (*shown)[0].dump() << ": " << edited.message();
    EXPECT_EQ(values_of(key.table), Json::parse(R"(["edited", "other"])")) << "key " << (*shown)[0].dump();

    const auto deleted = save(change_set(key.table, {}, {}, {DeleteRow{pairs}}));
    EXPECT_TRUE(deleted) << "key " << (*shown)[0].dump() << ": " << deleted.message();
    EXPECT_EQ(values_of(key.table), Json::parse(R"(["other"])")) << "key " << (*shown)[0].dump();
}

INSTANTIATE_TEST_SUITE_P(EveryKeyType, CassandraShownKeys, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.table); });

TEST_F(CassandraChangeKeys, CompositeAndClusteringKeysHitOneRowOfTheirPartition) {
    fresh(
        "composite",
        "p text, q timestamp, c uuid, d blob, v text, PRIMARY KEY ((p, q), c, d)) WITH CLUSTERING ORDER BY (c DESC, d "
        "ASC");
    const std::string partition = "'p''x', '2024-01-01 10:00:00.001+0000'";
    outside({fmt::format("INSERT INTO composite (p, q, c, d, v) VALUES ({}, 550e8400-e29b-41d4-a716-446655440000, "
                         "0x01, 'shown')",
                         partition),
             fmt::format("INSERT INTO composite (p, q, c, d, v) VALUES ({}, 550e8400-e29b-41d4-a716-446655440000, "
                         "0x0100, 'same c')",
                         partition),
             fmt::format("INSERT INTO composite (p, q, c, d, v) VALUES ({}, 650e8400-e29b-41d4-a716-446655440000, "
                         "0x01, 'same d')",
                         partition),
             "INSERT INTO composite (p, q, c, d, v) VALUES ('p''x', '2024-01-01 10:00:00.002+0000', "
             "550e8400-e29b-41d4-a716-446655440000, 0x01, 'next partition')"});

    const auto rows = page("composite");
    ASSERT_EQ(rows.size(), 4u);
    const auto shown = std::find_if(rows.begin(), rows.end(), [](const auto &row) { return row[4] == "shown"; });
    ASSERT_NE(shown, rows.end());
    const auto pairs = key_of(*shown, {"p", "q", "c", "d"});

    const auto edited = save(change_set("composite", {edit(pairs, "v", "edited", "shown")}));
    ASSERT_TRUE(edited) << edited.message();
    EXPECT_EQ(values_of("composite"), Json::parse(R"(["edited", "next partition", "same c", "same d"])"));
    const auto deleted = save(change_set("composite", {}, {}, {DeleteRow{pairs}}));
    ASSERT_TRUE(deleted) << deleted.message();
    EXPECT_EQ(values_of("composite"), Json::parse(R"(["next partition", "same c", "same d"])"));
}

// Counter tables are written by plain UPDATEs, which create the row they name: a key that does
// not read back as the shown row's key counts into a new row.
TEST_F(CassandraChangeKeys, ACounterEditOfAShownRowChangesThatRowAndAddsNoOther) {
    fresh("decimal_hits", "k decimal PRIMARY KEY, v counter");
    outside({"UPDATE decimal_hits SET v = v + 5 WHERE k = 1.50"});
    const auto rows = page("decimal_hits");
    ASSERT_EQ(rows.size(), 1u);

    const auto saved = save(change_set("decimal_hits", {edit(key_of(rows[0], {"k"}), "v", 6, rows[0][1])}));
    ASSERT_TRUE(saved) << saved.message();
    const auto read = outside({"SELECT k, v FROM decimal_hits"});
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front()["rows"], Json::parse(R"([["1.50", 6]])"));
}

TEST_F(CassandraChangeKeys, ANullKeyValueIsRefusedAndWritesNothing) {
    fresh("null_key", "k int PRIMARY KEY, v text");
    outside({"INSERT INTO null_key (k, v) VALUES (1, 'one')"});
    const auto saved = save(change_set("null_key", {edit({{"k", nullptr}}, "v", "x")}));
    EXPECT_FALSE(saved);
    EXPECT_EQ(values_of("null_key"), Json::parse(R"(["one"])"));
}

TEST_F(CassandraChangeKeys, ANullValueClearsTheCellAndKeepsTheRow) {
    fresh("nulls", "k int PRIMARY KEY, v text, w int");
    outside({"INSERT INTO nulls (k, v, w) VALUES (1, 'one', 1)"});
    const auto saved = save(change_set("nulls", {edit({{"k", 1}}, "v", nullptr, "one")}));
    ASSERT_TRUE(saved) << saved.message();
    const auto read = outside({"SELECT k, v, w FROM nulls"});
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front()["rows"], Json::parse("[[1, null, 1]]"));
}

// The grid takes inf, infinity and nan in any case in a float column and sends the word it was given.
TEST_F(CassandraChangeKeys, TheFloatWordsTheGridAcceptsAreSaved) {
    fresh("float_words", "k int PRIMARY KEY, v double");
    outside({"INSERT INTO float_words (k, v) VALUES (1, 1.0)"});
    for (const char *word : {"inf", "-inf", "nan", "INFINITY"}) {
        const auto saved = save(change_set("float_words", {edit({{"k", 1}}, "v", word, 1.0)}));
        EXPECT_TRUE(saved) << word << ": " << saved.message();
    }
}

TEST_F(CassandraChangeKeys, AnImportRowOfAnotherWidthIsRefusedWithItsChunk) {
    fresh("widths", "id int PRIMARY KEY, v text");
    std::vector<Row> rows = {{1, "a"}, {2}, {3, "c"}};
    const auto imported = run(driver_->import_data(keyspace, "ignored", "widths", {"id", "v"}, rows));
    EXPECT_FALSE(imported);
    EXPECT_EQ(count_of("widths"), 0);
}

// The node weighs a batch by its cells, not its text: rows of many small cells, or of long
// collections, pass its limit in much less text than wide texts do. A batch it refuses for its size
// it applied none of, and it goes again in halves until the node takes them.
TEST_F(CassandraChangeKeys, RowsOfManyCellsBeyondTheBatchLimitGoInSmallerBatches) {
    std::string int_columns = "id int PRIMARY KEY, l list<int>";
    std::vector<std::string> names = {"id", "l"};
    for (int column = 0; column < 50; ++column) {
        int_columns += fmt::format(", c{} int", column);
        names.push_back(fmt::format("c{}", column));
    }
    fresh("cells", int_columns);
    std::vector<Row> rows;
    for (int id = 0; id < 100; ++id) {
        Row row = {id, Json(std::vector<int>(40, 7))};
        for (int column = 0; column < 50; ++column) row.push_back(1);
        rows.push_back(std::move(row));
    }
    const auto imported = run(driver_->import_data(keyspace, "ignored", "cells", names, rows));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 100u);
    EXPECT_EQ(count_of("cells"), 100);
}

// The guarded edits and deletes are written row by row before the new rows, which go as one batch:
// when the node refuses that batch, the answer says which changes were saved.
TEST_F(CassandraChangeKeys, NewRowsBeyondTheBatchLimitAreRefusedAfterTheEditsWereSaved) {
    fresh("wide_save", "id int PRIMARY KEY, v text");
    outside(
        {"INSERT INTO wide_save (id, v) VALUES (-1, 'shown')", "INSERT INTO wide_save (id, v) VALUES (-2, 'gone')"});
    std::vector<NewRow> inserts;
    for (int id = 0; id < 40; ++id) inserts.push_back(NewRow{{{"id", id}, {"v", std::string(1500, 'x')}}});
    const auto saved = save(
        change_set("wide_save", {edit({{"id", -1}}, "v", "edited", "shown")}, inserts, {DeleteRow{{{"id", -2}}}}));
    EXPECT_EQ(saved.message(), "The 40 new rows were not saved: the Cassandra node refuses a batch of 40 statements "
                               "this large (its batch size limit, batch_size_fail_threshold). 2 other row(s) were "
                               "already saved; the remaining changes were not.");
    EXPECT_EQ(count_of("wide_save"), 1);
}

}  // namespace
}  // namespace morvex::db::cassandra
