// DDL text, table statistics, plans and the compile check, on real database files; above all that
// a plan or a check never runs the statement, nor anything written after it.
#include <gtest/gtest.h>

#include <string>

#include "db/sqlite/ddl_text.hpp"
#include "db/sqlite/explain.hpp"
#include "db/sqlite/table_stats.hpp"
#include "records/json_write.hpp"
#include "sqlite/test_database.hpp"

namespace morvex::db::sqlite {
namespace {

using testing::create_sample_schema;
using testing::odd_table;
using testing::TestDatabase;

// One lookup by name serves tables, views, indexes and triggers alike, so the cases differ only in
// the kind of object behind the name.
TEST(SqliteInspect, DdlIsTheStoredTextOfWhateverObjectHasTheName) {
    TestDatabase db;
    create_sample_schema(db);
    db.exec("CREATE TABLE uniq (a TEXT UNIQUE)");
    struct Case {
        const char *label;
        std::string name;
        std::string expected;
    };
    // An index that SQLite makes for a UNIQUE constraint has a row in sqlite_master but NULL as
    // its SQL. It must come back as a successful empty text, which keeps it apart from a name that
    // doesn't exist.
    const Case cases[] = {
        {"view", "cheap_items", "CREATE VIEW cheap_items AS SELECT id, name FROM items WHERE price < 10"},
        {"index", "items_category", "CREATE INDEX items_category ON items (category, name)"},
        {"trigger", "items_touch", "CREATE TRIGGER items_touch AFTER UPDATE ON items BEGIN SELECT 1; END"},
        {"constraint index has no text", "sqlite_autoindex_uniq_1", ""},
        {"odd name", odd_table,
         "CREATE TABLE \"Odd \"\"tåble\"\" o'name\" (id INTEGER PRIMARY KEY, \"col \"\"ü\"\" 'x'\" TEXT, parent "
         "INTEGER REFERENCES \"Odd \"\"tåble\"\" o'name\" (id))"},
    };
    for (const auto &c : cases) {
        const auto ddl = get_ddl(db.get(), c.name);
        ASSERT_TRUE(ddl.ok()) << c.label << ": " << ddl.message();
        EXPECT_EQ(*ddl, c.expected) << c.label;
    }
    // SQL itself ignores case in table names, but this lookup doesn't: the table items exists, yet
    // ITEMS fails just as nope does.
    for (const char *missing : {"ITEMS", "nope"}) {
        const auto ddl = get_ddl(db.get(), missing);
        ASSERT_FALSE(ddl.ok()) << missing;
        EXPECT_EQ(ddl.message(), "no rows returned by a query that expected to return at least one row");
    }
}

TEST(SqliteInspect, TableStatsCountRowsAndShowTheDatabaseSizeThrice) {
    TestDatabase db;
    create_sample_schema(db);
    db.exec("CREATE TABLE empty (x)");
    // Measured after the last CREATE TABLE, since a new table adds pages and an earlier figure
    // would be too small.
    const std::int64_t bytes =
        db.value("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size").get<std::int64_t>();
    struct Case {
        std::string table;
        std::int64_t rows;
    };
    for (const auto &c : {Case{"items", 120}, Case{"empty", 0}, Case{odd_table, 3}}) {
        const auto stats = get_table_stats(db.get(), c.table);
        ASSERT_TRUE(stats.ok()) << c.table << ": " << stats.message();
        records::TableStats expected;
        expected.table_name = c.table;
        expected.row_count = c.rows;
        // The size is that of the whole database, not of the table, so empty with 0 rows shows the
        // same three texts as items with 120.
        expected.total_size = expected.index_size = expected.data_size = size_text(bytes);
        expected.live_tuples = c.rows;
        EXPECT_EQ(records::to_json_text(*stats), records::to_json_text(expected));
    }
    const auto missing = get_table_stats(db.get(), "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "no such table: nope");
}

TEST(SqliteInspect, SizeTextUsesUnitsOf1024WithOneDecimal) {
    struct Case {
        std::int64_t bytes;
        const char *expected;
    };
    // The values sit on both sides of each change of unit. The unit is chosen before rounding:
    // 1048575 is one byte short of a megabyte, so it stays in KB, and 1023.999 rounds to 1024.0
    // KB. GB is the largest unit, so 5 * 1024^4 bytes give 5120.0 GB, and a negative count stays
    // in plain bytes.
    const Case cases[] = {
        {-5, "-5 B"},           {0, "0 B"},
        {512, "512 B"},         {1023, "1023 B"},
        {1024, "1.0 KB"},       {1536, "1.5 KB"},
        {8192, "8.0 KB"},       {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},    {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"}, {5497558138880, "5120.0 GB"},
    };
    for (const auto &c : cases) EXPECT_EQ(size_text(c.bytes), c.expected) << c.bytes;
}

TEST(SqliteInspect, PlanIsARootWithTheFollowingStepsAsLeaves) {
    TestDatabase db;
    create_sample_schema(db);
    const std::string sql =
        "SELECT category, count(*) FROM items i JOIN orders o ON o.item_id = i.id GROUP BY category ORDER BY 2";
    const auto plan = explain_query(db.get(), sql);
    ASSERT_TRUE(plan.ok()) << plan.message();
    std::vector<std::string> details;
    // Column 3 of an EXPLAIN QUERY PLAN row is the step's text. The nesting SQLite gives in the
    // parent column is not carried over: the first row becomes the root and the later ones its
    // direct children, in the same order.
    for (const auto &row : db.rows("EXPLAIN QUERY PLAN " + sql)) {
        details.push_back(row.at(3).get<std::string>());
    }
    // With at least three rows there are two or more leaves, so the loop below really checks their
    // order.
    ASSERT_GE(details.size(), 3u);
    EXPECT_EQ(plan->plan.node_type, details.front());
    ASSERT_EQ(plan->plan.children.size(), details.size() - 1);
    for (std::size_t i = 1; i < details.size(); ++i) {
        EXPECT_EQ(plan->plan.children[i - 1].node_type, details[i]);
        EXPECT_TRUE(plan->plan.children[i - 1].children.empty());
    }
    std::string lines;
    // Line breaks go between the steps only, with none after the last.
    for (const auto &detail : details) lines += (lines.empty() ? "" : "\n") + detail;
    EXPECT_EQ(plan->raw_text, lines);
    // EXPLAIN QUERY PLAN doesn't run the query, so it has no times or row counts to fill these
    // with.
    EXPECT_FALSE(plan->plan.relation || plan->plan.actual_time_ms || plan->plan.rows_actual || plan->plan.filter);
}

TEST(SqliteInspect, PlanWithoutStepsAndPlansOfFailingText) {
    TestDatabase db;
    create_sample_schema(db);
    // CREATE TABLE has no plan steps, so there is no first row to name the root and the fixed name
    // "Query Plan" stands in.
    const auto empty = explain_query(db.get(), "CREATE TABLE made_by_plan (x)");
    ASSERT_TRUE(empty.ok()) << empty.message();
    EXPECT_EQ(empty->plan.node_type, "Query Plan");
    EXPECT_TRUE(empty->plan.children.empty());
    EXPECT_EQ(empty->raw_text, "");
    // A table made by planning would have its name in sqlite_master.
    EXPECT_TRUE(db.value("SELECT name FROM sqlite_master WHERE name = 'made_by_plan'").is_null());

    struct Case {
        const char *sql;
        const char *message;
    };
    // Empty text gets the engine's own "incomplete input" here, while validate_query answers blank
    // text with "Empty query".
    for (const auto &c : {Case{"SELEC 1", "near \"SELEC\": syntax error"}, Case{"", "incomplete input"},
                          Case{"SELECT * FROM nope", "no such table: nope"}}) {
        const auto plan = explain_query(db.get(), c.sql);
        ASSERT_FALSE(plan.ok()) << c.sql;
        EXPECT_EQ(plan.message(), c.message) << c.sql;
    }
}

TEST(SqliteInspect, CheckReportsTheEnginesMessageOrNothing) {
    TestDatabase db;
    create_sample_schema(db);
    struct Case {
        const char *label;
        const char *sql;
        std::optional<std::string> message;
    };
    // Compiling stops after the first real statement. Empty statements before it are skipped, so
    // ";; SELEC 1" still reports the error, whereas in "SELECT 1; SELEC 2" the bad text is never
    // reached. A lone comment is not blank text, and it compiles to nothing without an error.
    const Case cases[] = {
        {"blanks and line breaks", " \n\t \n", "Empty query"},
        {"syntax error", "SELEC 1", "near \"SELEC\": syntax error"},
        {"unknown table", "SELECT * FROM nope", "no such table: nope"},
        {"valid select", "SELECT * FROM items", std::nullopt},
        {"only a comment", "-- nothing here", std::nullopt},
        {"first statement after empty ones", ";; SELEC 1", "near \"SELEC\": syntax error"},
        {"only the first statement is compiled", "SELECT 1; SELEC 2", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto error = validate_query(db.get(), c.sql);
        // Compared before the guarded block, so an error that is missing or unexpected fails here
        // instead of being skipped by the if.
        EXPECT_EQ(error.has_value(), c.message.has_value()) << c.label;
        if (error && c.message) {
            EXPECT_EQ(error->message, *c.message) << c.label;
            // The position stays unset even for a syntax error; the message alone says where, by
            // quoting the text.
            EXPECT_FALSE(error->position) << c.label;
        }
    }
    EXPECT_TRUE(empty_query_error("  \n").has_value());
    EXPECT_FALSE(empty_query_error(" x ").has_value());
}

TEST(SqliteInspect, CheckAndPlanNeverRunTheStatementNorWhatFollowsIt) {
    struct Case {
        const char *label;
        std::string sql;
    };
    const Case cases[] = {
        {"delete", "DELETE FROM items"},
        {"delete after a select", "SELECT 1; DELETE FROM items"},
        {"drop after a select", "SELECT 1; DROP TABLE items"},
    };
    for (const auto &c : cases) {
        // A new database for each case, so rows lost in one case can't affect the count in the
        // next.
        TestDatabase db;
        create_sample_schema(db);
        // For the two-statement texts, success speaks only for the SELECT; the count of 120 below
        // shows that what follows it had no effect either.
        EXPECT_FALSE(validate_query(db.get(), c.sql).has_value()) << c.label;
        EXPECT_TRUE(explain_query(db.get(), c.sql).ok()) << c.label;
        EXPECT_EQ(db.count("items"), 120) << c.label;
    }
}

TEST(SqliteInspect, PragmasThatActWhileCompilingLeaveTheConnectionAsItWas) {
    TestDatabase db;
    create_sample_schema(db);
    // Turned on first so that the case setting it to OFF would make a visible difference.
    db.exec("PRAGMA foreign_keys = ON");
    for (const char *sql : {"PRAGMA query_only = 1", "PRAGMA foreign_keys = OFF", "SELECT 1; PRAGMA query_only = 1"}) {
        EXPECT_FALSE(validate_query(db.get(), sql).has_value()) << sql;
        EXPECT_TRUE(explain_query(db.get(), sql).ok()) << sql;
    }
    // Both flags must read as they did before the loop: query_only at its default 0, foreign_keys
    // at the 1 set above.
    EXPECT_EQ(db.value("PRAGMA query_only"), 0);
    EXPECT_EQ(db.value("PRAGMA foreign_keys"), 1);
    // A write would be refused if query_only had stayed on, so this tries the connection itself
    // and not just the flag it reports.
    db.exec("DELETE FROM orders");
    // The check leaves no authorizer behind: later pragmas work as usual.
    db.exec("PRAGMA foreign_keys = OFF");
    EXPECT_EQ(db.value("PRAGMA foreign_keys"), 0);
}

}  // namespace
}  // namespace morvex::db::sqlite
