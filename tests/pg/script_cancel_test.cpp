// Cancelling a script on the real server: the session a cancellable run records, libpq's cancel
// request that needs no connection of the pool (also when every one is busy), a statement that
// ignores cancel requests ended with its session after the rounds, what psql then finds committed,
// and what the CockroachDB kind sends, as far as a PostgreSQL server can show it.
#include <future>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/script_run.hpp"
#include "pg/psql_oracle.hpp"
#include "pg/script_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ScriptTest;

class ScriptCancelTest : public ScriptTest {
protected:
    std::string psql(const std::string &input, const std::string &statement = "") {
        return testing::psql_in(server_, database_, input, statement);
    }

    // How many sessions of the test's database run `statement` now, as psql sees it.
    std::string sessions_running(const std::string &statement) {
        return psql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND state = 'active' "
                    "AND query = :'statement';",
                    statement);
    }

    // Starts `sql` as a cancellable run, waits until the server runs it, then cancels it; the run's
    // answer and the time from the cancel to the answer.
    std::pair<std::string, std::chrono::steady_clock::duration> cancel_while_running(const std::string &sql,
                                                                                     std::string &backend) {
        runtime::CancellationToken token;
        auto running = std::async(std::launch::async, [&] {
            return answer_text(run(driver_->execute_query_cancellable(database_, sql, token)));
        });
        backend = await_running(sql);
        const auto cancelled_at = std::chrono::steady_clock::now();
        token.cancel();
        std::string outcome = running.get();
        return {outcome, std::chrono::steady_clock::now() - cancelled_at};
    }
};

TEST_F(ScriptCancelTest, ACancelledStatementAnswersQueryCancelledAndTheNextQueryRuns) {
    std::string backend;
    const auto [outcome, took] = cancel_while_running("SELECT pg_sleep(30)", backend);
    EXPECT_EQ(outcome, "error: Query cancelled");
    // Long before the sleep would have ended; a tighter bound fails on a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(completions("SELECT pg_backend_pid()"), 1);
    EXPECT_EQ(completions("SELECT pg_cancel_backend($1)"), 0) << "libpq's cancel request is no statement";
    EXPECT_EQ(completions("ROLLBACK"), 0);
    EXPECT_TRUE(backend_gone(backend)) << "a cancelled run's connection is closed";
    EXPECT_EQ(answer("SELECT 1 AS one"),
              R"({"columns":["one"],"rows":[[1]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

// With the database's pool full (its two connections: the run's and a long query's), a cancel
// still reaches the statement: an update that sleeps is stopped at once, and a loop that swallows
// every cancel is ended with its session after the rounds. Either way the run answers only once
// nothing of the statement runs any more, and psql finds that nothing of it committed.
TEST_F(ScriptCancelTest, ACancelWithTheFullPoolEndsTheStatementBeforeTheAnswerAndNothingCommits) {
    struct Case {
        const char *label;
        std::string statement;
    };
    const std::vector<Case> cases{
        {"an update that sleeps", "UPDATE counter SET n = n + 1 WHERE id = 1 AND pg_sleep(30) IS NOT NULL"},
        // The sleeping loop stays inside the block that swallows the cancel, so no cancel can land
        // between two protected sleeps and end the statement after all.
        {"a loop that swallows the cancel",
         "DO $$ BEGIN UPDATE counter SET n = n + 1 WHERE id = 1; LOOP BEGIN LOOP PERFORM pg_sleep(0.05); END LOOP; "
         "EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END $$"},
    };
    prepare("CREATE TABLE counter (id int PRIMARY KEY, n int)");
    prepare("INSERT INTO counter VALUES (1, 0)");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string occupying = "SELECT pg_sleep(60) AS occupying";
        auto occupied = std::async(std::launch::async, [&] { return answer(occupying); });
        const std::string occupier = await_running(occupying);

        std::string backend;
        EXPECT_EQ(cancel_while_running(c.statement, backend).first, "error: Query cancelled");
        EXPECT_EQ(sessions_running(c.statement), "0\n") << "the answer came while the statement still ran";
        EXPECT_EQ(psql("SELECT n FROM counter WHERE id = 1;"), "0\n");
        EXPECT_EQ(completions("SELECT pg_cancel_backend($1)"), 0) << "no statement waited for the full pool";
        EXPECT_TRUE(backend_gone(backend)) << "a cancelled run's connection is closed";

        // Over the administrative connection, in another database, so the count above stays the run's.
        EXPECT_EQ(scalar(*admin_, "SELECT pg_cancel_backend(" + occupier + ")"), "t");
        EXPECT_EQ(occupied.get(), "error: error returned from database: canceling statement due to user request");
    }
    EXPECT_EQ(answer("SELECT n FROM counter"),
              R"({"columns":["n"],"rows":[[0]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

TEST_F(ScriptCancelTest, OnlyTheCancellableFormRecordsItsSession) {
    ASSERT_TRUE(execute("SELECT 1").ok());
    EXPECT_EQ(completions("SELECT pg_backend_pid()"), 0);
    ASSERT_TRUE(run(driver_->execute_query_cancellable(database_, "SELECT 1", {})).ok());
    EXPECT_EQ(completions("SELECT pg_backend_pid()"), 1);
    EXPECT_EQ(completions("SELECT pg_cancel_backend($1)"), 0) << "no cancel without a cancelled token";
}

TEST_F(ScriptCancelTest, TheSessionOfEachKindIsReadTheWayItsServerAnswers) {
    auto params = connect_params(config(), database_, SslMode::Disable);
    auto connection = run(Connection::connect(std::move(params).value()));
    ASSERT_TRUE(connection.ok()) << connection.message();
    auto postgres = run(read_server_session(**connection, PgSessionKind::Postgres));
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    EXPECT_EQ(std::get<BackendPid>(*postgres).pid, (*connection)->backend_pid());
    // PostgreSQL has no such setting; its refusal shows the statement reached it as written.
    EXPECT_EQ(run(read_server_session(**connection, PgSessionKind::Cockroach)).message(),
              "error returned from database: unrecognized configuration parameter \"session_id\"");
    EXPECT_TRUE((*connection)->usable());
}

TEST(CancelStatement, NamesTheSessionAsABoundParameter) {
    const auto postgres = cancel_statement(BackendPid{4242});
    EXPECT_EQ(postgres.sql, "SELECT pg_cancel_backend($1)");
    EXPECT_EQ(postgres.params, Parameters{"4242"});
    const std::string hostile = "17b3'; DROP TABLE t; --";
    const auto cockroach = cancel_statement(SessionId{hostile});
    EXPECT_EQ(cockroach.sql,
              "CANCEL QUERIES IF EXISTS (SELECT query_id FROM [SHOW CLUSTER QUERIES] WHERE session_id = $1)");
    EXPECT_EQ(cockroach.params, Parameters{hostile});
}

TEST_F(ScriptCancelTest, TheCockroachKindRunsPlainScriptsAndFailsItsSessionQueryHere) {
    auto config = this->config();
    config.db_type = records::DbType::CockroachDb;
    auto connected = run(cockroachdb::CockroachDbDriver::connect(config));
    ASSERT_TRUE(connected.ok()) << connected.message();
    auto cockroach = std::move(connected).value();

    auto backend_of = [&] {
        auto result = run(cockroach->execute_query(database_, "SELECT pg_backend_pid()::text"));
        return result ? std::string(result->rows[0][0].text()) : "error: " + result.message();
    };
    const std::string backend = backend_of();
    EXPECT_EQ(run(cockroach->execute_query_cancellable(database_, "SELECT 1", {})).message(),
              "error returned from database: unrecognized configuration parameter \"session_id\"");
    EXPECT_EQ(backend_of(), backend) << "after a failed session query the connection goes back to the pool";

    // The cancel statement is no PostgreSQL; its failure is not reported and costs the pool nothing.
    auto pool = run(dynamic_cast<PgDriver &>(*cockroach).pool_for_database(database_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    run(cancel_running_statement(*pool, ServerSessionId{SessionId{"16f3bc1a"}}));
    EXPECT_EQ(backend_of(), backend);
}

}  // namespace
}  // namespace morvex::db::pg_common
