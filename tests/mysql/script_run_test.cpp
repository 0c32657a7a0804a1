// Query console runs on MySQL-family servers: the decisions taken from the statement texts (a
// database switch, autocommit left off with changes), then whole runs against the real MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "db/cancel.hpp"
#include "db/mysql_common/script_run.hpp"
#include "db/mysql_common/session_check.hpp"
#include "mysql/script_fixture.hpp"
#include "util/query_result.hpp"

namespace morvex::db::mysql_common {
namespace {

// What a new pooled session sends first, and what follows every run the text shows no state in.
const std::string baseline_read = "SELECT " + session_variables_digest(ServerKind::MariaDb);
// A script with a USE also looks in the database it started in.
std::string session_check(const std::string &script, const std::string &started_in = {}) {
    // The expected text is built with the library's own functions, so the tests using it check
    // when the check is sent and which schemas it covers, not its wording. The script goes in as
    // one text, without being split into statements.
    auto calls = stored_code_calls({script});
    if (!started_in.empty()) calls.schemas_used.push_back(started_in);
    return session_check_statement(ServerKind::MariaDb, calls, Backslashes::escape);
}

using Script = std::vector<std::string>;
using testing::MySqlScriptTest;
using testing::Sent;

TEST(MySqlUseDetection, EverySpellingTheServerRunsAsASwitch) {
    struct Case {
        const char *statement;
        bool switches;
    };
    const Case cases[] = {
        {"USE shop", true},
        {"use shop", true},
        {"USE\tshop", true},
        {"USE\nshop", true},
        {"USE`shop`", true},
        {"  -- pick the schema\nUSE shop", true},
        {"# pick the schema\nUSE shop", true},
        {"/* plain comment */ USE shop", true},
        {"/*!USE shop*/", true},
        {"/*!50000 USE shop */", true},
        {"/*M!100401 USE shop */", true},
        {"USER()", false},
        {"SELECT 'USE shop'", false},
        {"SELECT 1 -- USE shop", false},
        {"`USE` shop", false},
        {"USES shop", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(switches_database(c.statement), c.switches) << c.statement;
    // One switch anywhere in the script is enough, here in the second of three statements. A USE
    // inside a string literal does not count.
    EXPECT_TRUE(has_use_statement({"SELECT 1", "use\tother", "SELECT 2"}));
    EXPECT_FALSE(has_use_statement({"SELECT 1", "SELECT 'USE x'"}));
}

TEST(MySqlAutocommitCheck, AutocommitOffThenAWriteWithoutCommit) {
    struct Case {
        const char *label;
        Script statements;
        bool left_uncommitted;
    };
    // True needs two things in this order: a SET that is read as turning the session's autocommit
    // off, then a write that no commit, full rollback, implicitly committing statement or SET back
    // to on has followed. A write before the SET does not count. Values that are expressions or
    // DEFAULT are not read and give false; for such a spelling the run relies on the transaction
    // status the server reports, as a case of TransactionsAndAutocommitLeftOpenAreRolledBack
    // shows.
    const Case cases[] = {
        {"off, insert", {"SET autocommit=0", "INSERT INTO t VALUES (1)"}, true},
        {"spaces round the equals sign", {"SET autocommit = 0", "UPDATE t SET a = 1"}, true},
        {"the := spelling", {"SET autocommit := 0", "DELETE FROM t"}, true},
        {":= without spaces", {"set AutoCommit:=off", "REPLACE INTO t VALUES (1)"}, true},
        {"session scope word", {"SET SESSION autocommit = OFF", "CALL p()"}, true},
        {"local scope word", {"SET LOCAL autocommit = false", "LOAD DATA INFILE 'x' INTO TABLE t"}, true},
        {"system variable prefix", {"SET @@autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"prefix with scope", {"SET @@SESSION.autocommit=0", "INSERT INTO t VALUES (1)"}, true},
        {"back-quoted name", {"SET `autocommit` = 0", "INSERT INTO t VALUES (1)"}, true},
        {"quoted value", {"SET autocommit = 'OFF'", "INSERT INTO t VALUES (1)"}, true},
        {"among other assignments", {"SET NAMES utf8mb4, autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"executable comment", {"/*!SET autocommit=0*/", "INSERT INTO t VALUES (1)"}, true},
        {"the last assignment counts", {"SET autocommit = 1, autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"rollback to a savepoint", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "ROLLBACK TO s"}, true},
        {"rollback work to a savepoint",
         {"SET autocommit=0", "INSERT INTO t VALUES (1)", "ROLLBACK WORK TO SAVEPOINT s"},
         true},
        {"temporary table commits nothing",
         {"SET autocommit=0", "INSERT INTO t VALUES (1)", "CREATE TEMPORARY TABLE x (a INT)"},
         true},
        {"ANALYZE runs the delete after it", {"SET autocommit=0", "ANALYZE DELETE FROM t"}, true},
        {"ANALYZE FORMAT=JSON runs the update after it",
         {"SET autocommit=0", "analyze format = json UPDATE t SET a = 1"},
         true},
        {"UNLOCK TABLES commits only locked tables", {"SET autocommit=0", "DELETE FROM t", "UNLOCK TABLES"}, true},
        {"ANALYZE of a select writes nothing", {"SET autocommit=0", "DELETE FROM t", "ANALYZE SELECT 1"}, true},

        {"committed", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "COMMIT"}, false},
        {"rolled back", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "rollback"}, false},
        {"implicit commit of DDL", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "CREATE TABLE u (a INT)"}, false},
        {"implicit commit of LOCK TABLES", {"SET autocommit=0", "DELETE FROM t", "LOCK TABLES t WRITE"}, false},
        {"implicit commit of GRANT", {"SET autocommit=0", "DELETE FROM t", "GRANT SELECT ON t TO u"}, false},
        {"implicit commit of REVOKE", {"SET autocommit=0", "DELETE FROM t", "REVOKE SELECT ON t FROM u"}, false},
        {"implicit commit of FLUSH", {"SET autocommit=0", "DELETE FROM t", "FLUSH TABLES"}, false},
        {"implicit commit of ANALYZE TABLE", {"SET autocommit=0", "DELETE FROM t", "ANALYZE TABLE t"}, false},
        {"implicit commit of ANALYZE LOCAL TABLE",
         {"SET autocommit=0", "DELETE FROM t", "analyze local table t"},
         false},
        {"implicit commit of table maintenance",
         {"SET autocommit=0", "DELETE FROM t", "OPTIMIZE TABLE t", "INSERT INTO t VALUES (1)", "REPAIR TABLE t",
          "UPDATE t SET a = 2", "CHECK TABLE t"},
         false},
        {"turned on again", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "SET autocommit=1"}, false},
        {"turned on with ON", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "SET @@autocommit = on"}, false},
        {"off but only reads", {"SET autocommit=0", "SELECT * FROM t"}, false},
        {"write before turning off", {"INSERT INTO t VALUES (1)", "SET autocommit=0"}, false},
        {"no SET at all", {"INSERT INTO t VALUES (1)"}, false},
        {"global scope leaves the session", {"SET GLOBAL autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"global prefix", {"SET @@global.autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"scope word holds for later assignments",
         {"SET GLOBAL max_connections = 10, autocommit = 0", "INSERT INTO t VALUES (1)"},
         false},
        {"user variable of a similar name", {"SET @my_autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"user variable named autocommit", {"SET @autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"text that only mentions it", {"SET @note = 'autocommit=0'", "INSERT INTO t VALUES (1)"}, false},
        {"an expression is not read", {"SET autocommit = 0 + 1", "INSERT INTO t VALUES (1)"}, false},
        {"DEFAULT is not read", {"SET autocommit = DEFAULT", "INSERT INTO t VALUES (1)"}, false},
        {"a longer first word", {"SET autocommit=0", "INSERTS"}, false},
        {"other variable", {"SET autocommit_x = 0", "INSERT INTO t VALUES (1)"}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(autocommit_left_uncommitted(c.statements), c.left_uncommitted) << c.label;
}

TEST(MySqlWriteStatements, OnlyWritesAfterTheLastCommitCount) {
    struct Case {
        const char *label;
        std::vector<std::string> statements;
        bool writes;
    };
    // Here a write counts without any SET autocommit; only its place relative to the last commit
    // or rollback matters. COMMIT, UPDATE, SELECT gives true because the UPDATE comes after the
    // COMMIT, while INSERT, COMMIT, SELECT gives false. A rollback to a savepoint and DDL on a
    // temporary table end no transaction, so the write before them still counts.
    const Case cases[] = {
        {"a write", {"BEGIN", "INSERT INTO t VALUES (1)"}, true},
        {"a write after a commit", {"COMMIT", "UPDATE t SET a = 1", "SELECT 1"}, true},
        {"rollback to a savepoint keeps it", {"DELETE FROM t", "ROLLBACK TO s"}, true},
        {"a temporary table commits nothing", {"DELETE FROM t", "DROP TEMPORARY TABLE x"}, true},
        {"committed", {"INSERT INTO t VALUES (1)", "COMMIT", "SELECT 1"}, false},
        {"rolled back", {"INSERT INTO t VALUES (1)", "ROLLBACK WORK"}, false},
        {"committed by LOCK TABLES", {"INSERT INTO t VALUES (1)", "LOCK TABLES t READ"}, false},
        {"only reads", {"SELECT 1", "ANALYZE SELECT 1"}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(writes_since_last_commit(c.statements), c.writes) << c.label;
}

TEST(MySqlWriteStatements, ByTheFirstWordTheServerReads) {
    // CALL counts as a write because its text does not show what the procedure does. ANALYZE is
    // judged by the statement it runs, with or without a FORMAT option in between, and comments in
    // front are skipped unless the server executes them.
    for (const char *statement :
         {"INSERT INTO t VALUES (1)", "update t set a = 1", "DELETE FROM t", "REPLACE t VALUES (1)", "CALL p()",
          "LOAD DATA INFILE 'x' INTO TABLE t", "/*!INSERT INTO t VALUES (1)*/", "-- note\nINSERT INTO t VALUES (1)",
          "ANALYZE DELETE FROM t", "ANALYZE FORMAT=JSON UPDATE t SET a = 1"})
        EXPECT_TRUE(writes_since_last_commit({statement})) << statement;
    // The word INSERT in a literal, in a plain comment or as the start of a longer word is no
    // write. The empty text must be handled as well and gives false.
    for (const char *statement : {"SELECT 'INSERT'", "SHOW TABLES", "WITH x AS (SELECT 1) SELECT * FROM x",
                                  "/* INSERT */ SELECT 1", "INSERTS", "", "ANALYZE SELECT 1", "ANALYZE TABLE t"})
        EXPECT_FALSE(writes_since_last_commit({statement})) << statement;
}

// Compared word for word, and pasted unescaped into the expected JSON texts below, so it must not
// contain a character that JSON escapes, such as a double quote or a backslash.
constexpr const char *session_notice =
    "This script changed session state (SET, temporary tables, ...). That only applied to this run: the "
    "connection was closed afterwards so it doesn't affect later queries.";

// Gives each test a table t with the rows (1, 'a') and (2, 'b'). The table is InnoDB because the
// rollback tests need an engine with transactions; otherwise an undone insert would remain
// visible.
class MySqlScriptRunTest : public MySqlScriptTest {
protected:
    void SetUp() override {
        MySqlScriptTest::SetUp();
        // When the base set-up skipped or failed, there may be no server connection or database,
        // so nothing further may be prepared.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
        prepare("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    }

    // The ids in t as one text, "1,2" at the start of a test. They are read outside the login's
    // sessions, so only committed changes appear, which makes this a check on whether a run
    // committed or rolled back.
    std::string ids() { return value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"); }

    // The statements the run's session received, without the session ids.
    static std::vector<std::string> statements(const std::vector<Sent> &sent) {
        // Session ids vary from run to run; without them the received statements can be compared
        // with fixed lists.
        std::vector<std::string> texts;
        for (const auto &one : sent) texts.push_back(one.statement);
        return texts;
    }
};

TEST_F(MySqlScriptRunTest, ScriptsOfOnlyCommentsAreEmptyAndTakeNoConnection) {
    // An empty log also rules out a newly opened session, since that one would have sent
    // baseline_read first. The semicolon after the comment does not make a statement of it.
    const auto sent = sent_during([&] {
        EXPECT_EQ(answer("-- nothing\n/* at all */ ;"), "error: Query is empty");
        EXPECT_EQ(answer_text(execute_cancellable("  # still nothing")), "error: Query is empty");
    });
    EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
}

TEST_F(MySqlScriptRunTest, WhatARunSendsAroundItsStatements) {
    // The second database has to exist before the cases run, because two of them name it in a USE
    // and another requests it as the run's database.
    prepare("CREATE DATABASE " + quote_mysql_ident(database_ + "_o"));
    const std::string here = quote_mysql_ident(database_);
    const std::string other = quote_mysql_ident(database_ + "_o");
    struct Case {
        const char *label;
        std::string database;
        bool cancellable;
        std::string sql;
        std::vector<std::string> sent;
        std::string answer_start;
    };
    // The lists give exact order. A cancellable run first asks for its connection id, which a KILL
    // needs. SELECT DATABASE() is sent when a database is requested or the script has a USE, so
    // the run knows whether to switch and where to return; a blank name counts as no request. The
    // USE back comes last, after the session check. In the final case the names are compared with
    // case, so a USE is sent; it fails, and neither the script nor the check follows.
    const std::vector<Case> cases = {
        {"the session's own database",
         database_,
         false,
         "SELECT 1",
         {"SELECT DATABASE()", "SELECT 1", session_check("SELECT 1")},
         "{"},
        {"cancellable",
         database_,
         true,
         "SELECT 1",
         {"SELECT CONNECTION_ID()", "SELECT DATABASE()", "SELECT 1", session_check("SELECT 1")},
         "{"},
        {"no database requested", " \t", false, "SELECT 1", {"SELECT 1", session_check("SELECT 1")}, "{"},
        {"another database",
         database_ + "_o",
         false,
         "SELECT 1",
         {"SELECT DATABASE()", "USE " + other, "SELECT 1", session_check("SELECT 1"), "USE " + here},
         "{"},
        {"the script's own USE",
         database_,
         false,
         "USE " + other + ";\nSELECT 1",
         {"SELECT DATABASE()", "USE " + other, "SELECT 1", session_check("USE " + other + ";\nSELECT 1", database_),
          "USE " + here},
         "{"},
        {"USE after a tab",
         "",
         false,
         "USE\t" + other,
         {"SELECT DATABASE()", "USE\t" + other, session_check("USE\t" + other, database_), "USE " + here},
         "{"},
        {"a name differing in case only",
         "T" + database_.substr(1),
         false,
         "SELECT 1",
         {"SELECT DATABASE()", "USE " + quote_mysql_ident("T" + database_.substr(1))},
         "error: error returned from database: 1049 (42000): Unknown database 'T"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string outcome;
        // The cases run one after another on the same driver, so each starts from the session its
        // predecessor put back. The driver is called directly because the fixture's execute
        // functions pass database_ and could not request another one.
        const auto sent = sent_during([&] {
            outcome = answer_text(c.cancellable ? run(driver_->execute_query_cancellable(c.database, c.sql, {}))
                                                : run(driver_->execute_query(c.database, c.sql)));
        });
        // Only the start is compared: "{" accepts a successful answer, while a failure would begin
        // with "error: ". The error case stops after the 'T because the rest of the name varies.
        EXPECT_TRUE(outcome.starts_with(c.answer_start)) << outcome;
        EXPECT_EQ(statements(sent), c.sent);
        // Looks at the sessions themselves rather than at the USE that was sent. Sessions without
        // any database are left out of the count, as a NULL one is not a wrong one.
        EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + login_ +
                        "' AND DB IS NOT NULL AND DB <> '" + database_ + "'"),
                  "0")
            << "every pooled session is back in its own database";
    }
}

// Sessions opened without a default database cannot be put back once a run switched them.
TEST_F(MySqlScriptRunTest, ASwitchedSessionWithoutADefaultDatabaseIsClosed) {
    // Replaces the fixture's driver, whose sessions start in database_, by one whose sessions
    // start in no database. No USE statement can bring a session back to that state.
    driver_ = login_driver("");
    // The first pass switches because the run requests a database, the second because the script
    // itself has a USE. Both have to end with the session closed.
    for (const std::string &database : {database_, std::string()}) {
        const std::string sql = database.empty() ? "USE " + quote_mysql_ident(database_) + "; SELECT 1" : "SELECT 1";
        // The ASSERT leaves only the lambda, so the statements sent up to then are still collected
        // and checked below.
        const auto sent = sent_during([&] {
            auto result = run(driver_->execute_query(database, sql));
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_TRUE(result->notices.empty()) << "closing for the switch is no session state of the script's";
        });
        // front() and at() below need at least one entry.
        ASSERT_FALSE(sent.empty());
        // The second run's session was opened for it, once the first one was closed.
        const auto texts = statements(sent);
        if (database.empty()) {
            EXPECT_EQ(texts.front(), baseline_read);
        }
        // The first pass uses a session opened before the log was measured, so SELECT DATABASE()
        // is its first entry. The second pass has to open a new session, which puts baseline_read
        // at 0 and moves SELECT DATABASE() to 1.
        EXPECT_EQ(texts.at(database.empty() ? 1 : 0), "SELECT DATABASE()");
        EXPECT_TRUE(session_gone(sent.front().session)) << database;
    }
    // The second pass closed its session too, so this run starts with baseline_read again. Without
    // a requested database and without a USE, SELECT DATABASE() is not sent.
    const auto plain = sent_during([&] { EXPECT_TRUE(run(driver_->execute_query("", "SELECT 1")).ok()); });
    EXPECT_EQ(statements(plain), (std::vector<std::string>{baseline_read, "SELECT 1", session_check("SELECT 1")}));
}

TEST_F(MySqlScriptRunTest, ResultsOfTheLastStatement) {
    // Sets every name to itself, so no value changes although the UPDATE matches all rows of t.
    // The expected count further down is therefore one of matched rows, not of altered ones.
    prepare("CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS a; UPDATE t SET name = name; SELECT id, name FROM t "
            "ORDER BY id; END");
    struct Case {
        const char *label;
        std::string sql;
        std::string answer;
    };
    // The order matters, as the cases share t. The first adds row 3 and renames row 1, the insert
    // case adds 4 and 5, and so the call finds five rows and reports 5. The first case also shows
    // that the counts of earlier statements are not carried along: it wrote two rows, but the
    // final select answers rows_affected 0.
    const Case cases[] = {
        {"only the last result",
         "INSERT INTO t VALUES (3, 'c'); UPDATE t SET name = 'z' WHERE id = 1;\n"
         "select id, name from t order by id",
         R"({"columns":["id","name"],"rows":[[1,"z"],[2,"b"],[3,"c"]],"rows_affected":0,"execution_time_ms":0,)"
         R"("is_select":true})"},
        {"a select behind a comment", "-- which rows\nSELECT name FROM t WHERE id = 2",
         R"({"columns":["name"],"rows":[["b"]],"rows_affected":0,"execution_time_ms":0,"is_select":true})"},
        {"an empty select keeps its columns", "SELECT id, name AS label FROM t WHERE id < 0",
         R"({"columns":["id","label"],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":true})"},
        {"an insert of two rows", "INSERT INTO t VALUES (4, 'd'), (5, 'e')",
         R"({"columns":[],"rows":[],"rows_affected":2,"execution_time_ms":0,"is_select":false})"},
        // The end markers' counts are summed: the call's own carries the rows its UPDATE matched.
        {"a call with two result sets", "CALL two_sets()",
         R"({"columns":["id","name"],"rows":[[1,"z"],[2,"b"],[3,"c"],[4,"d"],[5,"e"]],"rows_affected":5,)"
         R"("execution_time_ms":0,"is_select":true,)"
         R"("notices":["The query returned 2 result sets; showing the last one."]})"},
        {"a failing first statement stops the script", "SELECT * FROM missing; INSERT INTO t VALUES (9, 'z')",
         "error: error returned from database: 1146 (42S02): Table '" + database_ + ".missing' doesn't exist"},
    };
    for (const auto &c : cases) EXPECT_EQ(answer(c.sql), c.answer) << c.label;
    // Row 9 is absent because the script stops at its first error. The rows of the earlier
    // successful cases remain.
    EXPECT_EQ(ids(), "1,2,3,4,5") << "the statement after the failing one never ran";
}

// rows_affected is the server's count of rows written, also for a write that returns its rows (the
// mariadb client sees what is left); only rows or their description make a result a select, and a
// select writes nothing.
TEST_F(MySqlScriptRunTest, RowsAffectedAreTheRowsWrittenAndOnlyRowsMakeASelect) {
    struct Case {
        const char *sql;
        std::string answer;
        const char *left;
    };
    // The cases build on each other: the insert makes ids 1 to 5, the first DELETE removes 4 and
    // 5, and the same DELETE then finds nothing. That second one still counts as a select, because
    // the server describes the id column even without rows. SELECT ... INTO returns neither rows
    // nor columns, so it is no select, and its user variable brings the session notice. FOR UPDATE
    // locks its row but writes nothing, hence 0.
    const Case cases[] = {
        {"INSERT INTO t VALUES (3, 'c'), (4, 'd'), (5, 'e') RETURNING id",
         R"({"columns":["id"],"rows":[[3],[4],[5]],"rows_affected":3,"execution_time_ms":0,"is_select":true})",
         "1,2,3,4,5"},
        {"DELETE FROM t WHERE id > 3 RETURNING id, name",
         R"({"columns":["id","name"],"rows":[[4,"d"],[5,"e"]],"rows_affected":2,"execution_time_ms":0,)"
         R"("is_select":true})",
         "1,2,3"},
        {"DELETE FROM t WHERE id > 3 RETURNING id",
         R"({"columns":["id"],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":true})", "1,2,3"},
        {"UPDATE t SET name = 'z' WHERE id < 3",
         R"({"columns":[],"rows":[],"rows_affected":2,"execution_time_ms":0,"is_select":false})", "1,2,3"},
        {"SELECT id INTO @first FROM t ORDER BY id LIMIT 1",
         R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":false,"notices":[")" +
             std::string(session_notice) + R"("]})",
         "1,2,3"},
        {"DO 1", R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":false})", "1,2,3"},
        {"SELECT id FROM t WHERE id = 1 FOR UPDATE",
         R"({"columns":["id"],"rows":[[1]],"rows_affected":0,"execution_time_ms":0,"is_select":true})", "1,2,3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(answer(c.sql), c.answer) << c.sql;
        // The command-line client ends its output with a line break, so one is added to the
        // expected ids.
        EXPECT_EQ(mariadb("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), std::string(c.left) + "\n") << c.sql;
    }
}

TEST_F(MySqlScriptRunTest, EachKindRunsScriptsThroughItsDriver) {
    // The three kinds query the same database in turn. The scripts only read, so t keeps its two
    // rows and each kind must give the same answers.
    for (const auto kind : {records::DbType::MySql, records::DbType::MariaDb, records::DbType::TiDb}) {
        SCOPED_TRACE(records::wire_text(kind));
        auto kind_driver = driver(kind);
        EXPECT_EQ(answer_text(run(kind_driver->execute_query(database_, "SELECT name FROM t WHERE id = 1; "))),
                  R"({"columns":["name"],"rows":[["a"]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
        // A trailing comment after the last semicolon is no statement of its own.
        EXPECT_EQ(answer_text(run(kind_driver->execute_query_cancellable(
                      database_, "SELECT name FROM t WHERE id = 2; -- the second row", {}))),
                  R"({"columns":["name"],"rows":[["b"]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
    }
}

TEST_F(MySqlScriptRunTest, FiftyThousandRowsAreKeptAndTheTotalIsExact) {
    // The sequence table holds the numbers 1 to N, so a row's value is its position. That lets a
    // single value show which rows were kept. The text is completed at run time, which is why
    // fmt::runtime wraps it below.
    const char *numbers = "SELECT seq AS i FROM seq_1_to_{}";  // MariaDB's sequence tables
    // One row above the limit of 50,000. The last row kept must hold 50,000, so it is the first
    // rows that are kept, while total_rows still counts the one that was dropped.
    auto capped = execute(fmt::format(fmt::runtime(numbers), 50'001));
    ASSERT_TRUE(capped.ok()) << capped.error().message;
    ASSERT_EQ(capped->rows.size(), 50'000u);
    EXPECT_EQ(records::json_of(capped->rows[49'999]), std::vector<nlohmann::json>{50'000});
    EXPECT_EQ(capped->total_rows, 50'001u);
    EXPECT_EQ(capped->notices, std::vector<std::string>{util::row_cap_notice(50'000, 50'001)});

    // Exactly at the limit nothing was dropped, so neither a total nor a notice may appear. An
    // off-by-one in the comparison would show here.
    auto whole = execute(fmt::format(fmt::runtime(numbers), 50'000));
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->rows.size(), 50'000u);
    EXPECT_FALSE(whole->total_rows.has_value());
    EXPECT_TRUE(whole->notices.empty());
}

TEST_F(MySqlScriptRunTest, TransactionsAndAutocommitLeftOpenAreRolledBack) {
    constexpr const char *left_open =
        "error: The script left a transaction open; it was rolled back. Include COMMIT (or ROLLBACK) in the same run.";
    constexpr const char *autocommit_left =
        "error: The script turned autocommit off and left its changes uncommitted; they were rolled back. Include "
        "COMMIT in the same run.";
    // The answer of a closing SELECT COUNT(*) AS n after a SET.
    const auto counted_with_notice = [](int n) {
        // The count goes in as a JSON number and session_notice as the only notice, so the text
        // also fails when a second notice is added.
        return R"({"columns":["n"],"rows":[[)" + std::to_string(n) +
               R"(]],"rows_affected":0,"execution_time_ms":0,"is_select":true,"notices":[")" +
               std::string(session_notice) + R"("]})";
    };
    // rolls_back says whether the log must show a ROLLBACK from the run, and session_closed
    // whether the session must be gone afterwards. The two are independent: a plain open
    // transaction is rolled back and its session kept, while a SET closes the session even where
    // nothing had to be rolled back.
    struct Case {
        const char *label;
        std::string sql;
        std::string answer;
        std::string ids_after;
        bool rolls_back;
        bool session_closed;
    };
    // ids_after follows from case to case: row 3 is committed by the second, row 4 by the fourth,
    // row 5 by the ninth, and the last removes 5 again. A ROLLBACK alone does not make an error of
    // the answer: where only reads came after the last commit, the result is kept with its notice.
    // When the text shows autocommit off with an uncommitted write, the message names autocommit;
    // otherwise an open transaction with a write gets the general one.
    const Case cases[] = {
        {"begun and not ended", "START TRANSACTION; INSERT INTO t VALUES (3, 'c')", left_open, "1,2", true, false},
        {"committed, then a failure", "BEGIN; INSERT INTO t VALUES (3, 'c'); COMMIT; SELECT * FROM missing",
         "error: error returned from database: 1146 (42S02): Table '" + database_ + ".missing' doesn't exist", "1,2,3",
         true, false},
        {"autocommit off, a write", "SET autocommit = 0; INSERT INTO t VALUES (4, 'd')", autocommit_left, "1,2,3", true,
         true},
        {"autocommit off, a write, COMMIT", "SET autocommit := 0; INSERT INTO t VALUES (4, 'd'); COMMIT",
         R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":false,"notices":[")" +
             std::string(session_notice) + R"("]})",
         "1,2,3,4", false, true},
        {"autocommit off and on again", "SET autocommit = 0; SET autocommit = 1",
         R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":false,"notices":[")" +
             std::string(session_notice) + R"("]})",
         "1,2,3,4", false, true},
        // The server reports a transaction after any read of a table while autocommit is off.
        {"autocommit off, only reads", "SET autocommit = 0; SELECT COUNT(*) AS n FROM t", counted_with_notice(4),
         "1,2,3,4", true, true},
        // A spelling the text check does not read: the server's transaction status catches the write.
        {"autocommit off by an expression", "SET autocommit = 1 - 1; INSERT INTO t VALUES (5, 'e')", left_open,
         "1,2,3,4", true, true},
        // ANALYZE DELETE runs the delete and answers its plan, not an affected-row count.
        {"autocommit off, ANALYZE DELETE", "SET autocommit = 0; ANALYZE DELETE FROM t WHERE id = 4", autocommit_left,
         "1,2,3,4", true, true},
        // The read after the COMMIT opens a transaction of its own, which holds no change.
        {"autocommit off, a write, COMMIT, a read",
         "SET autocommit = 0; INSERT INTO t VALUES (5, 'e'); COMMIT; SELECT COUNT(*) AS n FROM t",
         counted_with_notice(5), "1,2,3,4,5", true, true},
        {"begun, written, committed, read",
         "BEGIN; DELETE FROM t WHERE id = 5; COMMIT; SET autocommit = 0; SELECT COUNT(*) AS n FROM t",
         counted_with_notice(4), "1,2,3,4", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Asked again for each case, because the case before may have closed its session and the
        // next run would then be served by another.
        const std::uint64_t session = next_session();
        std::string outcome;
        const auto sent = statements(sent_during([&] { outcome = answer(c.sql); }));
        EXPECT_EQ(outcome, c.answer);
        EXPECT_EQ(ids(), c.ids_after);
        // Compares whole statements, so a ROLLBACK is counted only when it was sent on its own.
        // Exactly one is expected, so a second, needless one would fail as well.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "ROLLBACK"), c.rolls_back ? 1 : 0);
        // Where the session must survive, session_gone has to use up its 400 polls of 5 ms before
        // it returns false, so each of the two such cases takes at least two seconds.
        EXPECT_EQ(session_gone(session), c.session_closed);
    }
}

TEST_F(MySqlScriptRunTest, SessionStateIsNoticedAndItsSessionClosed) {
    // The id has to be fetched before the script runs; afterwards the session it belongs to no
    // longer exists.
    const std::uint64_t session = next_session();
    EXPECT_EQ(answer("SET @x = 41; SELECT @x + 1 AS answer"),
              R"({"columns":["answer"],"rows":[[42]],"rows_affected":0,"execution_time_ms":0,"is_select":true,)"
              R"("notices":[")" +
                  std::string(session_notice) + R"("]})");
    EXPECT_TRUE(session_gone(session));
    // A user variable lives as long as its session, so the NULL shows that the later query did not
    // get the session in which @x was 41.
    EXPECT_EQ(answer("SELECT @x AS x"),
              R"({"columns":["x"],"rows":[[null]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

// Needs two threads: the run blocks in one of them, while the test thread watches the server's
// process list and cancels. The helpers then tell from the server's log and process list what the
// cancel did.
class MySqlScriptCancelTest : public MySqlScriptTest {
protected:
    // Starts `sql` as a cancellable run, waits until the server runs it (`running` as the server shows
    // it), then cancels it; the run's answer, the time from the cancel to the answer and the session.
    struct Cancelled {
        std::string answer;
        std::chrono::steady_clock::duration took;
        std::uint64_t session = 0;
    };
    Cancelled cancel_while_running(const std::string &sql, const std::string &running) {
        // The run gets a copy of this token and is still stopped by cancel() on the original,
        // because copies share their state.
        runtime::CancellationToken token;
        // std::launch::async is required: a deferred start would begin only at get(), after
        // await_running had waited in vain. The lambda refers to locals of this function, so the
        // function must not return before the run has ended, which get() below ensures.
        auto run_ = std::async(std::launch::async, [&] { return answer_text(execute_cancellable(sql, token)); });
        Cancelled cancelled;
        // The cancel must wait until the server shows the statement. Cancelled earlier, the run
        // might end before it sent anything, and the test would not exercise the kill. If the
        // statement never appears, the wait records a failure after 2000 polls and the session
        // stays 0.
        cancelled.session = await_running(running);
        // Taken before cancel(), so that time spent inside that call counts towards the measured
        // delay.
        const auto cancelled_at = std::chrono::steady_clock::now();
        token.cancel();
        cancelled.answer = run_.get();
        cancelled.took = std::chrono::steady_clock::now() - cancelled_at;
        return cancelled;
    }

    // How often the login sent `kill` ("KILL QUERY" or "KILL CONNECTION") for `session`.
    long kills_of(std::uint64_t session, const char *kill = "KILL QUERY") {
        // The driver sends its kills over sessions of the same login, so they appear in the
        // login's log beside the statements of the runs.
        const auto all = sent();
        const std::string statement = fmt::format("{} {}", kill, session);
        return std::count_if(all.begin(), all.end(), [&](const Sent &one) { return one.statement == statement; });
    }

    // How many sessions of the login run `statement` (written without quotes or backslashes) now, as
    // the mariadb client sees it.
    std::string sessions_running(const std::string &statement) {
        // The statement is pasted between single quotes into the SQL text, so a quote or a
        // backslash in it would change the query instead of being looked for.
        EXPECT_EQ(statement.find_first_of("'\\"), std::string::npos);
        return mariadb(
            fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '{}' AND INFO = '{}'", login_,
                        statement));
    }
};

TEST_F(MySqlScriptCancelTest, ACancelledSleepAnswersAtOnceAndThePoolServesTheNextQuery) {
    // The script is a single statement, so the text to run and the text the process list shows are
    // the same.
    const auto cancelled = cancel_while_running("SELECT SLEEP(30)", "SELECT SLEEP(30)");
    EXPECT_EQ(cancelled.answer, "error: Query cancelled");
    // Far below the sleep, so the answer did not wait for it; loose enough for a loaded machine
    // under the thread sanitizer.
    EXPECT_LT(cancelled.took, std::chrono::seconds(10));
    // A round waits a second for the statement to end before it asks again: on a loaded machine the
    // client can take longer than that to hear of the first kill, so a second one is no fault.
    const long kills = kills_of(cancelled.session);
    EXPECT_GE(kills, 1);
    // The upper bound is the default number of rounds from the library, so it follows when that
    // default changes.
    EXPECT_LE(kills, CancelRounds{}.attempts);
    EXPECT_TRUE(session_gone(cancelled.session)) << "a cancelled run's session is closed";
    EXPECT_EQ(answer("SELECT 1 AS one"),
              R"({"columns":["one"],"rows":[[1]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

TEST_F(MySqlScriptCancelTest, AStatementThatIgnoresTheKillIsEndedWithItsSessionBeforeTheAnswer) {
    // The handler swallows the interruption, so the loop goes on after every KILL QUERY; the row it
    // inserted first waits in its transaction.
    prepare("CREATE TABLE marks (n INT)");
    // Each KILL QUERY interrupts one SLEEP, and the handler only adds 1 to n. The loop would need
    // a million of them to reach its COMMIT, so only the end of the session stops it. SQL SECURITY
    // INVOKER keeps the call under the login's name, by which await_running looks for it.
    prepare("CREATE PROCEDURE stubborn() SQL SECURITY INVOKER BEGIN DECLARE n INT DEFAULT 0; "
            "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET n = n + 1; START TRANSACTION; INSERT INTO marks VALUES (1); "
            "WHILE n < 1000000 DO SELECT SLEEP(0.05) INTO @ignored; END WHILE; COMMIT; END");
    // While a procedure runs, the process list shows its inner statement and not the CALL, so that
    // is the text to wait for.
    const auto cancelled = cancel_while_running("CALL stubborn()", "SELECT SLEEP(0.05) INTO @ignored");
    EXPECT_EQ(cancelled.answer, "error: Query cancelled");
    // Counts once, without the waiting that session_gone does: the session must already have ended
    // when the answer arrives.
    EXPECT_EQ(
        value(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {}", cancelled.session)), "0")
        << "the answer came while the session still ran";
    // The inserted row was never committed, so the server undid it when the session ended. A
    // remaining row would mean that the procedure had reached its COMMIT.
    EXPECT_EQ(mariadb("SELECT COUNT(*) FROM marks"), "0\n");
    // One KILL QUERY a round, three rounds; a round whose own session opens after the round's
    // deadline (a busy machine) sends its kill later, in the background, or after the session's end.
    const long kills = kills_of(cancelled.session);
    EXPECT_GE(kills, 1);
    EXPECT_LE(kills, 3);
    EXPECT_EQ(kills_of(cancelled.session, "KILL CONNECTION"), 1);
    // Reads the whole log rather than a part of it, so the list starts with the baseline_read from
    // the opening of the session.
    const auto on_run_session = [&] {
        std::vector<std::string> texts;
        for (const auto &one : sent())
            if (one.session == cancelled.session) texts.push_back(one.statement);
        return texts;
    };
    // The list ends at the CALL: no session check, no ROLLBACK and no USE may follow on this
    // session.
    EXPECT_EQ(on_run_session(), (std::vector<std::string>{baseline_read, "SELECT CONNECTION_ID()", "SELECT DATABASE()",
                                                          "CALL stubborn()"}))
        << "nothing more is sent on a killed session";
    EXPECT_EQ(answer("SELECT 2 AS two"),
              R"({"columns":["two"],"rows":[[2]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

// With every session of the pool busy, the kill goes over a session of its own: the update that
// sleeps is stopped at once, before the answer, and the mariadb client finds nothing of it committed.
TEST_F(MySqlScriptCancelTest, ACancelWhileEveryOtherSessionIsBusyStillStopsTheStatement) {
    prepare("CREATE TABLE counter (id INT PRIMARY KEY, n INT)");
    prepare("INSERT INTO counter VALUES (1, 0)");
    // Three long sleeps and the update below make four sessions in use at once. Each run has its
    // own thread, because answer() returns only when its statement has ended.
    std::vector<std::future<std::string>> busy;
    for (int i = 0; i < 3; ++i)
        busy.push_back(std::async(std::launch::async, [&] { return answer("SELECT SLEEP(30) AS slept"); }));
    // Waits until the server shows all three sleeps at the same time. Without it the update could
    // start while a session is still free, and the kill would not need one of its own.
    await_running("SELECT SLEEP(30) AS slept", 3);
    // The server sleeps on row 1 before it decides whether to update it, which leaves time for the
    // cancel. An interrupted SLEEP returns 1 or raises an error, so the condition cannot come true
    // after a kill and n must stay 0.
    const std::string update = "UPDATE counter SET n = n + 1 WHERE id = 1 AND SLEEP(30) = 0";
    const auto cancelled = cancel_while_running(update, update);
    EXPECT_EQ(cancelled.answer, "error: Query cancelled");
    EXPECT_EQ(sessions_running(update), "0\n") << "the answer came while the statement still ran";
    EXPECT_EQ(mariadb("SELECT n FROM counter WHERE id = 1"), "0\n");
    EXPECT_EQ(kills_of(cancelled.session), 1);

    // Has to come before the get() calls, which would otherwise wait for the rest of the 30
    // seconds. The runs end with an error because their sessions are taken away.
    kill_login_sessions();
    for (auto &one : busy) EXPECT_TRUE(one.get().starts_with("error: ")) << "their sessions were killed";
    // The sessions are gone, but the driver is still usable: it has to open a new one for this
    // query.
    EXPECT_EQ(answer("SELECT 3 AS three"),
              R"({"columns":["three"],"rows":[[3]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

// MariaDB answers a killed DO SLEEP with OK and a killed SELECT SLEEP with an error: a statement that
// only reads is answered "Query cancelled" either way, every time, while what ran before it in the
// script stays committed. A statement that writes and completes despite the kill keeps its answer:
// the mariadb client finds its change.
TEST_F(MySqlScriptCancelTest, AKilledReadIsCancelledWhateverTheServerAnsweredAndACompletedWriteIsNot) {
    prepare("CREATE TABLE counter (id INT PRIMARY KEY, n INT)");
    prepare("INSERT INTO counter VALUES (1, 0)");
    // The handler swallows the interruption of the SLEEP, so the procedure goes on to its UPDATE
    // and completes. As above, SQL SECURITY INVOKER keeps the call under the login's name, so that
    // it can be found while it sleeps.
    prepare("CREATE PROCEDURE bump_anyway() SQL SECURITY INVOKER BEGIN "
            "DECLARE slept INT; DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END; SELECT SLEEP(20) INTO slept; "
            "UPDATE counter SET n = n + 10 WHERE id = 1; END");
    // n carries over from case to case: it stays 0 through the pure reads, becomes 1 by the update
    // that ran before the cancelled DO, and 11 when the procedure adds its 10. The column running
    // differs from sql where the server shows only a part, namely the current statement of a
    // script or the inner statement of a call. The call answers one affected row and no error,
    // since its change is in the table.
    const struct {
        const char *sql;
        const char *running;
        std::string answer;
        const char *n;
    } cases[] = {
        {"DO SLEEP(20)", "DO SLEEP(20)", "error: Query cancelled", "0"},
        {"DO SLEEP(20)", "DO SLEEP(20)", "error: Query cancelled", "0"},
        {"DO SLEEP(20)", "DO SLEEP(20)", "error: Query cancelled", "0"},
        {"SELECT SLEEP(20)", "SELECT SLEEP(20)", "error: Query cancelled", "0"},
        {"UPDATE counter SET n = n + 1 WHERE id = 1; DO SLEEP(20)", "DO SLEEP(20)", "error: Query cancelled", "1"},
        {"CALL bump_anyway()", "SELECT SLEEP(20) INTO slept",
         R"({"columns":[],"rows":[],"rows_affected":1,"execution_time_ms":0,"is_select":false})", "11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const auto cancelled = cancel_while_running(c.sql, c.running);
        EXPECT_EQ(cancelled.answer, c.answer);
        // Half the length of the sleeps, so an answer within it cannot have waited for a sleep to
        // finish on its own.
        EXPECT_LT(cancelled.took, std::chrono::seconds(10));
        // Read by a separate client, which sees only what was committed. An answer "Query
        // cancelled" for a change that did take effect would show up here as a wrong n.
        EXPECT_EQ(mariadb("SELECT n FROM counter WHERE id = 1"), std::string(c.n) + "\n");
    }
}

TEST_F(MySqlScriptCancelTest, ATokenCancelledBeforehandTakesNoSession) {
    runtime::CancellationToken token;
    // Cancelled before the run starts, so the answer has to come from the token alone. Not even
    // the SELECT CONNECTION_ID() that opens a cancellable run may reach the server.
    token.cancel();
    const auto sent = sent_during(
        [&] { EXPECT_EQ(answer_text(execute_cancellable("SELECT 1", token)), "error: Query cancelled"); });
    EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
}

}  // namespace
}  // namespace morvex::db::mysql_common
