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
    const std::string role = ", IFNULL(CURRENT_ROLE(), ''))";
    const std::string tail = "ABS(@@session.timestamp - UNIX_TIMESTAMP(SYSDATE(6))) > 1 OR RELEASE_ALL_LOCKS() > 0";
    const struct {
        ServerKind kind;
        StoredCodeCalls calls;
        std::string statement;
    } cases[] = {
        {ServerKind::MariaDb,
         {false, {"leaky", "it's"}, {}, {}, {}},
         "SELECT CONCAT_WS('/', (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(SESSION_VALUE, '')))) FROM "
         "information_schema.SYSTEM_VARIABLES WHERE VARIABLE_SCOPE <> 'GLOBAL' AND VARIABLE_NAME " +
             moving + role + ", EXISTS (SELECT 1 FROM information_schema.USER_VARIABLES) OR " + tail +
             ", EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_NAME IN ('leaky', 'it''s'))"},
        // Every lookup names its schema by equality: the current one, one used, a qualifier.
        {ServerKind::MariaDb,
         {false, {}, {"v", "it's"}, {{"o'dd", {"w"}}}, {"other"}},
         "SELECT CONCAT_WS('/', (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(SESSION_VALUE, '')))) FROM "
         "information_schema.SYSTEM_VARIABLES WHERE VARIABLE_SCOPE <> 'GLOBAL' AND VARIABLE_NAME " +
             moving + role + ", EXISTS (SELECT 1 FROM information_schema.USER_VARIABLES) OR " + tail +
             ", EXISTS (SELECT 1 FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
             "('v', 'it''s')) OR EXISTS (SELECT 1 FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = "
             "DATABASE() AND EVENT_OBJECT_TABLE IN ('v', 'it''s')) OR EXISTS (SELECT 1 FROM "
             "information_schema.VIEWS WHERE TABLE_SCHEMA = 'other' AND TABLE_NAME IN ('v', 'it''s')) OR EXISTS "
             "(SELECT 1 FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = 'other' AND "
             "EVENT_OBJECT_TABLE IN ('v', 'it''s')) OR EXISTS (SELECT 1 FROM information_schema.VIEWS WHERE "
             "TABLE_SCHEMA = 'o''dd' AND TABLE_NAME IN ('w')) OR EXISTS (SELECT 1 FROM information_schema.TRIGGERS "
             "WHERE EVENT_OBJECT_SCHEMA = 'o''dd' AND EVENT_OBJECT_TABLE IN ('w'))"},
        {ServerKind::MySql,
         {},
         "SELECT CONCAT_WS('/', (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(VARIABLE_VALUE, '')))) FROM "
         "performance_schema.session_variables WHERE VARIABLE_NAME " +
             moving + role +
             ", EXISTS (SELECT 1 FROM performance_schema.user_variables_by_thread WHERE THREAD_ID = "
             "PS_CURRENT_THREAD_ID()) OR " +
             tail + ", 0"},
        // TiDB lists no user variables and has no routines or triggers.
        {ServerKind::TiDb,
         {false, {"f"}, {"v"}, {{"s", {"t"}}}, {}},
         "SELECT CONCAT_WS('/', (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL(VARIABLE_VALUE, '')))) FROM "
         "information_schema.SESSION_VARIABLES WHERE VARIABLE_NAME " +
             moving + role + ", " + tail + ", 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(session_check_statement(c.kind, c.calls, Backslashes::escape), c.statement);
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
    // Any word or quoted name may be a view or a table with triggers: kept as written, once each; a
    // qualifier with the names after it, and what a USE names, as schemas to look in.
    const auto objects = stored_code_calls({"INSERT INTO `Odd`.tt2 VALUES ('v') -- w", "select a FROM Mixed, tt2",
                                            "SELECT odd . `x`, Odd.y.z FROM `Odd`.\"q\"", "USE `s 1`"});
    EXPECT_EQ(objects.object_names,
              (std::vector<std::string>{"INSERT", "INTO", "Odd", "tt2", "VALUES", "select", "a", "FROM", "Mixed",
                                        "SELECT", "odd", "x", "y", "z", "q", "USE", "s 1"}));
    ASSERT_EQ(objects.qualified_names.size(), 3u);
    EXPECT_EQ(objects.qualified_names[0].schema, "Odd");
    EXPECT_EQ(objects.qualified_names[0].names, (std::vector<std::string>{"tt2", "y", "q"}));
    EXPECT_EQ(objects.qualified_names[1].schema, "odd");
    EXPECT_EQ(objects.qualified_names[1].names, (std::vector<std::string>{"x"}));
    EXPECT_EQ(objects.qualified_names[2].schema, "y");
    EXPECT_EQ(objects.qualified_names[2].names, (std::vector<std::string>{"z"}));
    EXPECT_EQ(objects.schemas_used, (std::vector<std::string>{"s 1"}));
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

// Stored code the text does not show: a table's trigger and a view's functions, named in the
// current database, with their schema from another one, or before a USE left them.
class HiddenStoredCodeTest : public SessionCheckTest {
protected:
    void SetUp() override {
        SessionCheckTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE w2 (id INT PRIMARY KEY)");
        prepare("INSERT INTO w2 VALUES (1), (2), (3)");
        prepare("CREATE TABLE tt2 (id INT)");
        prepare("CREATE TRIGGER tt2_hides BEFORE INSERT ON tt2 FOR EACH ROW "
                "CREATE TEMPORARY TABLE IF NOT EXISTS w2 (id INT)");
        prepare("CREATE FUNCTION w2_hider(x INT) RETURNS INT MODIFIES SQL DATA BEGIN "
                "CREATE TEMPORARY TABLE IF NOT EXISTS w2 (id INT); RETURN x; END");
        prepare("CREATE VIEW hides_w2 AS SELECT id, w2_hider(id) AS x FROM items");
        prepare("CREATE VIEW moves_zone AS SELECT id, zone_mover(id) AS x FROM items");
        prepare("CREATE TABLE ts (id INT PRIMARY KEY, t TIMESTAMP NULL)");
        prepare("INSERT INTO ts VALUES (1, '2024-05-01 12:00:00')");
        // Another current database, from which these are named with their schema.
        prepare("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_ + "_o"));
        prepare("CREATE DATABASE " + quote_mysql_ident(database_ + "_o"));
    }
    void TearDown() override {
        if (admin_) (void)admin_->execute("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_ + "_o"));
        SessionCheckTest::TearDown();
    }

    // What later console counts and pages see of w2 and of the TIMESTAMP, as the client sees them.
    void expect_tables_as_the_client_sees_them(const std::string &label) {
        SCOPED_TRACE(label);
        const std::string time = mariadb("SELECT t FROM ts");
        for (int later = 0; later < 6; ++later) {
            // Pages first: a console run's own check would close a changed session before them.
            auto ts = run(driver_->fetch_rows(database_, database_, "ts", 0, 10, {}, std::nullopt));
            ASSERT_TRUE(ts) << ts.error().message;
            ASSERT_EQ(ts->rows.size(), 1u);
            EXPECT_EQ(records::json_of(ts->rows[0][1]).get<std::string>() + "\n", time);
            auto w2 = run(driver_->fetch_rows(database_, database_, "w2", 0, 10, {}, std::nullopt));
            EXPECT_EQ(w2 ? std::to_string(w2->total_rows) : w2.error().message, "3");
            EXPECT_EQ(console_value("SELECT COUNT(*) FROM w2"), "3");
        }
    }
};

TEST_F(HiddenStoredCodeTest, ATriggerOrAViewLeavesNothingForLaterCommands) {
    const std::string other = database_ + "_o";
    const std::string here = quote_mysql_ident(database_);
    const struct {
        std::string database;
        std::string sql;
    } runs[] = {
        {database_, "INSERT INTO tt2 VALUES (1)"},
        {other, "INSERT INTO " + here + ".tt2 VALUES (1)"},
        {other, "INSERT INTO " + database_ + " . `tt2` VALUES (1)"},
        // The check runs in the database the script switched to.
        {database_, "INSERT INTO tt2 VALUES (1); USE " + quote_mysql_ident(other)},
        {database_, "SELECT COUNT(*) FROM hides_w2"},
    };
    for (const auto &r : runs) {
        auto ran = run(driver_->execute_query(r.database, r.sql));
        ASSERT_TRUE(ran) << r.sql << ": " << ran.error().message;
        expect_tables_as_the_client_sees_them(r.sql);
    }

    const struct {
        const char *view;
        std::string answer;  // the row count, or the error
    } pages[] = {
        {"moves_zone", "2"},
        // The page's read-only transaction refuses the temporary table.
        {"hides_w2", "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction"},
    };
    for (const auto &page : pages) {
        auto read = run(driver_->fetch_rows(database_, database_, page.view, 0, 10, {}, std::nullopt));
        EXPECT_EQ(read ? std::to_string(read->total_rows) : read.error().message, page.answer) << page.view;
        expect_tables_as_the_client_sees_them(page.view);
    }
}

// A login of its own with a role granted: SET ROLE inside a procedure or in the console stays with
// the run, and a default role is the login's own.
class SessionRoleTest : public SessionCheckTest {
protected:
    void SetUp() override {
        SessionCheckTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        login_ = fmt::format("morvex_low_{}", ::getpid());
        role_ = fmt::format("morvex_writer_{}", ::getpid());
        drop_login();
        const std::string user = fmt::format("'{}'@'%'", login_);
        prepare("CREATE TABLE w2 (id INT PRIMARY KEY)");
        prepare("INSERT INTO w2 VALUES (1), (2), (3)");
        prepare(fmt::format("CREATE USER {} IDENTIFIED BY 'pw-{}'", user, ::getpid()));
        prepare("CREATE ROLE " + role_);
        prepare(fmt::format("GRANT INSERT ON {}.w2 TO {}", quote_mysql_ident(database_), role_));
        prepare(fmt::format("GRANT SELECT, EXECUTE ON {}.* TO {}", quote_mysql_ident(database_), user));
        prepare(fmt::format("GRANT {} TO {}", role_, user));
        prepare("CREATE PROCEDURE take_role() SQL SECURITY INVOKER SET ROLE " + role_);
    }
    void TearDown() override {
        driver_.reset();
        if (admin_) drop_login();
        SessionCheckTest::TearDown();
    }

    SharedDriver login_driver() {
        auto config = this->config();
        config.user = login_;
        config.password = fmt::format("pw-{}", ::getpid());
        auto connected = run(default_driver_factory()(config));
        if (!connected) throw std::runtime_error(connected.error().message);
        return std::move(connected).value();
    }

    void drop_login() {
        (void)admin_->execute(fmt::format("DROP USER IF EXISTS '{}'@'%'", login_));
        (void)admin_->execute("DROP ROLE IF EXISTS " + role_);
    }

    std::string login_;
    std::string role_;
};

TEST_F(SessionRoleTest, ARoleTakenByARunEndsWithIt) {
    driver_ = login_driver();
    const std::string denied = fmt::format("error: error returned from database: 1142 (42000): INSERT command denied "
                                           "to user '{}'@'{}' for table `{}`.`w2`",
                                           login_, server_.host, database_);
    for (const std::string &sql : std::vector<std::string>{"CALL take_role()", "SET ROLE " + role_}) {
        SCOPED_TRACE(sql);
        auto taken = console(sql);
        ASSERT_TRUE(taken) << taken.error().message;
        for (int later = 0; later < 6; ++later) {
            EXPECT_EQ(console_value("SELECT CURRENT_ROLE()"), "null");
            auto insert = console("INSERT INTO w2 VALUES (9)");
            EXPECT_EQ(insert ? std::string("inserted") : "error: " + insert.error().message, denied);
        }
        EXPECT_EQ(mariadb("SELECT COUNT(*) FROM w2"), "3\n");
    }
}

TEST_F(SessionRoleTest, ADefaultRoleIsTheSessionsOwn) {
    prepare(fmt::format("SET DEFAULT ROLE {} FOR '{}'@'%'", role_, login_));
    driver_ = login_driver();
    const std::string first = console_value("SELECT CONNECTION_ID()");
    for (int later = 0; later < 3; ++later) {
        EXPECT_EQ(console_value("SELECT CURRENT_ROLE()"), "\"" + role_ + "\"");
        EXPECT_EQ(console_value("SELECT CONNECTION_ID()"), first) << "a session with its own role is kept";
    }
    auto none = console("SET ROLE NONE");
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(console_value("SELECT CURRENT_ROLE()"), "\"" + role_ + "\"");
}

}  // namespace
}  // namespace morvex::db::mysql_common
