// Table-grid saves on the real test server: rows edited, deleted and inserted under IF EXISTS, the
// refusals when rows vanished (also a write the server did not apply), plain statements for
// partial keys, unknown columns and counters, and every CQL type written from the JSON form the
// grid shows and read back equal, by the console and by the independent fixture client.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cassandra/change_records.hpp"
#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/driver_changes.hpp"
#include "records/json_write.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra {
namespace {

using records::CellChange;
using records::DataChanges;
using records::DeleteRow;
using records::NewRow;
using testing::cassandra::edit;
using testing::cassandra::Pairs;

constexpr const char *keyspace = "morvex_cql_changes";

struct TypeCase {
    const char *column;
    const char *type;
    const char *json;  // the value as the grid sends it, and as it reads back
    const char *cql;   // the same value as a CQL literal, for the fixture client
};

constexpr TypeCase kTypes[] = {
    {"asc_v", "ascii", R"("abc")", "'abc'"},
    {"big_v", "bigint", R"("9007199254740993")", "9007199254740993"},
    {"blob_v", "blob", R"("0x00ff")", "0x00ff"},
    {"blob_empty", "blob", R"("0x")", "0x"},
    {"bool_v", "boolean", "true", "true"},
    {"date_v", "date", R"("1970-01-02")", "'1970-01-02'"},
    {"dec_v", "decimal", "123.45", "123.45"},
    {"dec_long", "decimal", R"("12345678901234567890.123")", "12345678901234567890.123"},
    {"dbl_v", "double", "1.5", "1.5"},
    {"dbl_nan", "double", R"("NaN")", "NaN"},
    {"dbl_inf", "double", R"("-Infinity")", "-Infinity"},
    {"dur_v", "duration", R"("1y2mo3d1h2m3s")", "1y2mo3d1h2m3s"},
    {"flt_v", "float", "0.1", "0.1"},
    {"inet4", "inet", R"("127.0.0.1")", "'127.0.0.1'"},
    {"inet6", "inet", R"("2001:db8::1")", "'2001:db8::1'"},
    {"int_v", "int", "-5", "-5"},
    {"small_v", "smallint", "300", "300"},
    {"tiny_v", "tinyint", "-1", "-1"},
    {"text_v", "text", R"("it's \"q\" é")", R"('it''s "q" é')"},
    {"time_v", "time", R"("01:02:03.5")", "'01:02:03.5'"},
    {"ts_v", "timestamp", R"("2023-11-14 22:13:20.123Z")", "'2023-11-14 22:13:20.123Z'"},
    {"tu_v", "timeuuid", R"("d2177dd0-eaa2-11e5-a7df-0800200c9a66")", "d2177dd0-eaa2-11e5-a7df-0800200c9a66"},
    {"uuid_v", "uuid", R"("550e8400-e29b-41d4-a716-446655440000")", "550e8400-e29b-41d4-a716-446655440000"},
    {"varint_big", "varint", R"("-123456789012345678901234567890")", "-123456789012345678901234567890"},
    {"list_v", "list<int>", "[1,2]", "[1, 2]"},
    {"set_v", "set<text>", R"(["a","b"])", "{'a', 'b'}"},
    {"map_v", "map<int, text>", R"({"10":"ten","9":"nine"})", "{10: 'ten', 9: 'nine'}"},
    {"tuple_v", "frozen<tuple<int, text, int>>", R"([1,"x",null])", "(1, 'x', null)"},
    // The blob field reads its 0x text only by the type's declaration: the lookup of the keyspace's types.
    {"udt_v", "frozen<address>", R"({"street":"Main","tag":"0x01","zip":12345})",
     "{street: 'Main', tag: 0x01, zip: 12345}"},
    {"vec_v", "vector<float, 3>", "[1,2.5,3]", "[1.0, 2.5, 3.0]"},
    {"nested", "frozen<map<text, frozen<list<frozen<tuple<int, text>>>>>>", R"({"k":[[1,"a"],[2,"b"]]})",
     "{'k': [(1, 'a'), (2, 'b')]}"},
    {"null_v", "int", "null", "null"},
};

Json json_of_cell(const records::Cell &cell) {
    if (cell.kind() == records::CellKind::json) return Json::parse(cell.text());
    return records::json_of(cell);
}

// Counter rows cannot be reset: each run counts in keys of its own.
std::int64_t run_key() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() *
           10;
}

class CassandraChanges : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraChanges() : CassandraDriverTest(keyspace) {}

    void SetUp() override {
        CassandraDriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, v text, w int)", table("rows")));
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (p int, c int, s text static, v text, PRIMARY KEY (p, c))",
                         table("statics")));
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k bigint PRIMARY KEY, hits counter)", table("counts")));
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k bigint PRIMARY KEY, n counter, m counter)",
                         table("two_counts")));
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k int PRIMARY KEY, d date, v text)", table("dated")));
        must(fmt::format("CREATE TYPE IF NOT EXISTS \"{}\".address (zip int, street text, tag blob)", keyspace));
        std::vector<std::string> typed;
        for (const auto &type : kTypes) typed.push_back(fmt::format("{} {}", type.column, type.type));
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k int PRIMARY KEY, {})", table("every_type"),
                         fmt::join(typed, ", ")));

        auto opened = run(cql::CqlSession::connect(session_options(
            testing::cassandra::connection_config(server_.host, server_.port, server_.user, server_.password))));
        ASSERT_TRUE(opened) << opened.message();
        session_ = std::move(opened).value();
    }

    static DataChanges change_set(std::string table, std::vector<CellChange> updates, std::vector<NewRow> inserts = {},
                                  std::vector<DeleteRow> deletes = {}) {
        return testing::cassandra::change_set_of(keyspace, std::move(table), std::move(updates), std::move(inserts),
                                                 std::move(deletes));
    }

    // The save as the grid asks for it: the driver reads the table's columns from the catalog.
    Result<void> save(const DataChanges &changes) { return run(driver_->apply_changes(changes)); }

    // The save with the columns given (none: as for a table whose columns could not be read).
    Result<void> save_with(const DataChanges &changes, const std::vector<records::ColumnInfo> &columns) {
        return run(apply_change_set(*session_, changes, columns));
    }

    // The rows of a console query as one JSON array of arrays, sorted: partitions come in token order.
    Json rows_of(const std::string &cql) {
        const auto result = must(cql);
        Json rows = Json::array();
        for (const auto row : result.rows) {
            Json cells = Json::array();
            for (const auto &cell : row) cells.push_back(json_of_cell(cell));
            rows.push_back(std::move(cells));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::shared_ptr<cql::CqlSession> session_;
};

TEST_F(CassandraChanges, RowModeWritesEditedDeletedAndInsertedRows) {
    must(fmt::format("DELETE FROM {} WHERE id IN (1, 2, 10)", table("rows")));
    must(fmt::format("INSERT INTO {} (id, v, w) VALUES (1, 'one', 1)", table("rows")));
    must(fmt::format("INSERT INTO {} (id, v, w) VALUES (2, 'two', 2)", table("rows")));

    const auto saved = save(change_set("rows",
                                       {edit({{"id", 1}}, "v", "uno"), edit({{"id", 1}}, "w", 10),
                                        edit({{"id", 1}}, "w", "11"), edit({{"id", 2}}, "v", "gone")},
                                       {NewRow{{{"id", 10}, {"v", "ten"}}}}, {DeleteRow{{{"id", 2}}}}));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(rows_of(fmt::format("SELECT id, v, w FROM {} WHERE id IN (1, 2, 10)", table("rows"))),
              Json::parse(R"([[1, "uno", 11], [10, "ten", null]])"));
}

TEST_F(CassandraChanges, RowsThatVanishedStopTheSaveAndSayWhatWasSaved) {
    must(fmt::format("DELETE FROM {} WHERE id IN (20, 21, 100, 101, 102, 103)", table("rows")));
    EXPECT_EQ(save(change_set("rows", {edit({{"id", 100}}, "v", "x")}, {NewRow{{{"id", 21}}}})).message(),
              "Cannot update row (id = 100): the row no longer exists. It may have been deleted concurrently; "
              "refresh and try again. No changes were saved.");
    EXPECT_EQ(save(change_set("rows", {edit({{"id", 101}}, "v", "x"), edit({{"id", 102}}, "v", "y")},
                              {NewRow{{{"id", 21}}}}, {DeleteRow{{{"id", 103}}}}))
                  .message(),
              "Cannot save: 3 edited rows no longer exist: (id = 101), (id = 102), (id = 103). They may have been "
              "deleted concurrently; refresh and try again. No changes were saved.");

    // 20 and "20" are two rows to the save but one to the server: once the first is deleted, the
    // guarded update of the second finds nothing, and the inserted row is never written.
    must(fmt::format("INSERT INTO {} (id, v) VALUES (20, 'twenty')", table("rows")));
    EXPECT_EQ(save(change_set("rows", {edit({{"id", 20}}, "v", "a"), edit({{"id", "20"}}, "w", 5)},
                              {NewRow{{{"id", 21}}}}, {DeleteRow{{{"id", 20}}}}))
                  .message(),
              "Cannot update row (id = \"20\"): the row no longer exists. It may have been deleted concurrently; "
              "refresh and try again. 1 other row(s) were already saved; the remaining changes were not.");
    EXPECT_EQ(rows_of(fmt::format("SELECT id FROM {} WHERE id IN (20, 21, 100, 101, 102, 103)", table("rows"))),
              Json::array());
}

TEST_F(CassandraChanges, PartialKeysAndUnknownColumnsGoAsOneBatchOfPlainStatements) {
    must(fmt::format("DELETE FROM {} WHERE p = 1", table("statics")));
    must(fmt::format("INSERT INTO {} (p, c, s, v) VALUES (1, 1, 'shared', 'one')", table("statics")));
    // The static column is named by the partition key alone, which the guarded row mode cannot take.
    auto saved = save(change_set("statics", {edit({{"p", 1}}, "s", "common"), edit({{"c", 1}, {"p", 1}}, "v", "uno")},
                                 {NewRow{{{"p", 1}, {"c", 2}, {"v", "dos"}}}}));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(rows_of(fmt::format("SELECT p, c, s, v FROM {} WHERE p = 1", table("statics"))),
              Json::parse(R"([[1, 1, "common", "uno"], [1, 2, "common", "dos"]])"));

    must(fmt::format("DELETE FROM {} WHERE id IN (30, 31)", table("rows")));
    must(fmt::format("INSERT INTO {} (id, v) VALUES (31, 'x')", table("rows")));
    saved = save_with(change_set("rows", {edit({{"id", 30}}, "v", "thirty"), edit({{"id", 30}}, "w", 3)}, {},
                                 {DeleteRow{{{"id", 31}}}}),
                      {});
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(rows_of(fmt::format("SELECT id, v, w FROM {} WHERE id IN (30, 31)", table("rows"))),
              Json::parse(R"([[30, "thirty", 3]])"));
}

// The plain statements of a save go as one batch, which the node applies whole or not at all: a bad
// statement, or a batch beyond the node's batch size limit, leaves every row as it was; the new rows
// of the row mode go the same way, after the guarded writes, which stay and are said to.
TEST_F(CassandraChanges, ASaveIsWrittenWholeOrNotAtAll) {
    const std::string wide(3000, 'w');
    // The keys of the rows whose value is still `old`, as the outside client reads them.
    const auto still_old = [](const std::string &cql) {
        Json keys = Json::array();
        for (const auto &row : testing::cassandra::rows_read_outside(cql, keyspace)) {
            if (row[1] == "old") keys.push_back(row[0]);
        }
        return keys;
    };
    must(fmt::format("DELETE FROM {} WHERE p = 7", table("statics")));
    std::vector<CellChange> edits;
    for (int c = 1; c <= 20; ++c) {
        must(fmt::format("INSERT INTO {} (p, c, v) VALUES (7, {}, 'old')", table("statics"), c));
        edits.push_back(edit({{"p", 7}, {"c", c}}, "v", wide));
    }
    const auto partition = fmt::format("SELECT c, v FROM {} WHERE p = 7", table("statics"));
    const auto unchanged = Json::parse("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]");
    ASSERT_EQ(still_old(partition), unchanged);

    // 12 edits of 3 KB stay within the limit; the delete that names no partition is refused.
    const std::vector<CellChange> twelve(edits.begin(), edits.begin() + 12);
    const auto refused = save(change_set("statics", twelve, {}, {DeleteRow{{{"c", 1}}}}));
    EXPECT_EQ(refused.message(), "Some partition key parts are missing: p");
    EXPECT_EQ(still_old(partition), unchanged);

    // 20 edits of 3 KB pass the node's 50 KiB; the delete of another partition by its key alone
    // makes these plain statements too.
    const auto too_large = save(change_set("statics", edits, {}, {DeleteRow{{{"p", 70}}}}));
    EXPECT_EQ(too_large.message(), "Nothing was saved: the Cassandra node refuses a batch of 21 statements this "
                                   "large (its batch size limit, batch_size_fail_threshold). Save fewer changes at "
                                   "a time.");
    EXPECT_EQ(still_old(partition), unchanged);

    must(fmt::format("DELETE FROM {} WHERE id IN (40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, "
                     "56, 57, 58, 59, 60)",
                     table("rows")));
    must(fmt::format("INSERT INTO {} (id, v) VALUES (40, 'old')", table("rows")));
    std::vector<NewRow> inserts;
    for (int id = 41; id <= 60; ++id) inserts.push_back(NewRow{{{"id", id}, {"v", wide}}});
    const auto inserts_refused = save(change_set("rows", {edit({{"id", 40}}, "v", "new")}, inserts));
    EXPECT_EQ(inserts_refused.message(),
              "The 20 new rows were not saved: the Cassandra node refuses a batch of 20 statements this large (its "
              "batch size limit, batch_size_fail_threshold). 1 other row(s) were already saved; the remaining "
              "changes were not.");
    EXPECT_EQ(testing::cassandra::rows_read_outside(
                  fmt::format("SELECT id, v FROM {} WHERE id IN (40, 41, 50, 60)", table("rows")), keyspace),
              Json::parse(R"([[40, "new"]])"));
}

// The grid names a row by its whole key; an edit of static columns alone is written to the
// partition, also when its static columns were all null.
TEST_F(CassandraChanges, AStaticColumnIsEditedFromTheGrid) {
    const auto outside = [](const std::string &cql) { return testing::cassandra::rows_read_outside(cql, keyspace); };
    must(fmt::format("DELETE FROM {} WHERE p IN (8, 9)", table("statics")));
    must(fmt::format("INSERT INTO {} (p, c, v) VALUES (8, 1, 'one')", table("statics")));
    must(fmt::format("INSERT INTO {} (p, c, v) VALUES (8, 2, 'two')", table("statics")));
    for (const char *value : {"first", "second"}) {
        const auto saved = save(change_set("statics", {edit({{"p", 8}, {"c", 1}}, "s", value)}));
        ASSERT_TRUE(saved) << value << ": " << saved.message();
    }
    // With a regular column the row itself is written, guarded as any row.
    const auto both = save(
        change_set("statics", {edit({{"p", 8}, {"c", 2}}, "s", "third"), edit({{"p", 8}, {"c", 2}}, "v", "dos")}));
    ASSERT_TRUE(both) << both.message();
    EXPECT_EQ(outside(fmt::format("SELECT p, c, s, v FROM {} WHERE p = 8", table("statics"))),
              Json::parse(R"([[8, 1, "third", "one"], [8, 2, "third", "dos"]])"));

    // A row gone before the save is still refused, and nothing of its partition is written.
    EXPECT_EQ(save(change_set("statics", {edit({{"p", 9}, {"c", 1}}, "s", "ghost")})).message(),
              "Cannot update row (p = 9, c = 1): the row no longer exists. It may have been deleted concurrently; "
              "refresh and try again. No changes were saved.");
    EXPECT_EQ(outside(fmt::format("SELECT p FROM {} WHERE p = 9", table("statics"))), Json::array());
}

// Row by row, the rows written before a refused write stay: the refusal says so, as a sentence of
// its own after the node's text.
TEST_F(CassandraChanges, ARefusalAfterSavedRowsSaysTheyWereSaved) {
    const auto undefined = run(
        driver_->execute_query("", fmt::format("UPDATE {} SET \"nope\" = 'NEW' WHERE \"k\" = 2", table("dated"))));
    ASSERT_FALSE(undefined);
    const std::string saved_note = "1 other row(s) were already saved; the remaining changes were not.";
    const struct {
        const char *label;
        CellChange second;
        std::vector<NewRow> inserts;
        std::string message;
        const char *rows;  // v of rows 1 to 3 afterwards
    } cases[] = {
        {"a date the node refuses",
         edit({{"k", 2}}, "d", "2024-13-45"),
         {},
         "Unable to coerce '2024-13-45' to a formatted date (long). " + saved_note,
         R"([[1, "NEW"], [2, "orig"], [3, "orig"]])"},
        {"an undefined column",
         edit({{"k", 2}}, "nope", "NEW"),
         {},
         undefined.message() + ". " + saved_note,
         R"([[1, "NEW"], [2, "orig"], [3, "orig"]])"},
        {"a new row without its key",
         edit({{"k", 2}}, "v", "NEW"),
         {NewRow{{{"v", "x"}}}},
         "Some partition key parts are missing: k. 3 other row(s) were already saved; the remaining changes were not.",
         R"([[1, "NEW"], [2, "NEW"], [3, "NEW"]])"},
    };
    for (const auto &the : cases) {
        SCOPED_TRACE(the.label);
        for (int k = 1; k <= 3; ++k)
            must(fmt::format("INSERT INTO {} (k, d, v) VALUES ({}, null, 'orig')", table("dated"), k));
        const auto changes = change_set(
            "dated", {edit({{"k", 1}}, "v", "NEW"), the.second, edit({{"k", 3}}, "v", "NEW")}, the.inserts);
        EXPECT_EQ(save(changes).message(), the.message);
        auto rows = testing::cassandra::rows_read_outside(fmt::format("SELECT k, v FROM {}", table("dated")), keyspace);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, Json::parse(the.rows));
    }
}

// Counter statements run one by one: a refused one names those before it, which stay applied and
// would count twice if saved again.
TEST_F(CassandraChanges, ACounterRefusalNamesTheChangesAlreadyApplied) {
    const auto k = run_key();
    must(fmt::format("UPDATE {} SET n = n + 1, m = m + 1 WHERE k IN ({}, {}, {})", table("two_counts"), k, k + 1,
                     k + 2));
    const auto undefined = run(driver_->execute_query(
        "", fmt::format("UPDATE {} SET \"nope\" = 9 WHERE \"k\" = {}", table("two_counts"), k + 2)));
    ASSERT_FALSE(undefined);
    const auto refused = save(change_set("two_counts", {edit({{"k", k}}, "n", 5, 1), edit({{"k", k + 1}}, "n", 7, 1),
                                                        edit({{"k", k + 2}}, "nope", 9, 1)}));
    EXPECT_EQ(refused.message(),
              fmt::format("{}. The changes before the failing one were applied: n at (k = {}), n at (k = {}); the "
                          "failing one and the later ones were not.",
                          undefined.message(), k, k + 1));
    auto counted = testing::cassandra::rows_read_outside(
        fmt::format("SELECT k, n, m FROM {} WHERE k IN ({}, {}, {})", table("two_counts"), k, k + 1, k + 2), keyspace);
    std::sort(counted.begin(), counted.end());
    EXPECT_EQ(counted, Json::parse(fmt::format("[[{}, 5, 1], [{}, 7, 1], [{}, 1, 1]]", k, k + 1, k + 2)));
}

// A partition that holds static values and no rows shows as one row whose clustering columns are
// null: its static columns are edited, and deleting that row deletes them, by the partition key.
TEST_F(CassandraChanges, ThePartitionsStaticRowIsEditedAndDeleted) {
    const auto outside = [](const std::string &cql) { return testing::cassandra::rows_read_outside(cql, keyspace); };
    must(fmt::format("DELETE FROM {} WHERE p = 11", table("statics")));
    must(fmt::format("INSERT INTO {} (p, s) VALUES (11, 'only-static')", table("statics")));
    const auto shown = run(driver_->fetch_rows(keyspace, keyspace, "statics", 0, 10, {}, std::string("p = 11")));
    ASSERT_TRUE(shown) << shown.message();
    ASSERT_EQ(records::to_json_text(shown->rows), R"([[11,null,"only-static",null]])");
    const Pairs key = {{"p", 11}, {"c", nullptr}};

    const auto edited = save(change_set("statics", {edit(key, "s", "edited")}));
    ASSERT_TRUE(edited) << edited.message();
    EXPECT_EQ(outside(fmt::format("SELECT p, c, s, v FROM {} WHERE p = 11", table("statics"))),
              Json::parse(R"([[11, null, "edited", null]])"));

    const auto deleted = save(change_set("statics", {}, {}, {DeleteRow{key}}));
    ASSERT_TRUE(deleted) << deleted.message();
    EXPECT_EQ(outside(fmt::format("SELECT p, c, s, v FROM {} WHERE p = 11", table("statics"))), Json::array());
    EXPECT_EQ(save(change_set("statics", {}, {}, {DeleteRow{key}})).message(),
              "Cannot delete row (p = 11, c = null): the row no longer exists. It may have been deleted concurrently; "
              "refresh and try again. No changes were saved.");
}

TEST_F(CassandraChanges, CountersChangeByTheirDifference) {
    const auto k = run_key();
    auto saved = save(
        change_set("counts", {}, {NewRow{{{"k", k}, {"hits", 5}}}, NewRow{{{"k", k + 1}, {"hits", "2"}}}}));
    ASSERT_TRUE(saved) << saved.message();
    saved = save(change_set("counts", {edit({{"k", k}}, "hits", 3, 5), edit({{"k", k + 1}}, "hits", nullptr, 2),
                                       edit({{"k", k + 2}}, "hits", 7)}));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(save(change_set("counts", {}, {NewRow{{{"k", k + 3}, {"hits", nullptr}}}})).message(),
              "Cannot insert into a counter table without a counter value");
    EXPECT_EQ(rows_of(fmt::format("SELECT k, hits FROM {} WHERE k IN ({}, {}, {}, {})", table("counts"), k, k + 1,
                                  k + 2, k + 3)),
              Json::parse(fmt::format("[[{}, 3], [{}, 0], [{}, 7]]", k, k + 1, k + 2)));
}

// The node reads no 9223372036854775808: the change down by the most negative value is its addition.
TEST_F(CassandraChanges, ACounterGoesDownByTheMostNegativeValue) {
    const auto k = run_key();
    const auto saved = save(change_set("counts", {edit({{"k", k}}, "hits", "-9223372036854775808", 0)}));
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(testing::cassandra::rows_read_outside(fmt::format("SELECT hits FROM {} WHERE k = {}", table("counts"), k),
                                                    keyspace),
              Json::parse("[[-9223372036854775808]]"));
}

// An edit whose write times out went out: the node may still apply it (one of a 600,000-digit
// varint it applies some seconds later), so it is said to be unknown, never not saved.
TEST_F(CassandraChanges, AnEditThatTimedOutMayHaveBeenSaved) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, v varint)", table("slow_edit")));
    must(fmt::format("INSERT INTO {} (id, v) VALUES (1, 1)", table("slow_edit")));
    const auto impatient = driver_timing_out_after(std::chrono::seconds(2));
    ASSERT_TRUE(impatient);
    const auto saved = run(impatient->apply_changes(
        change_set("slow_edit", {edit({{"id", 1}}, "v", "9" + std::string(599'999, '7'), "1")})));
    EXPECT_EQ(saved.message(),
              fmt::format("The update of row (id = 1) may or may not have been saved: The Cassandra server at {}:{} "
                          "did not answer within 2 seconds (request time-out). No other changes were saved.",
                          server_.host, server_.port));
}

TEST_F(CassandraChanges, EveryTypeWrittenFromItsJsonReadsBackEqual) {
    must(fmt::format("DELETE FROM {} WHERE k IN (1, 2, 3)", table("every_type")));
    must(fmt::format("INSERT INTO {} (k) VALUES (2)", table("every_type")));
    Pairs inserted = {{"k", 1}};
    std::vector<CellChange> edits;
    std::vector<std::string> names;
    std::vector<std::string> literals;
    for (const auto &type : kTypes) {
        inserted.emplace_back(type.column, Json::parse(type.json));
        edits.push_back(edit({{"k", 2}}, type.column, Json::parse(type.json)));
        names.emplace_back(type.column);
        literals.emplace_back(type.cql);
    }
    auto saved = save(change_set("every_type", {}, {NewRow{inserted}}));
    ASSERT_TRUE(saved) << saved.message();
    saved = save(change_set("every_type", edits));
    ASSERT_TRUE(saved) << saved.message();

    for (const int k : {1, 2}) {
        const auto row = rows_of(
            fmt::format("SELECT {} FROM {} WHERE k = {}", fmt::join(names, ", "), table("every_type"), k));
        ASSERT_EQ(row.size(), 1u) << k;
        for (std::size_t i = 0; i < std::size(kTypes); ++i) {
            // == of JSON numbers ignores integer against float, so 3 matches a float cell 3.0.
            EXPECT_EQ(row[0][i], Json::parse(kTypes[i].json)) << "row " << k << ", " << kTypes[i].column;
        }
    }

    // The fixture client writes the same values as CQL literals and finds all three rows alike.
    const auto written = testing::cassandra::run_cql(
        {fmt::format("INSERT INTO every_type (k, {}) VALUES (3, {})", fmt::join(names, ", "),
                     fmt::join(literals, ", ")),
         fmt::format("SELECT k, {} FROM every_type WHERE k IN (1, 2, 3)", fmt::join(names, ", "))},
        keyspace);
    ASSERT_EQ(written.exit_status, 0) << written.output;
    const auto results = testing::cassandra::result_sets(written);
    ASSERT_EQ(results.size(), 2u);
    std::map<int, Json> by_key;
    for (auto row : results[1]["rows"]) {
        const int k = row[0].get<int>();
        row.erase(0);
        by_key[k] = std::move(row);
    }
    ASSERT_EQ(by_key.size(), 3u) << results[1].dump();
    EXPECT_EQ(by_key[1], by_key[3]);
    EXPECT_EQ(by_key[2], by_key[3]);
}

}  // namespace
}  // namespace morvex::db::cassandra
