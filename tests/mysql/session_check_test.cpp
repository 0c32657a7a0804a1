// The session check of the MySQL family: the texts of its statement for the three kinds and what a
// script may run; then against the real MariaDB, console runs and filtered pages whose procedure or
// function leaves state on the session (a user variable, the time zone, a temporary table, a named
// lock): no later command sees it, a changed session is closed with the session notice, one that
// ran stored code is reset, and a plain run keeps its session. The mariadb client sees the lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/mysql_common/session_check.hpp"
#include "db/script_runner.hpp"
#include "mysql/mariadb_client.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::mysql_common {
namespace {

TEST(SessionCheckTexts, EachKindReadsWhatItCanList) {
    EXPECT_EQ(server_kind("5.5.5-10.11.19-MariaDB-0+deb12u1"), ServerKind::MariaDb);
    EXPECT_EQ(server_kind("8.0.36"), ServerKind::MySql);
    EXPECT_EQ(server_kind("8.0.11-TiDB-v7.5.1"), ServerKind::TiDb);
    const std::string moving =
        "NOT IN ('timestamp', 'insert_id', 'last_insert_id', 'identity', 'rand_seed1', 'rand_seed2', "
        "'warning_count', 'error_count', 'in_transaction', 'last_gtid', 'gtid_seq_no', 'wsrep_gtid_seq_no', "
        "'tidb_current_ts', 'tidb_last_txn_info', 'tidb_last_query_info', 'tidb_last_ddl_info', "
        "'tidb_last_plan_replayer_token'))";
    const std::string tail = "ABS(@@session.timestamp - UNIX_TIMESTAMP(SYSDATE(6))) > 1 OR RELEASE_ALL_LOCKS() > 0";
    const struct {
        ServerKind kind;
        std::vector<std::string> names;
        std::string statement;
    } cases[] = {
        {ServerKind::MariaDb,
         {"leaky", "it's"},
         "SELECT (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(SESSION_VALUE, '')))) FROM "
         "information_schema.SYSTEM_VARIABLES WHERE VARIABLE_SCOPE <> 'GLOBAL' AND VARIABLE_NAME " +
             moving + ", EXISTS (SELECT 1 FROM information_schema.USER_VARIABLES) OR " + tail +
             ", EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_NAME IN ('leaky', 'it''s'))"},
        {ServerKind::MySql,
         {},
         "SELECT (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(VARIABLE_VALUE, '')))) FROM "
         "performance_schema.session_variables WHERE VARIABLE_NAME " +
             moving +
             ", EXISTS (SELECT 1 FROM performance_schema.user_variables_by_thread WHERE THREAD_ID = "
             "PS_CURRENT_THREAD_ID()) OR " +
             tail + ", 0"},
        // TiDB lists no user variables and has no routines.
        {ServerKind::TiDb,
         {"f"},
         "SELECT (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(VARIABLE_VALUE, '')))) FROM "
         "information_schema.SESSION_VARIABLES WHERE VARIABLE_NAME " +
             moving + ", " + tail + ", 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(session_check_statement(c.kind, c.names, Backslashes::escape), c.statement);
    }
}

TEST(SessionCheckTexts, ProceduresAndCalledNamesAreReadOutsideStringsAndComments) {
    const struct {
        std::vector<std::string> statements;
        bool runs_procedure;
        std::vector<std::string> names;
    } cases[] = {
        {{"CALL leaky()"}, true, {"LEAKY"}},
        {{"call `Odd name` ( 1 )"}, true, {"Odd name"}},
        {{"EXECUTE IMMEDIATE 'CREATE TEMPORARY TABLE t (a INT)'"}, true, {}},
        {{"SELECT f(1), db.g (2), NOW()", "SELECT 'h(' -- i(\n, /*! j( */ 1"}, false, {"F", "G", "NOW", "J"}},
        {{"SELECT a FROM t WHERE b IN (1)"}, false, {"IN"}},
        {{"SELECT 'CALL x()' # CALL y()"}, false, {}},
        // Under NO_BACKSLASH_ESCAPES a backslash before a quote is a plain character.
        {{R"(SELECT 'a\' , f(1) , '\')"}, false, {"F"}},
        {{R"(DO 'a\' + 0; CALL p(); SELECT '\')"}, true, {"P"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statements.front());
        const auto calls = stored_code_calls(c.statements);
        EXPECT_EQ(calls.runs_procedure, c.runs_procedure);
        EXPECT_EQ(calls.called_names, c.names);
    }
}

class SessionCheckTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lock_ = database_ + "_lock";
        prepare("CREATE TABLE items (id INT PRIMARY KEY)");
        prepare("INSERT INTO items VALUES (1), (2)");
        prepare(fmt::format("CREATE PROCEDURE leaky() BEGIN SET @uv = 1; SET time_zone = '+05:00'; "
                            "CREATE TEMPORARY TABLE leak_tmp (a INT); DO GET_LOCK('{}', 0); END",
                            lock_));
        prepare("CREATE PROCEDURE only_temp() BEGIN CREATE TEMPORARY TABLE only_tmp (a INT); END");
        prepare("CREATE FUNCTION temp_maker() RETURNS INT MODIFIES SQL DATA BEGIN "
                "CREATE TEMPORARY TABLE IF NOT EXISTS fn_tmp (a INT); RETURN 1; END");
        prepare("CREATE FUNCTION zone_mover(x INT) RETURNS INT BEGIN SET time_zone = '+05:00'; RETURN x; END");
        driver_ = driver();
    }

    Result<records::QueryResult> console(const std::string &sql) { return run(driver_->execute_query(database_, sql)); }

    // The one value of a console query, as JSON text, or its error.
    std::string console_value(const std::string &sql) {
        auto result = console(sql);
        if (!result) return "error: " + result.error().message;
        EXPECT_TRUE(result->notices.empty()) << sql;
        if (result->rows.empty()) return "no row";
        return records::json_of((*result->rows.begin())[0]).dump();
    }

    // What later console commands see of the state the procedures and functions make.
    void expect_nothing_left(const std::string &label) {
        SCOPED_TRACE(label);
        for (int later = 0; later < 4; ++later) {
            EXPECT_EQ(console_value("SELECT CONCAT(@uv IS NULL, @@session.time_zone = @@global.time_zone, "
                                    "(SELECT COUNT(*) FROM information_schema.USER_VARIABLES))"),
                      "\"110\"");
            for (const char *table : {"leak_tmp", "only_tmp", "fn_tmp"}) {
                EXPECT_EQ(console_value(fmt::format("SELECT COUNT(*) FROM {}", table)),
                          fmt::format("error: error returned from database: 1146 (42S02): Table '{}.{}' doesn't exist",
                                      database_, table));
            }
        }
        EXPECT_EQ(testing::mariadb_output(server_, database_, fmt::format("SELECT IS_USED_LOCK('{}')", lock_)),
                  "NULL\n");
    }

    std::string lock_;
    SharedDriver driver_;
};

TEST_F(SessionCheckTest, StateLeftByAProcedureOrAFunctionReachesNoLaterCommand) {
    const std::vector<std::string> session_notice = {session_state_notice};
    const struct {
        const char *sql;
        bool notice;  // closed with the session notice; else reset or kept without a word
    } cases[] = {
        {"CALL leaky()", true},
        {"SELECT zone_mover(1)", true},
        {"CALL only_temp()", false},
        {"SELECT temp_maker()", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = console(c.sql);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->notices, c.notice ? session_notice : std::vector<std::string>{});
        expect_nothing_left(c.sql);
    }
}

TEST_F(SessionCheckTest, APlainRunOrAResetSessionGoesOnServing) {
    const std::string first = console_value("SELECT CONNECTION_ID()");
    for (const char *sql :
         {"SELECT 1", "SELECT NOW(), COUNT(*) FROM items", "CALL only_temp()", "SELECT temp_maker()", "SELECT 2"}) {
        SCOPED_TRACE(sql);
        auto result = console(sql);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(result->notices.empty());
        EXPECT_EQ(console_value("SELECT CONNECTION_ID()"), first);
    }
}

TEST_F(SessionCheckTest, AFilteredPageLeavesNoStateBehind) {
    const struct {
        const char *filter;
        std::string answer;  // the row count, or the error
    } cases[] = {
        {"zone_mover(id) > 0", "2"},
        // The page's read-only transaction refuses a temporary table.
        {"temp_maker() = 1",
         "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        auto page = run(driver_->fetch_rows(database_, database_, "items", 0, 10, {}, c.filter));
        EXPECT_EQ(page ? std::to_string(page->total_rows) : page.error().message, c.answer);
        expect_nothing_left(c.filter);
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
