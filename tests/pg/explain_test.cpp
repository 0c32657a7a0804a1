// Plans of statements: the JSON plan read into a tree with its defaults, the pretty text with keys
// sorted and numbers from their values, and against the real server PostgreSQL's JSON plan of a
// join and CockroachDB's text plan (its EXPLAIN runs on PostgreSQL too). Above all, explaining
// never runs the statement: not a second statement after it, and not an EXPLAIN ANALYZE that a
// text could make of CockroachDB's "EXPLAIN <text>".
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "db/pg_common/plan.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "pg/psql_oracle.hpp"
#include "pg/two_kinds_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using records::ExplainNode;
using records::Json;

// The node's fields and, nested, its children's, as one compact JSON text.
std::string tree(const ExplainNode &node) { return records::to_json_text(node); }

// Each member is read on its own, and one of the wrong type counts as absent instead of failing
// the plan. Absent values become "Unknown" for the node type, 0 for costs, estimated rows and
// width, and null for the relation, filter, actual time and actual rows.
TEST(PlanNode, MembersOfOtherTypesTakeTheirDefaults) {
    // Costs accept any JSON number, so 1.5e2 gives 150.0. Counts take unsigned integers alone:
    // 10.00 and 1e1 parse as floating point and -1 is negative, so they fall back to the default,
    // while 18446744073709551615, the largest 64-bit value, is kept exactly. "Plans" must be an
    // array; an object there gives no children. The delimiter j is needed where the text itself
    // contains a parenthesis followed by a quote, as in the filter.
    const struct {
        const char *label;
        const char *node;
        const char *expected;
    } cases[] = {
        {"every member read",
         R"j({"Node Type": "Seq Scan", "Relation Name": "t", "Startup Cost": 0.00, "Total Cost": 35.50,
             "Actual Total Time": 0.012, "Plan Rows": 2550, "Actual Rows": 3, "Plan Width": 4,
             "Filter": "(id > 5)", "Alias": "ignored"})j",
         R"({"node_type":"Seq Scan","relation":"t","startup_cost":0.0,"total_cost":35.5,"actual_time_ms":0.012,)"
         R"j("rows_estimated":2550,"rows_actual":3,"width":4,"filter":"(id > 5)","children":[]})j"},
        {"costs written as integers or with an exponent",
         R"({"Node Type": "Result", "Startup Cost": 2, "Total Cost": 1.5e2, "Actual Total Time": 0})",
         R"({"node_type":"Result","relation":null,"startup_cost":2.0,"total_cost":150.0,"actual_time_ms":0.0,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})"},
        {"counts with a fraction, an exponent or a sign are none",
         R"({"Node Type": "Limit", "Plan Rows": 10.00, "Actual Rows": 1.00, "Plan Width": -1})",
         R"({"node_type":"Limit","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})"},
        {"counts with an exponent are none, integers are taken",
         R"({"Node Type": "Limit", "Plan Rows": 1e1, "Actual Rows": 0, "Plan Width": 18446744073709551615})",
         R"({"node_type":"Limit","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":0,"width":18446744073709551615,"filter":null,"children":[]})"},
        {"texts and numbers swapped",
         R"({"Node Type": 7, "Relation Name": ["t"], "Startup Cost": "1", "Total Cost": null, "Filter": false,
             "Plan Rows": "5", "Plans": {"Node Type": "Sort"}})",
         R"({"node_type":"Unknown","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})"},
        {"not an object", "null",
         R"({"node_type":"Unknown","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})"},
        {"children that are not objects are unknown nodes",
         R"({"Node Type": "Append", "Plans": [1, {"Node Type": "Result"}]})",
         R"({"node_type":"Append","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[)"
         R"({"node_type":"Unknown","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]},)"
         R"({"node_type":"Result","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
         R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing the whole serialised node checks the fields together, including those that a
        // case expects to stay at their defaults.
        EXPECT_EQ(tree(parse_plan_node(Json::parse(c.node))), c.expected);
    }
}

// Node types only, children in brackets: the shape of a tree.
std::string shape(const ExplainNode &node) {
    // A leaf is its bare type. A node A with children B and C gives "A[B,C]", and since the call
    // recurses, brackets nest with the depth of the tree.
    std::string out = node.node_type;
    if (node.children.empty()) return out;
    out += "[";
    for (std::size_t i = 0; i < node.children.size(); ++i) out += (i ? "," : "") + shape(node.children[i]);
    return out + "]";
}

// An array stands for its first element, whose "Plan" is the root; later elements are not looked
// at. A bare object may carry "Plan" or be the node itself, but an array element without "Plan" is
// not taken as a node and yields "Unknown".
TEST(PlanNode, TheRootIsTheFirstElementsPlanAndChildrenKeepTheirOrderToAnyDepth) {
    const struct {
        const char *label;
        const char *document;
        const char *shape;
    } cases[] = {
        {"three levels, in array order",
         R"([{"Plan": {"Node Type": "A", "Plans": [{"Node Type": "B", "Plans": [{"Node Type": "C",
             "Plans": [{"Node Type": "D"}, {"Node Type": "E"}]}]}, {"Node Type": "F"}]}}, {"Plan": {}}])",
         "A[B[C[D,E]],F]"},
        {"an empty array", "[]", "Unknown"},
        {"a first element without a plan", R"([{"Planning": {"Node Type": "A"}}, {"Plan": {"Node Type": "B"}}])",
         "Unknown"},
        {"a first element that is not an object", R"([[{"Plan": {"Node Type": "A"}}]])", "Unknown"},
        {"an object with a plan", R"({"Plan": {"Node Type": "A", "Plans": [{"Node Type": "B"}]}})", "A[B]"},
        {"an object without one is the node itself", R"({"Node Type": "A"})", "A"},
        {"a scalar", "\"Seq Scan\"", "Unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shape(read_json_plan(Json::parse(c.document)).plan), c.shape);
    }
}

TEST(PlanNode, TheTextIsTheWholeDocumentWithSortedKeysAndNumbersFromTheirValues) {
    // "Triggers" and "Planning Time" lie outside "Plan", so their presence in the text shows that
    // it is made from the whole document and not from the tree. Numbers are written anew after
    // parsing: 35.50 becomes 35.5 and 1e-1 becomes 0.1, while the integer 2550 gets no decimal
    // point.
    const auto plan = read_json_plan(
        Json::parse(R"([{"Plan": {"Total Cost": 35.50, "Node Type": "Seq Scan", "Startup Cost": 0.00, "Plans": [],)"
                    R"( "Plan Rows": 2550}, "Triggers": {}, "Planning Time": 1e-1}])"));
    EXPECT_EQ(plan.raw_text, "[\n"
                             "  {\n"
                             "    \"Plan\": {\n"
                             "      \"Node Type\": \"Seq Scan\",\n"
                             "      \"Plan Rows\": 2550,\n"
                             "      \"Plans\": [],\n"
                             "      \"Startup Cost\": 0.0,\n"
                             "      \"Total Cost\": 35.5\n"
                             "    },\n"
                             "    \"Planning Time\": 0.1,\n"
                             "    \"Triggers\": {}\n"
                             "  }\n"
                             "]");
}

// A database of the test's own with a table of one row, a PostgreSQL and a CockroachDB driver on it.
class ExplainTest : public testing::TwoKindsTest {
protected:
    void SetUp() override {
        TwoKindsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The row in `t` is the witness for statements that must not run: a DELETE that did would
        // bring the count to 0. Tables `a` and `b` stay empty and unanalysed, which the cost
        // figures of the join test depend on.
        prepare_script("CREATE TABLE a (id int); CREATE TABLE b (id int); CREATE TABLE t (id int); "
                       "INSERT INTO t VALUES (1)");
    }

    Result<records::ExplainResult> explain(DatabaseDriver &driver, const std::string &sql) {
        return run(driver.explain_query(database_, sql));
    }
    // The error text, or "explained" when a plan came back.
    std::string failure(DatabaseDriver &driver, const std::string &sql, const std::string &database = "") {
        // An empty `database` stands for the test's own one, so this helper cannot be used to pass
        // an empty name to the driver.
        auto plan = run(driver.explain_query(database.empty() ? database_ : database, sql));
        return plan ? "explained" : plan.message();
    }
    std::string rows_in_t() { return value("SELECT count(*) FROM t"); }
};

TEST_F(ExplainTest, PostgresPlanOfSelectOneIsAResultWithItsJsonInKeyOrder) {
    const auto plan = explain(*driver_, "SELECT 1");
    ASSERT_TRUE(plan.ok()) << plan.message();
    // The cost of 0.01 is PostgreSQL's default charge for one row and the width of 4 is that of an
    // integer. A server with other cost settings would give other figures.
    EXPECT_EQ(tree(plan->plan),
              R"({"node_type":"Result","relation":null,"startup_cost":0.0,"total_cost":0.01,"actual_time_ms":null,)"
              R"("rows_estimated":1,"rows_actual":null,"width":4,"filter":null,"children":[]})");
    // The server writes 0.00 and its members in its own order.
    EXPECT_EQ(plan->raw_text, "[\n"
                              "  {\n"
                              "    \"Plan\": {\n"
                              "      \"Async Capable\": false,\n"
                              "      \"Node Type\": \"Result\",\n"
                              "      \"Parallel Aware\": false,\n"
                              "      \"Plan Rows\": 1,\n"
                              "      \"Plan Width\": 4,\n"
                              "      \"Startup Cost\": 0.0,\n"
                              "      \"Total Cost\": 0.01\n"
                              "    }\n"
                              "  }\n"
                              "]");
}

// Whether every object of the text has its keys in ascending byte order, at any depth.
bool keys_sorted(const nlohmann::ordered_json &value) {
    // The ordered JSON type matters: it keeps keys as they stand in the text, whereas the plain
    // type sorts them on parsing and would make this check pass for any input.
    if (value.is_array()) {
        for (const auto &element : value)
            if (!keys_sorted(element)) return false;
    }
    // Arrays whose elements passed come through here too, along with scalars; neither has keys of
    // its own to compare.
    if (!value.is_object()) return true;
    const std::string *previous = nullptr;
    for (const auto &[key, member] : value.items()) {
        // The order is strict, so two equal neighbouring keys fail as well. An empty object or one
        // with a single key passes this step, as `previous` is null for the first key.
        if (previous != nullptr && !(*previous < key)) return false;
        if (!keys_sorted(member)) return false;
        previous = &key;
    }
    return true;
}

TEST_F(ExplainTest, PostgresPlanOfAJoinIsATreeThreeLevelsDeep) {
    // Tables never analysed get the planner's default estimates: 2550 rows of width 4.
    const auto plan = explain(*driver_, "SELECT * FROM a JOIN b ON a.id = b.id WHERE a.id > 5");
    ASSERT_TRUE(plan.ok()) << plan.message();
    const auto &join = plan->plan;
    // Both inputs are sorted for the merge join, so each scan sits two levels below the root.
    // Enough rows are estimated on either side for the planner to prefer this shape, although the
    // tables are empty.
    EXPECT_EQ(shape(join), "Merge Join[Sort[Seq Scan],Sort[Seq Scan]]");
    EXPECT_EQ(join.relation, std::nullopt);
    // The join returns both integer columns, 4 bytes each.
    EXPECT_EQ(join.width, 8U);
    // Fatal on purpose, because the next lines index both children without a check. The
    // grandchildren are taken with at(), which throws if a sort has no input.
    ASSERT_EQ(join.children.size(), 2U);
    const auto &outer_scan = join.children[0].children.at(0);
    const auto &inner_scan = join.children[1].children.at(0);
    // The filter `id > 5` gets PostgreSQL's default share of one third, so 2550 rows become 850.
    // Checking it costs 0.0025 per row: 2550 times 0.0025 is 6.375, which on top of the plain
    // scan's 35.50 gives 41.875, shown as 41.88.
    EXPECT_EQ(tree(outer_scan),
              R"({"node_type":"Seq Scan","relation":"a","startup_cost":0.0,"total_cost":41.88,"actual_time_ms":null,)"
              R"j("rows_estimated":850,"rows_actual":null,"width":4,"filter":"(id > 5)","children":[]})j");
    // An empty, never vacuumed table is assumed to have 10 pages, which hold 255 such rows each.
    // Reading them costs 10 and handling 2550 rows at 0.01 costs 25.5, together 35.5.
    EXPECT_EQ(tree(inner_scan),
              R"({"node_type":"Seq Scan","relation":"b","startup_cost":0.0,"total_cost":35.5,"actual_time_ms":null,)"
              R"("rows_estimated":2550,"rows_actual":null,"width":4,"filter":null,"children":[]})");

    EXPECT_TRUE(plan->raw_text.starts_with("[\n  {\n    \"Plan\": {\n      \"Async Capable\": false,\n"))
        << plan->raw_text;
    // The 14 spaces place this member two levels below the root: the root's members are indented
    // by 6, and each level of children adds 4. No comma follows the number, since "Total Cost"
    // sorts last in that node.
    EXPECT_NE(plan->raw_text.find("\n              \"Total Cost\": 35.5\n"), std::string::npos) << plan->raw_text;
    // The server writes zero costs as 0.00, so finding that text would mean its output had been
    // passed on without being parsed.
    EXPECT_EQ(plan->raw_text.find("0.00"), std::string::npos) << plan->raw_text;
    EXPECT_TRUE(keys_sorted(nlohmann::ordered_json::parse(plan->raw_text))) << plan->raw_text;
}

// PostgreSQL's explain is planned in a read-only transaction, rolled back, and its session checked.
TEST_F(ExplainTest, EachKindSendsOnePlainExplainOfTheTextAsGiven) {
    // Blanks at both ends and a line break inside make trimming or reformatting visible, as the
    // statement is compared byte for byte after the EXPLAIN prefix.
    const std::string sql = "  SELECT id\n FROM t  ";
    // The expected list is the complete sequence in order. For PostgreSQL the session check comes
    // after ROLLBACK, so it sees what outlived the transaction; the CockroachDB driver sends its
    // EXPLAIN alone.
    const struct {
        const char *label;
        DatabaseDriver &driver;
        std::vector<std::string> sent;
    } cases[] = {
        {"PostgreSQL", *driver_, {"BEGIN READ ONLY", "EXPLAIN (FORMAT JSON) " + sql, "ROLLBACK", session_state_check}},
        {"CockroachDB", *cockroach_, {"EXPLAIN " + sql}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new trace for each case, made before the call, keeps the statements of one driver out
        // of the other's list.
        StatementTrace trace;
        const auto plan = explain(c.driver, sql);
        ASSERT_TRUE(plan.ok()) << plan.message();
        const auto statements = trace.statements();
        std::vector<std::string> sent;
        for (const auto &statement : statements) {
            sent.push_back(statement.sql);
            // The protocol matters for the EXPLAIN because it carries the caller's text: the
            // extended protocol accepts a single command per statement. The surrounding statements
            // are fixed, so their protocol is left open.
            if (!statement.sql.starts_with("EXPLAIN")) continue;
            EXPECT_EQ(statement.protocol, TracedProtocol::Extended);
            EXPECT_TRUE(statement.parameters.empty());
        }
        EXPECT_EQ(sent, c.sent);
    }
}

// Planning evaluates immutable functions, which may do anything: a sequence's next value, a
// setting for the session, an advisory lock. Explaining writes nothing and leaves nothing for a
// later query of the pool, also when the explain fails after the planner took a lock; psql reads
// the sequence and the locks.
TEST_F(ExplainTest, WhatPlanningRunsLeavesNothingOnThePool) {
    // The functions are declared IMMUTABLE and take no arguments, so the planner may run them to
    // replace the call by its value. Their effects differ in how they last: nextval is not undone
    // by a rollback, a setting made with `false` is meant for the session but is undone if its
    // transaction rolls back, and a session's advisory lock stays held even after ROLLBACK.
    prepare_script("CREATE SEQUENCE s; "
                   "CREATE FUNCTION next_folded() RETURNS bigint LANGUAGE sql IMMUTABLE AS 'SELECT nextval(''s'')'; "
                   "CREATE FUNCTION path_folded() RETURNS text LANGUAGE sql IMMUTABLE "
                   "AS $$SELECT set_config('search_path', 'nowhere', false)$$; "
                   "CREATE FUNCTION lock_folded() RETURNS bool LANGUAGE sql IMMUTABLE "
                   "AS 'SELECT pg_advisory_lock(4343) IS NOT NULL'");
    // A closed session's backend lets go of its locks as it exits, soon after the call answered.
    const auto lock_released = [&] {
        // The pauses add up to 200 times 25 ms, about five seconds, before giving up. The database
        // condition keeps out a lock with the same key taken in another database. The comparison
        // is with psql's whole output, line end included.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (testing::psql_in(server_, database_,
                                 "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4343 "
                                 "AND database = (SELECT oid FROM pg_database WHERE datname = current_database());") ==
                "0\n")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    };
    // This refusal comes from the read-only transaction, which PostgreSQL applies to nextval even
    // when the planner makes the call.
    const std::string refused = "error returned from database: cannot execute nextval() in a read-only transaction";
    const struct {
        const char *sql;
        std::string outcome;
    } cases[] = {
        {"SELECT next_folded()", refused},
        {"UPDATE t SET id = next_folded()", refused},
        {"DELETE FROM t WHERE id = next_folded()", refused},
        {"SELECT path_folded()", "explained"},
        {"SELECT lock_folded()", "explained"},
        {"SELECT lock_folded(), 1 / 0", "error returned from database: division by zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(failure(*driver_, c.sql), c.outcome);
        // A new sequence reads 1|f. The first nextval would leave 1|t, with the same last value,
        // so is_called is the part that tells whether the function got through.
        EXPECT_EQ(testing::psql_in(server_, database_, "SELECT last_value, is_called FROM s;"), "1|f\n");
        EXPECT_TRUE(lock_released()) << "a session holding the planner's lock stayed open";
        // Several queries in a row, since a pool may hold more than one session and a single query
        // could miss the one the explain used. The expected path is PostgreSQL's default;
        // "nowhere" would mean the planner's setting had survived.
        for (int later = 0; later < 10; ++later) {
            auto shown = execute("SELECT current_setting('search_path') AS path");
            ASSERT_TRUE(shown.ok()) << shown.message();
            EXPECT_EQ(shown->rows[0][0].text(), "\"$user\", public");
        }
    }
}

TEST_F(ExplainTest, CockroachPlanIsItsTextLinesUnderOneNode) {
    const std::string sql = "SELECT * FROM a JOIN b ON a.id = b.id WHERE a.id > 5";
    std::vector<std::string> lines;
    // The same EXPLAIN over the test's own connection gives the expected text, so no costs are
    // written down here. Both runs must see the same tables and statistics for the texts to match.
    auto expected = run(own_->query("EXPLAIN " + sql));
    ASSERT_TRUE(expected.ok()) << expected.message();
    for (int row = 0; row < expected->size(); ++row) lines.push_back(*expected->get<std::string>(row, "QUERY PLAN"));
    // With several lines the comparison also covers how they are joined; a plan of a single line
    // would match without any separator.
    ASSERT_GT(lines.size(), 3U);

    const auto plan = explain(*cockroach_, sql);
    ASSERT_TRUE(plan.ok()) << plan.message();
    // Lines are joined by a line feed, with none after the last, and their indentation is kept.
    EXPECT_EQ(plan->raw_text, fmt::format("{}", fmt::join(lines, "\n")));
    // The text is not taken apart: the one node has a fixed type, no children and defaults for the
    // rest.
    EXPECT_EQ(tree(plan->plan),
              R"({"node_type":"CockroachDB Plan","relation":null,"startup_cost":0.0,"total_cost":0.0,)"
              R"("actual_time_ms":null,"rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]})");
}

TEST_F(ExplainTest, AStatementAfterTheExplainedOneIsRefusedNotRun) {
    // Sent as a simple query, "EXPLAIN SELECT 1; DELETE FROM t" would explain the first statement
    // and run the second. With the extended protocol the server rejects the text while parsing it,
    // before either part is executed.
    for (DatabaseDriver *driver : {driver_.get(), cockroach_.get()}) {
        EXPECT_EQ(failure(*driver, "SELECT 1; DELETE FROM t"),
                  "error returned from database: cannot insert multiple commands into a prepared statement");
        // The error alone does not prove that nothing ran, so the row is counted after each
        // driver's attempt.
        EXPECT_EQ(rows_in_t(), "1");
    }
}

TEST_F(ExplainTest, FailuresAreTheServersWordsAndAMissingDatabaseComesFirst) {
    // An empty `database` means the test's own. In the last case two errors are possible for
    // CockroachDB, whose driver refuses a text starting with ANALYZE; the expected message shows
    // that the database is looked at first.
    const struct {
        const char *label;
        std::string database;
        std::string sql;
        std::string error;
    } cases[] = {
        {"empty text", "", "", "error returned from database: syntax error at end of input"},
        {"syntax error", "", "SELEC 1", "error returned from database: syntax error at or near \"SELEC\""},
        {"missing relation", "", "SELECT * FROM missing_table",
         "error returned from database: relation \"missing_table\" does not exist"},
        {"missing database before a refused text", database_ + "_missing", "ANALYZE DELETE FROM t",
         "error returned from database: database \"" + database_ + "_missing\" does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failure(*driver_, c.sql, c.database), c.error);
        // The remaining check is for the missing database, so cases that run in the test's own
        // database stop here and are not tried on the CockroachDB driver.
        if (c.database.empty()) continue;
        EXPECT_EQ(failure(*cockroach_, c.sql, c.database), c.error);
    }
}

// Each text makes "EXPLAIN <text>" an EXPLAIN ANALYZE that deletes the row on PostgreSQL, as the
// test's own connection shows inside a transaction it rolls back; the CockroachDB driver refuses
// every one of them without sending anything.
TEST_F(ExplainTest, CockroachRefusesTextsThatWouldMakeItExplainAnalyze) {
    const std::string refusal =
        "This text cannot be explained without running it: it begins with ANALYZE, ANALYSE, EXPLAIN or an "
        "option list in parentheses, which would make the server execute the statement. Explain the statement "
        "itself.";
    const struct {
        const char *label;
        const char *sql;
        bool deletes_on_postgres;  // "EXPLAIN " + sql runs there; else the server refuses it
    } cases[] = {
        {"plain", "ANALYZE DELETE FROM t", true},
        {"block comment, lower case", "/* c */ analyze delete from t", true},
        {"line comment, British spelling", "-- x\nANALYSE DELETE FROM t", true},
        {"option list", "(ANALYZE) DELETE FROM t", true},
        {"option list after blanks and a comment", " \t/* (x) */\n(analyze true, costs off) DELETE FROM t", true},
        {"nested block comments", "/* a /* b */ c */ ANALYZE DELETE FROM t", true},
        {"carriage return ends a line comment", "-- x\rANALYZE DELETE FROM t", true},
        {"several comments", "--\n/**/ -- y\n  /* z */AnAlYzE VERBOSE DELETE FROM t", true},
        {"an inner explain", "EXPLAIN ANALYZE DELETE FROM t", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The transaction lets the DELETE really run and still be undone, so every case starts
        // again with one row.
        prepare("BEGIN");
        const auto direct = run(own_->execute_discarding(std::string("EXPLAIN ") + c.sql));
        EXPECT_EQ(direct.ok(), c.deletes_on_postgres) << direct.message();
        // Counting makes sense after success alone: a failed statement leaves the transaction
        // aborted, and PostgreSQL then rejects further queries until the rollback. The 0 is
        // visible to this connection because the deletion is its own.
        if (direct.ok()) {
            EXPECT_EQ(value("SELECT count(*) FROM t"), "0");
        }
        // Needed on both paths: it restores the deleted row or ends the aborted transaction.
        // Without it the count after the driver's call would not be 1.
        prepare("ROLLBACK");

        // Started after the direct statements, so they are not in it and an empty trace speaks for
        // the driver's call alone.
        StatementTrace trace;
        EXPECT_EQ(failure(*cockroach_, c.sql), refusal);
        EXPECT_TRUE(trace.statements().empty());
        EXPECT_EQ(rows_in_t(), "1");
    }
}

TEST_F(ExplainTest, CockroachStillExplainsTextsThatOnlyMentionAnalyze) {
    // What counts is the first token after blanks and comments, not the word anywhere in the text:
    // here ANALYZE is a literal, part of an alias or inside a comment, and the parenthesis is a
    // quoted name. The last text is a DELETE, which may be explained as long as it is not run.
    const char *texts[] = {
        "SELECT 'ANALYZE' AS analyze_word FROM t",
        "/* analyze */ SELECT id FROM t",
        "-- (ANALYZE)\nSELECT id FROM t",
        "  select id AS \"(\" FROM t",
        "DELETE FROM t WHERE id IN (SELECT 1) -- analyze",
    };
    for (const char *sql : texts) {
        SCOPED_TRACE(sql);
        const auto plan = explain(*cockroach_, sql);
        ASSERT_TRUE(plan.ok()) << plan.message();
        // PostgreSQL names the table in lines such as "Seq Scan on t", so this shows that the plan
        // belongs to the statement given and that a leading comment did not swallow it.
        EXPECT_NE(plan->raw_text.find("on t"), std::string::npos) << plan->raw_text;
        // For the DELETE this is the real check: its plan came back and the row is still there.
        EXPECT_EQ(rows_in_t(), "1");
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
