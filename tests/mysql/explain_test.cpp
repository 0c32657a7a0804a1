// Plans of statements in the MySQL family: the JSON document of MySQL and MariaDB read into its one
// root node with every default, its text with keys sorted at every level, TiDB's plan table as tab-
// separated lines, and the texts TiDB's EXPLAIN must refuse because they would make it run the
// statement. Against the real MariaDB, through the three kinds of driver: the plans it sends, and
// above all that explaining never runs the statement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mysql_common/explain.hpp"
#include "db/mysql_common/plan.hpp"
#include "db/tidb/explain.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_text.hpp"
#include "records/json_write.hpp"
#include "records/json_writer.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::Json;

// The root node's fields as one compact JSON text.
std::string node_text(const records::ExplainNode &node) { return records::to_json_text(node); }

// Builds the expected node as text. The arguments are pasted in unquoted, so relation must already
// be JSON: R"("t")" for a name or "null" for none. The costs must be spelled as the writer prints
// a double, so a query_cost of "1.20" is expected as "1.2" and a missing one as "0.0".
std::string query_block(const char *relation, const char *total_cost, const char *rows_estimated) {
    return std::string(R"({"node_type":"Query Block","relation":)") + relation +
           R"(,"startup_cost":0.0,"total_cost":)" + total_cost + R"(,"actual_time_ms":null,"rows_estimated":)" +
           rows_estimated + R"(,"rows_actual":null,"width":0,"filter":null,"children":[]})";
}

TEST(JsonPlan, TheRootNodeReadsThreeMembersOfTheQueryBlockAndDefaultsTheRest) {
    const struct {
        const char *label;
        const char *document;
        std::string expected;
    } cases[] = {
        {"a plan of one table",
         R"({"query_block": {"select_id": 1, "cost_info": {"query_cost": "1.20"},
             "table": {"table_name": "t", "access_type": "ALL", "rows_examined_per_scan": 12,
                       "filtered": "100.00"}}})",
         query_block(R"("t")", "1.2", "12")},
        {"tables under other members (a join)",
         R"({"query_block": {"cost_info": {"query_cost": "4.5"},
             "nested_loop": [{"table": {"table_name": "a", "rows_examined_per_scan": 3}}]}})",
         query_block("null", "4.5", "0")},
        {"no query block", R"({"plan": {"table": {"table_name": "t"}}})", query_block("null", "0.0", "0")},
        {"not an object", R"([{"query_block": {"table": {"table_name": "t"}}}])", query_block("null", "0.0", "0")},
        {"a cost that is not a number", R"({"query_block": {"cost_info": {"query_cost": "cheap"}}})",
         query_block("null", "0.0", "0")},
        {"a cost written as a JSON number", R"({"query_block": {"cost_info": {"query_cost": 1.5}}})",
         query_block("null", "0.0", "0")},
        {"a cost with an exponent", R"({"query_block": {"cost_info": {"query_cost": "2.5e3"}}})",
         query_block("null", "2500.0", "0")},
        {"a cost that is not finite", R"({"query_block": {"cost_info": {"query_cost": "inf"}}})",
         query_block("null", "0.0", "0")},
        {"a row count with a fraction", R"({"query_block": {"table": {"rows_examined_per_scan": 12.5}}})",
         query_block("null", "0.0", "0")},
        {"a row count with an exponent or a point", R"({"query_block": {"table": {"rows_examined_per_scan": 1e1}}})",
         query_block("null", "0.0", "0")},
        {"a negative row count", R"({"query_block": {"table": {"rows_examined_per_scan": -3}}})",
         query_block("null", "0.0", "0")},
        {"a row count as text", R"({"query_block": {"table": {"rows_examined_per_scan": "12"}}})",
         query_block("null", "0.0", "0")},
        {"a table name that is not text", R"({"query_block": {"table": {"table_name": ["t"]}}})",
         query_block("null", "0.0", "0")},
        {"a table that is not an object", R"({"query_block": {"table": "t"}})", query_block("null", "0.0", "0")},
        {"the largest row count", R"({"query_block": {"table": {"rows_examined_per_scan": 18446744073709551615}}})",
         query_block("null", "0.0", "18446744073709551615")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = read_json_plan(Json::parse(c.document));
        // Comparing the whole serialized node also pins the order of its fields and the difference
        // between null and 0, which a check of single members could miss.
        EXPECT_EQ(node_text(result.plan), c.expected);
        // The statement was planned and not run, so there is no measured time to report.
        EXPECT_EQ(result.execution_time_ms, 0U);
    }
}

// Sorting applies to object keys and not to array elements: cost_info moves ahead of select_id,
// yet used_columns stays "b", "a" because its order belongs to the plan. Empty objects and arrays
// stay on one line as {} and [], and the text ends without a newline.
TEST(JsonPlan, TheTextIsTheWholeDocumentWithKeysSortedAtEveryLevel) {
    const auto result = read_json_plan_text(
        R"({"query_block": {"select_id": 1, "table": {"table_name": "t", "attached_condition": "t.a > 5",)"
        R"( "possible_keys": [], "used_columns": ["b", "a"], "access_type": "ALL"}, "cost_info": {}}})");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->raw_text, "{\n"
                                "  \"query_block\": {\n"
                                "    \"cost_info\": {},\n"
                                "    \"select_id\": 1,\n"
                                "    \"table\": {\n"
                                "      \"access_type\": \"ALL\",\n"
                                "      \"attached_condition\": \"t.a > 5\",\n"
                                "      \"possible_keys\": [],\n"
                                "      \"table_name\": \"t\",\n"
                                "      \"used_columns\": [\n"
                                "        \"b\",\n"
                                "        \"a\"\n"
                                "      ]\n"
                                "    }\n"
                                "  }\n"
                                "}");
}

// The input is 16 characters long and stops where a value must follow, so the error points at
// column 17, one past the end. The reader's message is passed on unchanged.
TEST(JsonPlan, AServerTextThatIsNotJsonFailsWithTheReadersMessage) {
    const auto result = read_json_plan_text("{\"query_block\": ");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "invalid JSON at line 1 column 17");
}

// The header and the rows are joined by newlines with none at the end, and the tree drawing in the
// first cell keeps its leading spaces. An empty last cell still leaves its tab, as in "c\td\t", so
// a line has as many cells as the header.
TEST(TablePlan, TheTableBecomesTabSeparatedLinesUnderOneFixedNode) {
    const std::vector<std::string> columns = {"id", "estRows", "task", "access object", "operator info"};
    // Expected for the filled tables as well as the empty one: the estRows values of 10000.00
    // appear in the text but are not read into rows_estimated, which stays 0.
    const std::string no_rows_node =
        R"({"node_type":"TiDB Plan","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
        R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})";
    const struct {
        const char *label;
        // Column names first, then the rows. A cell is optional, and std::nullopt stands for a
        // value that could not be read as text.
        PlanTable table;
        const char *raw_text;
    } cases[] = {
        {"five rows of five columns",
         {columns,
          {{"Projection_4", "10000.00", "root", "", "test.t.a"},
           {"└─TableReader_6", "10000.00", "root", "", "data:Selection_5"},
           {"  └─Selection_5", "10000.00", "cop[tikv]", "", "gt(test.t.a, 5)"},
           {"    └─TableFullScan_4", "10000.00", "cop[tikv]", "table:t", "keep order:false"},
           {"Dummy", "1.00", "root", "", "x"}}},
         "id\testRows\ttask\taccess object\toperator info\n"
         "Projection_4\t10000.00\troot\t\ttest.t.a\n"
         "└─TableReader_6\t10000.00\troot\t\tdata:Selection_5\n"
         "  └─Selection_5\t10000.00\tcop[tikv]\t\tgt(test.t.a, 5)\n"
         "    └─TableFullScan_4\t10000.00\tcop[tikv]\ttable:t\tkeep order:false\n"
         "Dummy\t1.00\troot\t\tx"},
        {"unreadable cells are empty, in the middle and at the end",
         {{"id", "task", "info"}, {{"a", std::nullopt, "b"}, {"c", "d", std::nullopt}}},
         "id\ttask\tinfo\na\t\tb\nc\td\t"},
        {"no rows give an empty text, whatever the columns", {columns, {}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = read_table_plan(c.table);
        EXPECT_EQ(result.raw_text, c.raw_text);
        EXPECT_EQ(node_text(result.plan), no_rows_node);
    }
}

TEST(TidbExplain, TextsThatWouldRunTheStatementAreRefused) {
    const struct {
        const char *label;
        const char *sql;
        // True when explain_refusal returns a message, false when it returns no value and the text
        // may go to the server.
        bool refused;
    } cases[] = {
        {"a plain select", "SELECT * FROM t WHERE a > 5", false},
        {"a delete (planned only)", "DELETE FROM t", false},
        {"an optimizer hint before the statement", "/*+ hint */ SELECT 1", false},
        {"a comment before the statement", "-- note\n/* more */ # and more\nSELECT 1", false},
        {"ANALYZE inside the statement", "SELECT analyze FROM t", false},
        {"an executable comment later on", "SELECT /*!ANALYZE*/ 1", false},
        {"a format option", "FORMAT='brief' SELECT 1", false},
        {"ANALYZE", "ANALYZE DELETE FROM t", true},
        {"analyze in lower case after blanks", " \t\nanalyze select 1", true},
        {"ANALYZE after comments", "/* a */ -- b\n# c\nANALYZE DELETE FROM t", true},
        {"ANALYZE after a line comment that a carriage return ends", "-- a\rANALYZE DELETE FROM t", true},
        {"ANALYZE where a carriage return ends the comment's reading too", "-- a\rx\nANALYZE DELETE FROM t", true},
        {"an inner EXPLAIN", "EXPLAIN ANALYZE DELETE FROM t", true},
        {"an inner DESCRIBE", "describe analyze select 1", true},
        {"a MySQL executable comment", "/*!ANALYZE*/ DELETE FROM t", true},
        {"a versioned executable comment", "/*!50000 ANALYZE */ DELETE FROM t", true},
        {"a TiDB executable comment", "/*T! ANALYZE */ DELETE FROM t", true},
        {"a TiDB executable comment with a feature", "/*T![feature] ANALYZE */ DELETE FROM t", true},
        {"an executable comment in lower case", "/*t! ANALYZE */ DELETE FROM t", true},
        {"an executable comment after a comment", "/* plain */ /*!ANALYZE*/ DELETE FROM t", true},
        {"an unclosed comment", "/* ANALYZE", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tidb::explain_refusal(c.sql).has_value(), c.refused);
    }
    // The result is an optional, and an empty one is unequal to any text, so these comparisons
    // check both that the statement is refused and which of the two reasons is given.
    EXPECT_EQ(tidb::explain_refusal("ANALYZE SELECT 1"),
              "This text cannot be explained without running it: it begins with ANALYZE or an inner EXPLAIN, which "
              "would make the server execute the statement. Explain the statement itself.");
    EXPECT_EQ(tidb::explain_refusal("/*T! ANALYZE */ SELECT 1"),
              "This text cannot be explained safely: it begins with an executable comment (/*! ... */ or /*T! ... "
              "*/), whose content the server reads as part of the EXPLAIN and could make it run the statement. "
              "Remove the comment and explain the statement itself.");
}

using records::DbType;

// A table of two rows, and a driver of each kind on the test's database.
class ExplainTest : public testing::MysqlServerTest {
protected:
    // The return inside the base SetUp does not end this one, so a skip or a fatal failure there
    // has to be checked before the server is used. The ids 1 and 2 are what rows_in_t() is
    // compared with throughout the tests below.
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE t (id int PRIMARY KEY, a int)");
        prepare("INSERT INTO t VALUES (1, 1), (2, 2)");
    }

    // Waits for the driver's answer. An empty database name means the test's own database; a test
    // passes another name only to show what the driver does with it.
    Result<records::ExplainResult> explain(DatabaseDriver &driver, const std::string &sql,
                                           const std::string &database = "") {
        return run(driver.explain_query(database.empty() ? database_ : database, sql));
    }
    // Gives "1,2" while the table is untouched. Deleted rows disappear from the list and an update
    // of id + 10 would give "11,12", but a change to column a alone would not show, so statements
    // under test should delete rows or alter ids.
    std::string rows_in_t() { return value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"); }
};

// The reference plan is taken straight from the server over the fixture's own connection, for the
// same statement, so the test does not depend on the exact members this server puts into its plan.
TEST_F(ExplainTest, MysqlAndMariaDbReadTheJsonPlanTheServerSends) {
    const std::string sql = "DELETE FROM t WHERE a = 1";
    auto served = admin_->query_value("EXPLAIN FORMAT=JSON " + sql);
    // Two things can be missing here: the result itself, when the query failed, and the value
    // inside it, when the cell is NULL. The message tells them apart.
    ASSERT_TRUE(served && *served) << (served ? "NULL" : served.error().message);
    const auto document = records::parse_json_text(**served);
    ASSERT_TRUE(document.ok()) << document.message();

    for (DbType kind : {DbType::MySql, DbType::MariaDb}) {
        SCOPED_TRACE(records::wire_text(kind));
        const auto plan = explain(*driver(kind), sql);
        ASSERT_TRUE(plan.ok()) << plan.message();
        // MariaDB's plan of a delete names its table in the query block, without costs or a per-scan
        // row count.
        EXPECT_EQ(node_text(plan->plan), query_block(R"("t")", "0.0", "0"));
        // The served text is parsed and printed again before comparing, since the server's own key
        // order and spacing may differ from the sorted form the driver returns.
        EXPECT_EQ(plan->raw_text, records::pretty_json_text(*document));
        // The line above uses the project's own printer for the expected value, so this one fixes
        // the beginning by hand: two spaces of indentation and select_id before table.
        EXPECT_TRUE(plan->raw_text.starts_with("{\n  \"query_block\": {\n    \"select_id\": 1,\n    \"table\": {\n"))
            << plan->raw_text;
        EXPECT_EQ(rows_in_t(), "1,2");
    }
}

// The TiDB kind asks for the plain table form, which MariaDB answers with its own columns. That is
// enough to test the reading of cells, though the values are not those of a TiDB plan.
TEST_F(ExplainTest, TidbReadsThePlanTableWithCellsThatAreNotTextLeftEmpty) {
    const auto plan = explain(*driver(DbType::TiDb), "DELETE FROM t WHERE a = 1");
    // In the text expected below, the row starts with a tab because id is empty, and the five tabs
    // after ALL enclose four empty cells: possible_keys, key, key_len and ref.
    ASSERT_TRUE(plan.ok()) << plan.message();
    // MariaDB's own table: id is a number, and the NULL columns have no text either; rows is text.
    EXPECT_EQ(plan->raw_text, "id\tselect_type\ttable\ttype\tpossible_keys\tkey\tkey_len\tref\trows\tExtra\n"
                              "\tSIMPLE\tt\tALL\t\t\t\t\t2\tUsing where");
    EXPECT_EQ(plan->plan.node_type, "TiDB Plan");
    EXPECT_EQ(rows_in_t(), "1,2");
}

// Uses a pool of its own to feed chosen column types through plan_table and read_table_plan, which
// an EXPLAIN could not be made to return.
TEST_F(ExplainTest, PlanTableCellsAreReadAsTheServerTypesThem) {
    auto pool = run(Pool::connect(PoolFamily{*connect_params(config(), SslMode::Disabled)}, mysql_pool_settings));
    ASSERT_TRUE(pool.ok()) << pool.message();
    // A column has one type for the whole UNION. The numbers 7 and 8 come out empty, and so does
    // 'c' in the second row, because _binary'ab' makes column b binary. The last cell of the
    // second row is an empty string and looks the same as a NULL in the text.
    auto rows = run(query_on(*pool, "SELECT 'Projection_4' AS id, '10.00' AS estRows, NULL AS task, 7 AS n, "
                                    "_binary'ab' AS b, CAST('x' AS CHAR) AS `operator info` "
                                    "UNION ALL SELECT '└─TableFullScan_5', NULL, 'cop[tikv]', 8, 'c', ''"));
    ASSERT_TRUE(rows.ok()) << rows.message();
    EXPECT_EQ(read_table_plan(plan_table(*rows)).raw_text, "id\testRows\ttask\tn\tb\toperator info\n"
                                                           "Projection_4\t10.00\t\t\t\tx\n"
                                                           "└─TableFullScan_5\t\tcop[tikv]\t\t\t");
    // WHERE 1 = 0 yields a result without rows, for which the text must be empty rather than a
    // header line alone.
    auto no_rows = run(query_on(*pool, "SELECT 'a' AS id FROM t WHERE 1 = 0"));
    ASSERT_TRUE(no_rows.ok()) << no_rows.message();
    EXPECT_EQ(read_table_plan(plan_table(*no_rows)).raw_text, "");
    run(pool->close());
}

// The two JSON kinds send the text on, and the server rejects ANALYZE after FORMAT=JSON as a
// syntax error, 1064. The TiDB kind sends no FORMAT, so there ANALYZE would be accepted and run;
// it is refused by the driver beforehand, hence the different messages. A second statement reaches
// the server with all three kinds and fails as a whole, while a lone trailing semicolon is
// accepted.
TEST_F(ExplainTest, NoKindRunsTheStatementItExplains) {
    const struct {
        const char *label;
        const char *sql;
        // The beginning of the error for the JSON form and for the table form; empty: explained.
        const char *json_error;
        const char *table_error;
    } cases[] = {
        {"a delete is planned only", "DELETE FROM t", "", ""},
        {"an update with a trailing semicolon", "UPDATE t SET id = id + 10;", "", ""},
        {"a second statement", "SELECT 1; DELETE FROM t",
         "error returned from database: 1064 (42000): ", "error returned from database: 1064 (42000): "},
        {"ANALYZE", "ANALYZE DELETE FROM t",
         "error returned from database: 1064 (42000): ", "This text cannot be explained without running it"},
        {"ANALYZE in an executable comment", "/*!ANALYZE*/ DELETE FROM t",
         "error returned from database: 1064 (42000): ", "This text cannot be explained safely"},
        {"ANALYZE in MariaDB's executable comment", "/*M! ANALYZE */ DELETE FROM t",
         "error returned from database: 1064 (42000): ", "This text cannot be explained safely"},
    };
    for (DbType kind : {DbType::MySql, DbType::MariaDb, DbType::TiDb}) {
        auto on = driver(kind);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << records::wire_text(kind) << ": " << c.label);
            // An empty string means the plan must succeed. Otherwise it is compared as a prefix,
            // because the server's message continues with details of the statement.
            const std::string expected = kind == DbType::TiDb ? c.table_error : c.json_error;
            const auto plan = explain(*on, c.sql);
            if (expected.empty()) {
                EXPECT_TRUE(plan.ok()) << plan.message();
            } else {
                ASSERT_FALSE(plan.ok());
                EXPECT_TRUE(plan.message().starts_with(expected)) << plan.message();
            }
            // Checked after failures too, since an error does not prove that nothing ran. The
            // table is shared by all kinds and cases, so a write by one case would also make the
            // later ones fail.
            EXPECT_EQ(rows_in_t(), "1,2");
        }
    }
}

// The server evaluates a derived table while it plans the statement around it, running what the
// table calls. What a function writes then is refused by the read-only transaction (also in a table
// no transaction covers); a statement that changes data itself is not explained then; for TiDB it is
// undone with the transaction that is never committed.
TEST_F(ExplainTest, WhatAFunctionWritesWhileTheStatementIsPlannedNeverStays) {
    // The engines are named because the test depends on their difference: rolling back a
    // transaction removes a row from an InnoDB table but not from a MyISAM one.
    prepare("CREATE TABLE written (n int) ENGINE=InnoDB");
    prepare("CREATE TABLE written_aside (n int) ENGINE=MyISAM");
    // A call that takes effect leaves one row, so a count of 0 shows that no write stayed. The
    // returned 1 matters as well: it matches an id in t, so the delete below would leave "2" if it
    // were run.
    prepare(
        "CREATE FUNCTION writes() RETURNS int MODIFIES SQL DATA BEGIN INSERT INTO written VALUES (1); RETURN 1; END");
    prepare("CREATE FUNCTION writes_aside() RETURNS int MODIFIES SQL DATA "
            "BEGIN INSERT INTO written_aside VALUES (1); RETURN 1; END");
    // Compared as the complete message, so it must match the server's wording exactly.
    constexpr const char *read_only_refusal =
        "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction";
    const struct {
        const char *label;
        const char *sql;
        const char *json_error;  // MySQL and MariaDB; empty: explained
        bool tidb;               // TiDB has no functions that could write outside a transaction
    } cases[] = {
        {"a derived table", "SELECT * FROM (SELECT writes() AS x) d", read_only_refusal, true},
        {"a derived table writing to MyISAM", "SELECT * FROM (SELECT writes_aside() AS x) d", read_only_refusal, false},
        {"a derived table in a WITH", "WITH c AS (SELECT writes() AS x) SELECT * FROM c", read_only_refusal, true},
        // Refused before it is sent: the server plans no data-changing statement in a read-only transaction.
        {"a delete reading a derived table", "DELETE FROM t WHERE id IN (SELECT x FROM (SELECT writes() AS x) d)",
         explain_runs_code_refusal, true},
    };
    for (DbType kind : {DbType::MySql, DbType::MariaDb, DbType::TiDb}) {
        auto on = driver(kind);
        for (const auto &c : cases) {
            // The TiDB kind relies on its transaction being undone, which cannot take back a row
            // in a MyISAM table. Run against this MariaDB, the case would leave a row in
            // written_aside and fail the count.
            if (kind == DbType::TiDb && !c.tidb) continue;
            SCOPED_TRACE(::testing::Message() << records::wire_text(kind) << ": " << c.label);
            const auto plan = explain(*on, c.sql);
            // With TiDB the remaining cases are all explained, including the delete that the other
            // two kinds refuse, because no read-only transaction stands in the way.
            const std::string expected = kind == DbType::TiDb ? "" : c.json_error;
            if (expected.empty()) {
                EXPECT_TRUE(plan.ok()) << plan.message();
            } else {
                // The word "explained" takes the place of a message when the plan succeeds, so an
                // unexpected success shows up as a readable difference instead of an access to a
                // missing error.
                EXPECT_EQ(plan.ok() ? "explained" : plan.message(), expected);
            }
            // Both tables are counted after each case, whichever of them its function writes to,
            // and t is checked for the delete.
            EXPECT_EQ(value("SELECT COUNT(*) FROM written"), "0");
            EXPECT_EQ(value("SELECT COUNT(*) FROM written_aside"), "0");
            EXPECT_EQ(rows_in_t(), "1,2");
        }
    }
}

// The database named in the request does not switch the connection. Table t is found although the
// request names information_schema, which has no such table, and SCHEMATA is found only when the
// statement qualifies it.
TEST_F(ExplainTest, NamesResolveInTheConnectionsDatabaseWhateverTheRequestNames) {
    for (DbType kind : {DbType::MySql, DbType::MariaDb, DbType::TiDb}) {
        SCOPED_TRACE(records::wire_text(kind));
        auto on = driver(kind);
        EXPECT_TRUE(explain(*on, "SELECT * FROM t", "information_schema").ok());
        const auto unqualified = explain(*on, "SELECT * FROM SCHEMATA", "information_schema");
        ASSERT_FALSE(unqualified.ok());
        // The full message is compared because it names the place searched: the test's database,
        // not the one passed with the request.
        EXPECT_EQ(unqualified.message(),
                  "error returned from database: 1146 (42S02): Table '" + database_ + ".SCHEMATA' doesn't exist");
        EXPECT_TRUE(explain(*on, "SELECT * FROM information_schema.SCHEMATA", "information_schema").ok());
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
