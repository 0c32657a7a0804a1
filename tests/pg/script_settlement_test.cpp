// How a script run settles on the real server: transactions the script leaves open are rolled back
// and reported (also those only the client's transaction status sees), a changed session closes
// its connection (also one a routine changed out of sight: a setting, the role, an advisory lock, a
// temporary table; a custom setting is reset instead), and the scripts refused before any
// connection is taken: empty ones, COPY through the client, a token already cancelled, text
// holding U+0000.
#include <unistd.h>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/client_copy.hpp"
#include "db/pg_common/script_run.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/script_runner.hpp"
#include "pg/script_fixture.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ScriptTest;

const std::string commit_result =
    R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":false})";
const std::string left_open = std::string("error: ") + transaction_left_open_message;

class ScriptSettlementTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id int PRIMARY KEY, name text)");
        prepare("INSERT INTO items VALUES (1, 'apple')");
    }

    std::string ids() { return value("SELECT string_agg(id::text, ',' ORDER BY id) FROM items"); }
    // The first cell of a run's answer, or "error: " and the message.
    std::string execute_text(const std::string &sql) {
        auto result = execute(sql);
        if (!result) return "error: " + result.message();
        if (result->rows.empty()) return "no row";
        return std::string(result->rows[0][0].text());
    }
};

TEST_F(ScriptSettlementTest, ATransactionLeftOpenIsRolledBackAndReported) {
    const std::string backend = next_backend();
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (2, 'pear')"), left_open);
    EXPECT_EQ(ids(), "1");
    EXPECT_EQ(completions("ROLLBACK"), 1);
    EXPECT_EQ(next_backend(), backend) << "a connection that was rolled back goes back to the pool";
}

TEST_F(ScriptSettlementTest, ACommittedTransactionAnswersTheCommit) {
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (2, 'pear'); COMMIT"), commit_result);
    EXPECT_EQ(ids(), "1,2");
    EXPECT_EQ(completions("ROLLBACK"), 0);
}

TEST_F(ScriptSettlementTest, AFailureInsideATransactionRollsItBackAndAnswersTheFailure) {
    const std::string backend = next_backend();
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (2, 'pear'); INSERT INTO items VALUES (1, 'again'); COMMIT"),
              "error: error returned from database: duplicate key value violates unique constraint \"items_pkey\"");
    EXPECT_EQ(ids(), "1");
    EXPECT_EQ(completions("ROLLBACK"), 1);
    EXPECT_EQ(next_backend(), backend);
}

TEST_F(ScriptSettlementTest, AndChainLeavesATransactionOpen) {
    // COMMIT AND CHAIN has committed its row before the new transaction that ROLLBACK ends.
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (2, 'pear'); COMMIT AND CHAIN"), left_open);
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (3, 'plum'); ROLLBACK AND CHAIN"), left_open);
    EXPECT_EQ(answer("BEGIN; INSERT INTO items VALUES (4, 'fig'); COMMIT AND NO CHAIN"), commit_result);
    EXPECT_EQ(ids(), "1,2,4");
    EXPECT_EQ(completions("ROLLBACK"), 2);
}

// Texts whose BEGIN the statement list does not show: PostgreSQL's nested comment, and a statement
// the splitter takes for a routine body that the server runs as three.
TEST_F(ScriptSettlementTest, ATransactionOnlyTheClientSeesOpenIsRolledBackToo) {
    const char *hidden[] = {
        "/* outer /* inner */ still a comment */ BEGIN; INSERT INTO items VALUES (2, 'pear')",
        "SELECT 1 AS function, 2 AS begin; BEGIN; INSERT INTO items VALUES (2, 'pear')",
    };
    for (const char *sql : hidden) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(
            util::sql::transaction_state_after(util::sql::split_statements(sql, util::sql::SqlDialect::PostgreSql)),
            util::sql::TransactionState::NotSeen);
        const std::string backend = next_backend();
        EXPECT_EQ(answer(sql), left_open);
        EXPECT_EQ(ids(), "1");
        EXPECT_EQ(next_backend(), backend) << "rolled back, the connection is fit for the pool";
    }
    EXPECT_EQ(completions("ROLLBACK"), 2);
}

TEST_F(ScriptSettlementTest, AChangedSessionClosesItsConnectionAndNeverLeaks) {
    prepare("CREATE SCHEMA other");
    const std::string backend = next_backend();
    auto changed = execute("SET search_path TO other, public; SELECT current_setting('search_path') AS path");
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_EQ(changed->rows[0][0].text(), "other, public");
    EXPECT_EQ(changed->notices, (std::vector<std::string>{session_state_notice}));
    EXPECT_TRUE(backend_gone(backend));
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(answer("SELECT current_setting('search_path') AS path"),
                  R"({"columns":["path"],"rows":[["\"$user\", public"]],"rows_affected":0,"execution_time_ms":0,)"
                  R"("is_select":true})");
    }

    const std::string failing_backend = next_backend();
    EXPECT_EQ(answer("SET search_path TO other; SELECT name FROM items"),
              "error: error returned from database: relation \"items\" does not exist")
        << "an error carries no notice";
    EXPECT_TRUE(backend_gone(failing_backend));

    const std::string open_backend = next_backend();
    EXPECT_EQ(answer("SET work_mem = '8MB'; BEGIN; INSERT INTO items VALUES (2, 'pear')"), left_open);
    EXPECT_EQ(ids(), "1");
    EXPECT_TRUE(backend_gone(open_backend)) << "the roll-back does not undo the SET";
}

// Settings changed where the text cannot show it (dynamic SQL in a routine) that the server reports
// back: the time zone, date style, encoding and string escapes every later run relies on.
TEST_F(ScriptSettlementTest, ASettingChangedOutOfSightClosesItsConnectionToo) {
    const struct {
        const char *script;
        const char *setting;
        const char *as_opened;
    } cases[] = {
        {"DO $$ BEGIN EXECUTE 'SET TimeZone = ''Asia/Tokyo'''; END $$", "TimeZone", "UTC"},
        {"DO $$ BEGIN EXECUTE 'SET DateStyle = German'; END $$", "DateStyle", "ISO, MDY"},
        {"DO $$ BEGIN EXECUTE 'SET client_encoding = LATIN1'; END $$", "client_encoding", "UTF8"},
        {"DO $$ BEGIN EXECUTE 'SET standard_conforming_strings = off'; END $$", "standard_conforming_strings", "on"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.script);
        ASSERT_FALSE(util::sql::changes_session_state({each.script}));
        const std::string backend = next_backend();
        auto changed = execute(each.script);
        ASSERT_TRUE(changed.ok()) << changed.message();
        EXPECT_EQ(changed->notices, (std::vector<std::string>{session_state_notice}));
        EXPECT_TRUE(backend_gone(backend));
        for (int run = 0; run < 3; ++run) {
            auto after = execute(fmt::format("SELECT current_setting('{}') AS value", each.setting));
            ASSERT_TRUE(after.ok()) << after.message();
            EXPECT_EQ(std::string(after->rows[0][0].text()), each.as_opened);
        }
    }
}

// A setting a routine changed, which neither the text nor the settings the server reports by itself
// show (search_path among them), is found among the session's own settings after the run; one the
// routine changed for its transaction alone has ended with it and keeps the connection.
TEST_F(ScriptSettlementTest, ASettingChangedInsideAFunctionClosesItsConnection) {
    prepare("CREATE FUNCTION sneaky() RETURNS text LANGUAGE sql AS "
            "$$ SELECT set_config('search_path', 'nowhere', false) $$");
    prepare("CREATE FUNCTION passing() RETURNS text LANGUAGE sql AS "
            "$$ SELECT set_config('search_path', 'nowhere', true) $$");
    const std::string as_opened = R"({"columns":["path"],"rows":[["\"$user\", public"]],"rows_affected":0,)"
                                  R"("execution_time_ms":0,"is_select":true})";
    ASSERT_FALSE(util::sql::changes_session_state({"SELECT sneaky()"}));

    const std::string backend = next_backend();
    auto changed = execute("SELECT sneaky()");
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_EQ(changed->notices, (std::vector<std::string>{session_state_notice}));
    EXPECT_TRUE(backend_gone(backend));
    for (int run = 0; run < 8; ++run) EXPECT_EQ(answer("SELECT current_setting('search_path') AS path"), as_opened);

    const std::string kept = next_backend();
    for (const char *script : {"SELECT passing()", "SELECT 1", "BEGIN; SELECT sneaky(); ROLLBACK"}) {
        SCOPED_TRACE(script);
        auto passed = execute(script);
        ASSERT_TRUE(passed.ok()) << passed.message();
        EXPECT_EQ(passed->notices, std::vector<std::string>{});
        EXPECT_EQ(next_backend(), kept);
    }
    EXPECT_EQ(answer("SELECT current_setting('search_path') AS path"), as_opened);
}

// State a routine leaves on the session that no setting shows: another role or session
// authorization (set_config of role, which the login may take), a session-level advisory lock, a
// temporary table, a channel listened on, a prepared statement, a cursor WITH HOLD. The run finds it, answers with the notice and closes the connection, and no
// later run of the pool inherits it.
TEST_F(ScriptSettlementTest, StateARoutineLeavesOutOfSightClosesItsConnection) {
    const ScratchRole role(*this, *admin_, fmt::format("morvex_low_{}", ::getpid()));
    const std::string &low = role.name();
    const std::string login = config().user;
    const struct {
        const char *routine;
        std::string body;
        const char *observed;
        std::string as_fresh;
    } cases[] = {
        {"sneaky_lock", "PERFORM pg_advisory_lock(4242);",
         "SELECT count(*)::text FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242 "
         "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())",
         "0"},
        {"sneaky_temp", "CREATE TEMP TABLE probe_temp (x int);",
         "SELECT count(*)::text FROM pg_class WHERE relnamespace = pg_my_temp_schema()", "0"},
        {"sneaky_role", fmt::format("PERFORM set_config('role', '{}', false);", low), "SELECT current_user::text",
         login},
        {"sneaky_authorization", fmt::format("PERFORM set_config('session_authorization', '{}', false);", low),
         "SELECT session_user::text", login},
        {"sneaky_listen", "EXECUTE 'LISTEN chan_r';", "SELECT count(*)::text FROM pg_listening_channels()", "0"},
        {"sneaky_prepare", "EXECUTE 'PREPARE pr_r AS SELECT 1';", "SELECT count(*)::text FROM pg_prepared_statements",
         "0"},
        {"sneaky_cursor", "EXECUTE 'DECLARE hold_x CURSOR WITH HOLD FOR SELECT 1';",
         "SELECT count(*)::text FROM pg_cursors WHERE name = 'hold_x'", "0"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.routine);
        prepare(fmt::format("CREATE FUNCTION {}() RETURNS void LANGUAGE plpgsql AS $$ BEGIN {} END $$", each.routine,
                            each.body));
        const std::string script = fmt::format("SELECT {}()", each.routine);
        ASSERT_FALSE(util::sql::changes_session_state({script}));
        const std::string backend = next_backend();
        auto changed = execute(script);
        ASSERT_TRUE(changed.ok()) << changed.message();
        EXPECT_EQ(changed->notices, (std::vector<std::string>{session_state_notice}));
        EXPECT_TRUE(backend_gone(backend));
        for (int run = 0; run < 8; ++run) EXPECT_EQ(execute_text(each.observed), each.as_fresh);
    }
}

// A custom setting ("myapp.tenant") is listed nowhere, so the check cannot see it: the run resets
// every setting after it instead. The connection stays in the pool with the custom setting empty, as
// RESET ALL leaves it, and with the options it was opened with.
TEST_F(ScriptSettlementTest, ACustomSettingARoutineLeavesIsResetAfterTheRun) {
    prepare("CREATE FUNCTION sneaky_tenant() RETURNS void LANGUAGE plpgsql AS "
            "$$ BEGIN PERFORM set_config('myapp.tenant', '42', false); END $$");
    const std::string options = "SELECT concat_ws(' | ', current_setting('DateStyle'), current_setting('TimeZone'), "
                                "current_setting('extra_float_digits'))";
    ASSERT_EQ(execute_text(options), "ISO, MDY | UTC | 2");
    const std::string backend = next_backend();
    auto tenant = execute("SELECT sneaky_tenant()");
    ASSERT_TRUE(tenant.ok()) << tenant.message();
    EXPECT_EQ(tenant->notices, std::vector<std::string>{});
    EXPECT_EQ(next_backend(), backend);
    for (int again = 0; again < 8; ++again) {
        EXPECT_EQ(execute_text("SELECT current_setting('myapp.tenant', true)"), "");
    }
    EXPECT_EQ(execute_text(options), "ISO, MDY | UTC | 2");
}

// CockroachDB's pg_settings has no source of a setting to tell a session's own changes by, so its
// runs never ask for them: the text and the reported settings stay its checks.
TEST_F(ScriptSettlementTest, CockroachRunsDoNotReadTheSessionsOwnSettings) {
    auto cockroach_config = config();
    cockroach_config.db_type = records::DbType::CockroachDb;
    auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
    ASSERT_TRUE(cockroach.ok()) << cockroach.message();
    StatementTrace trace;
    auto plain = run((*cockroach)->execute_query(database_, "SELECT 1 AS one"));
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ(plain->notices, std::vector<std::string>{});
    EXPECT_EQ(trace.containing("pg_settings").size(), 0U);
    auto postgres = execute("SELECT 1 AS one");
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    EXPECT_EQ(trace.containing("pg_settings").size(), 1U) << "PostgreSQL runs read them";
}

TEST_F(ScriptSettlementTest, CopyThroughTheClientIsRefusedBeforeAnythingRuns) {
    prepare("CREATE TABLE stdout (x int)");
    const struct {
        const char *sql;
        bool refused;
    } cases[] = {
        {"COPY items TO STDOUT", true},
        {"copy items to stdout with (format csv)", true},
        {"COPY items FROM STDIN", true},
        {"Copy (SELECT 1) To StdOut", true},
        {"/* dump */ COPY items TO STDOUT", true},
        {"\\copy items to 'items.csv'", true},
        {"\\COPY items FROM 'items.csv'", true},
        {"COPY items (stdout) TO '/dev/null'", true},
        {"INSERT INTO items VALUES (2, 'never'); COPY items TO STDOUT", true},
        {"COPY items TO '/dev/null' WITH (FORMAT csv, NULL 'stdin')", false},
        {"COPY \"stdout\" FROM '/dev/null'", false},
        {"SELECT 'COPY items TO STDOUT' AS text", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string outcome = answer(c.sql);
        if (c.refused) EXPECT_EQ(outcome, std::string("error: ") + client_copy_refused_message);
        else EXPECT_EQ(outcome.rfind("error", 0), std::string::npos) << outcome;
    }
    EXPECT_EQ(ids(), "1") << "a refused script runs none of its statements";
}

TEST_F(ScriptSettlementTest, TextHoldingNulIsRefusedAndNothingIsCutShort) {
    EXPECT_EQ(answer(std::string("DELETE FROM items \0WHERE id = 5", 31)),
              "error: The statement contains a NUL character (U+0000), which PostgreSQL does not accept in text; "
              "remove it and try again.");
    EXPECT_EQ(ids(), "1");
}

// A closed pool answers every acquisition with its own error, so any other answer shows that none
// was attempted.
TEST_F(ScriptSettlementTest, RefusalsBeforeTheRunTakeNoConnection) {
    auto closed = pool();
    run(closed.close());
    runtime::CancellationToken cancelled;
    cancelled.cancel();
    const struct {
        const char *label;
        std::string sql;
        runtime::CancellationToken token;
        std::string expected;
    } cases[] = {
        {"white space", " \n\t ", {}, query_is_empty_message},
        {"semicolons", " ; ;; ", {}, query_is_empty_message},
        {"copy", "SELECT 1; COPY items TO STDOUT", {}, client_copy_refused_message},
        {"cancelled token", "SELECT 1", cancelled, query_cancelled_message},
    };
    for (const auto &c : cases) {
        for (const auto kind : {std::optional<PgSessionKind>(), std::optional(PgSessionKind::Postgres)}) {
            EXPECT_EQ(run(execute_script(closed, c.sql, c.token, kind, PgSessionKind::Postgres)).message(), c.expected)
                << c.label;
        }
    }
    EXPECT_EQ(run(execute_script(closed, "SELECT 1", {}, std::nullopt, PgSessionKind::Postgres)).message(),
              pool_closed_message);
    EXPECT_EQ(run(driver_->execute_query_cancellable(database_, "SELECT 1", cancelled)).message(),
              query_cancelled_message);
}

}  // namespace
}  // namespace morvex::db::pg_common
