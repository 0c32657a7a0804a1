// The script runner over the fake families: empty scripts and refusals that take no connection,
// cancels before, while waiting for and during the statements, a server that ignores cancel
// requests and the end of the statement's session, the roll-back and closing decisions, and the
// cancel rounds on their own.
#include "db/script_runner.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/cancel.hpp"
#include "db/db_test_support.hpp"
#include "support/fake_script_family.hpp"

namespace morvex::db {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Pool = ConnectionPool<FakeFamily>;

// Three rounds, so a cancel that is ignored to the end shows as exactly 3 requests. The times of a
// few milliseconds let a run give up quickly.
constexpr CancelRounds quick_rounds{3, 5ms, 1ms, 5ms, 1ms};
// Longer than any test takes, so the pool does not close or replace the connection because of its
// age or idle time, which fate() would mistake for a decision of the runner.
constexpr auto never = std::chrono::hours(24);

// What became of the run's connection, as seen by the next acquisition.
enum class Fate { returned, closed };

// One pool of one connection, so the next acquisition tells whether the run returned connection 1
// or closed it (then a second one is opened).
class ScriptRunnerTest : public ::testing::Test {
protected:
    ScriptRunnerTest() { reset(); }

    // Gives each case a new server, side and pool. The side carries the token, the settings and
    // the list of what was sent, and the new server numbers its connections from 1 again, which
    // fate() relies on. Whatever a test sets on side_ must be set after this call.
    void reset() {
        server_ = std::make_shared<FakeServer>();
        side_ = std::make_shared<ScriptedSide>();
        auto connected = runtime::block_on(runtime_,
                                           Pool::connect(FakeFamily{server_, "fake"}, {1, never, never, never}));
        pool_.emplace(std::move(connected).value());
    }

    template <class Policy = PostgresLike>
    Result<records::QueryResult> run(std::string sql, CancelRounds rounds = quick_rounds) {
        // Lives on this frame and is used by the run through a reference, which holds because
        // block_on returns only when the run has answered.
        FakeScriptRun<Policy> family(side_);
        return runtime::block_on(runtime_,
                                 run_script_cancellable(family, *pool_, std::move(sql), side_->token, rounds));
    }

    // Waits until the pool can give a connection. Call it last: its own acquisition checks out the
    // connection, after which took_no_connection() says nothing about the run.
    Fate fate() {
        auto next = runtime::block_on(runtime_, pool_->acquire());
        EXPECT_TRUE(next.ok());
        return (*next)->id() == 1 ? Fate::returned : Fate::closed;
    }
    // No connection was asked for: the pool's only connection was never checked out.
    bool took_no_connection() const { return server_->check_started.count() == 0; }

    runtime::testing::HangGuard hang_guard_;
    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
    std::shared_ptr<FakeServer> server_;
    std::shared_ptr<ScriptedSide> side_;
    std::optional<Pool> pool_;
};

TEST_F(ScriptRunnerTest, EmptyScriptsTakeNoConnection) {
    // Blanks and separators alone count as empty, in any mix.
    for (const char *sql : {"", "  \n\t", ";;", " ; \n ;"}) {
        SCOPED_TRACE(sql);
        const auto refused = run<PostgresLike>(sql);
        EXPECT_EQ(refused.message(), "Query is empty");
        EXPECT_EQ(run<MySqlLike>(sql).message(), "Query is empty");
        // The sqlite family answers an empty script with an empty result, where the other two
        // refuse it.
        const auto empty = run<SqliteLike>(sql);
        ASSERT_TRUE(empty.ok());
        EXPECT_TRUE(empty->columns.empty() && empty->rows.empty() && empty->notices.empty());
        EXPECT_FALSE(empty->is_select);
        EXPECT_EQ(empty->rows_affected, 0u);
        EXPECT_FALSE(empty->total_rows.has_value());
    }
    // There is no reset in the loop, so this one check covers all twelve runs, four scripts with
    // three families.
    EXPECT_TRUE(took_no_connection());
}

TEST_F(ScriptRunnerTest, ARefusedScriptTakesNoConnectionAndRunsNothing) {
    // Only the second statement is refused, yet "SELECT 1" is not sent either: the whole script is
    // judged before its first statement runs.
    EXPECT_EQ(run("SELECT 1; COPY t TO STDOUT").message(), "COPY to the client is refused");
    EXPECT_TRUE(took_no_connection());
    EXPECT_TRUE(side_->sent().empty());
}

TEST_F(ScriptRunnerTest, ATokenCancelledBeforehandTakesNoConnection) {
    side_->token.cancel();
    EXPECT_EQ(run("SELECT 1").message(), "Query cancelled");
    EXPECT_TRUE(took_no_connection());
    EXPECT_TRUE(side_->sent().empty());
}

TEST_F(ScriptRunnerTest, ACancelWhileWaitingForAConnectionEndsTheRunAtOnce) {
    // Takes the pool's only connection, so the run has to wait for one.
    auto held = runtime::block_on(runtime_, pool_->acquire());
    FakeScriptRun<PostgresLike> family(side_);
    auto running = start(runtime_, run_script_cancellable(family, *pool_, "SELECT 1", side_->token, quick_rounds));
    // The run may not have reached its wait yet. The answer must be the same whether the cancel
    // comes before the wait or during it.
    side_->token.cancel();
    EXPECT_EQ(finish(running).message(), "Query cancelled");
    EXPECT_TRUE(side_->sent().empty());
    { auto release = std::move(held); }
    EXPECT_EQ(fate(), Fate::returned) << "the waiting run took no connection with it";
}

TEST_F(ScriptRunnerTest, ASessionOrPreparationFailureReturnsTheConnection) {
    // Makes the run fail after it has its connection but before any statement is sent.
    side_->session_id_error = "ERROR: permission denied for function pg_backend_pid";
    EXPECT_EQ(run("SELECT 1").message(), "ERROR: permission denied for function pg_backend_pid");
    EXPECT_EQ(fate(), Fate::returned);
    // Needed between the two halves: it clears the session error and brings back a connection
    // numbered 1.
    reset();
    side_->prepare_error = "Unknown database 'b'";
    EXPECT_EQ(run<MySqlLike>("SELECT 1").message(), "Unknown database 'b'");
    EXPECT_TRUE(side_->sent().empty());
    EXPECT_EQ(fate(), Fate::returned);
}

// A cancel while a statement runs: the server stops it after the first request, or ignores every
// request until the runner ends the statement's session, or cannot be made to stop it. Only a
// statement that was stopped is reported cancelled; one that may still run is reported as such.
TEST_F(ScriptRunnerTest, ACancelDuringTheStatementsIsAnsweredByHowTheStatementEnded) {
    // What the server does with a cancel, followed by what must come of it: the number of cancel
    // requests and session ends, the answer, the statements sent and the fate of the connection.
    struct Case {
        const char *label;
        bool sqlite;
        bool ignored;
        SessionEnd session_end;
        std::size_t requests;
        std::size_t session_ends;
        std::string answer;
        std::vector<std::string> sent;
        Fate fate;
    };
    const std::string cancelled = "Query cancelled";
    const std::string not_stopped = statement_not_stopped_message;
    // When the server stops the statement, one request is enough and the session is left alone.
    // When it ignores them, all 3 rounds are used and the session is ended once. ROLLBACK follows
    // only where the statement is known to have ended. A stopped sqlite run gives its connection
    // back, while a cancelled postgres run has it closed even after its ROLLBACK. The UPDATE is
    // not sent in any case.
    const std::vector<Case> cases{
        {"server stops it",
         false,
         false,
         SessionEnd::refused,
         1,
         0,
         cancelled,
         {"BEGIN", "SELECT sleep(100)", "ROLLBACK"},
         Fate::closed},
        {"server stops it, sqlite",
         true,
         false,
         SessionEnd::refused,
         1,
         0,
         cancelled,
         {"BEGIN", "SELECT sleep(100)", "ROLLBACK"},
         Fate::returned},
        {"server ignores it, its session is ended",
         false,
         true,
         SessionEnd::confirmed,
         3,
         1,
         cancelled,
         {"BEGIN", "SELECT sleep(100)", "ROLLBACK"},
         Fate::closed},
        {"server ignores it, its session cannot be ended",
         false,
         true,
         SessionEnd::refused,
         3,
         1,
         not_stopped,
         {"BEGIN", "SELECT sleep(100)"},
         Fate::closed},
        {"server ignores it, the line drops but the end is not confirmed",
         false,
         true,
         SessionEnd::unconfirmed,
         3,
         1,
         not_stopped,
         {"BEGIN", "SELECT sleep(100)"},
         Fate::closed},
        {"server ignores it, sqlite",
         true,
         true,
         SessionEnd::refused,
         3,
         1,
         not_stopped,
         {"BEGIN", "SELECT sleep(100)"},
         Fate::closed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        side_->cancel_ignored = c.ignored;
        side_->session_end = c.session_end;
        // The families are different types, so both are built and the flag of the case picks the
        // one that runs.
        FakeScriptRun<PostgresLike> postgres(side_);
        FakeScriptRun<SqliteLike> sqlite(side_);
        const std::string sql = "BEGIN; SELECT sleep(100); UPDATE t SET a = 1";
        auto running = c.sqlite
                           ? start(runtime_, run_script_cancellable(sqlite, *pool_, sql, side_->token, quick_rounds))
                           : start(runtime_, run_script_cancellable(postgres, *pool_, sql, side_->token, quick_rounds));
        // The cancel has to arrive while the statement runs. Fired earlier, it would end the run
        // before it took a connection.
        ASSERT_TRUE(side_->executing.wait_for());
        side_->token.cancel();
        EXPECT_EQ(finish(running).message(), c.answer);
        EXPECT_EQ(side_->cancel_requests(), c.requests);
        EXPECT_EQ(side_->session_ends(), c.session_ends);
        EXPECT_EQ(side_->sent(), c.sent) << "abandoned work gets no ROLLBACK";
        EXPECT_EQ(fate(), c.fate);
    }
}

// A statement that heeds neither the server nor being stopped: the run answers after its rounds
// anyway, that it may still be running; the work keeps its connection until it ends, and that
// connection is then closed.
TEST_F(ScriptRunnerTest, AnAbandonedStatementKeepsItsConnectionUntilItEndsAndIsThenClosed) {
    for (bool sqlite : {false, true}) {
        SCOPED_TRACE(sqlite ? "sqlite" : "postgres");
        reset();
        side_->cancel_ignored = true;
        // With this the work does not end even when it is told to stop, so only end_statement()
        // below can finish it.
        side_->statement_ignores_stop = true;
        FakeScriptRun<PostgresLike> postgres(side_);
        FakeScriptRun<SqliteLike> sqlite_run(side_);
        const std::string sql = "BEGIN; SELECT sleep(100); UPDATE t SET a = 1";
        auto running = sqlite
                           ? start(runtime_,
                                   run_script_cancellable(sqlite_run, *pool_, sql, side_->token, quick_rounds))
                           : start(runtime_, run_script_cancellable(postgres, *pool_, sql, side_->token, quick_rounds));
        ASSERT_TRUE(side_->executing.wait_for());
        side_->token.cancel();
        // The answer comes while the statement is still held, since end_statement() has not been
        // called yet.
        EXPECT_EQ(finish(running).message(), statement_not_stopped_message);
        EXPECT_EQ(side_->cancel_requests(), 3u);
        EXPECT_EQ(side_->session_ends(), 1u);
        EXPECT_TRUE(server_->closed().empty()) << "the abandoned work still holds its connection";
        EXPECT_EQ(server_->alive(), 1u);

        // Lets the statement end after the run has already answered, which is when the abandoned
        // work gives up its connection.
        side_->end_statement();
        // The closing happens on the runtime after the answer, so it has to be waited for before
        // the list is read.
        ASSERT_TRUE(server_->closed_one.wait_for());
        EXPECT_EQ(server_->closed(), std::vector<int>{1});
        EXPECT_EQ(side_->sent(), (std::vector<std::string>{"BEGIN", "SELECT sleep(100)"}))
            << "the work stopped at the next statement and nothing was sent for the run";
        EXPECT_EQ(fate(), Fate::closed);
    }
}

TEST_F(ScriptRunnerTest, TheCommandsGuardNotTheRunRemovesTheRegistryEntry) {
    auto registry = CancelRegistry::create();
    // Declared outside the block so that it outlives the run. The entry stays in the registry as
    // long as this guard does.
    std::optional<CancelGuard> guard;
    {
        auto [registered, token] = registry->register_request("req-1");
        guard.emplace(std::move(registered));
        // The side's token is the one the run is given, so a cancel by request id reaches the run.
        side_->token = token;
    }
    FakeScriptRun<PostgresLike> family(side_);
    auto running = start(runtime_,
                         run_script_cancellable(family, *pool_, "SELECT sleep(1)", side_->token, quick_rounds));
    ASSERT_TRUE(side_->executing.wait_for());
    // True means that an entry with this id exists, which is what the two later calls use to see
    // whether it is still there.
    EXPECT_TRUE(registry->cancel("req-1"));
    EXPECT_EQ(finish(running).message(), "Query cancelled");
    EXPECT_TRUE(registry->cancel("req-1")) << "the command's guard, not the run, removes the entry";
    guard.reset();
    EXPECT_FALSE(registry->cancel("req-1"));
}

// What the runner does after the statements, by script, outcome and family.
TEST_F(ScriptRunnerTest, RollBackAndClosingDecisions) {
    // The family is a template argument, so a case names it by this value and the loop below maps
    // it to a type.
    enum class Kind { postgres, mysql, sqlite };
    struct Case {
        const char *label;
        Kind kind;
        std::string sql;
        // Applied to the new side before the run, to arrange failures, notices or the moment of a
        // cancel.
        std::function<void(ScriptedSide &)> script;
        // Everything sent on the connection in order, with the runner's own ROLLBACK last where
        // one is expected.
        std::vector<std::string> sent;
        std::optional<std::string> error;  // absent: a result
        // Compared only when the run gives a result; a case that expects an error leaves it empty.
        std::vector<std::string> notices;
        Fate fate;
    };
    const auto nothing = [](ScriptedSide &) {};
    const std::string session = session_state_notice;
    const std::string left_open = transaction_left_open_message;
    // For "BEGIN; UPDATE t" the transaction is still open at the end, so a ROLLBACK is sent and
    // the answer is an error, while the connection goes back to the pool. The same script with a
    // failing ROLLBACK keeps that answer but has its connection closed. A changed session or a
    // database that was not restored also closes it, even when the script succeeded. A failure
    // inside the script keeps its own error text, whatever the runner sends afterwards.
    const std::vector<Case> cases{
        {"plain result", Kind::postgres, "SELECT 1", nothing, {"SELECT 1"}, {}, {}, Fate::returned},
        {"failure without transaction control",
         Kind::postgres,
         "INSERT a; fail; INSERT b",
         nothing,
         {"INSERT a", "fail"},
         syntax_error_message,
         {},
         Fate::returned},
        {"transaction left open",
         Kind::postgres,
         "BEGIN; UPDATE t",
         nothing,
         {"BEGIN", "UPDATE t", "ROLLBACK"},
         left_open,
         {},
         Fate::returned},
        {"transaction committed",
         Kind::postgres,
         "BEGIN; UPDATE t; COMMIT",
         nothing,
         {"BEGIN", "UPDATE t", "COMMIT"},
         {},
         {},
         Fate::returned},
        // What committed before the cancel took effect is answered, not called cancelled.
        {"committed, cancelled as it ended",
         Kind::postgres,
         "BEGIN; UPDATE t; COMMIT",
         [](ScriptedSide &s) { s.cancel_at_end = true; },
         {"BEGIN", "UPDATE t", "COMMIT", "ROLLBACK"},
         {},
         {},
         Fate::closed},
        {"committed, cancelled as it ended, sqlite",
         Kind::sqlite,
         "BEGIN; UPDATE t; COMMIT",
         [](ScriptedSide &s) { s.cancel_at_end = true; },
         {"BEGIN", "UPDATE t", "COMMIT", "ROLLBACK"},
         {},
         {},
         Fate::returned},
        {"autocommitted, cancelled as it ended",
         Kind::mysql,
         "UPDATE t",
         [](ScriptedSide &s) { s.cancel_at_end = true; },
         {"UPDATE t"},
         {},
         {},
         Fate::closed},
        {"left open, cancelled as it ended",
         Kind::postgres,
         "BEGIN; UPDATE t",
         [](ScriptedSide &s) { s.cancel_at_end = true; },
         {"BEGIN", "UPDATE t", "ROLLBACK"},
         left_open,
         {},
         Fate::closed},
        {"failure before COMMIT",
         Kind::postgres,
         "BEGIN; fail; COMMIT",
         nothing,
         {"BEGIN", "fail", "ROLLBACK"},
         syntax_error_message,
         {},
         Fate::returned},
        {"failed ROLLBACK",
         Kind::postgres,
         "BEGIN; UPDATE t",
         [](ScriptedSide &s) { s.rollback_error = "server closed the connection unexpectedly"; },
         {"BEGIN", "UPDATE t", "ROLLBACK"},
         left_open,
         {},
         Fate::closed},
        {"session changed",
         Kind::postgres,
         "SET search_path TO x; SELECT 1",
         [](ScriptedSide &s) { s.result_notices = {"earlier notice"}; },
         {"SET search_path TO x", "SELECT 1"},
         {},
         {"earlier notice", session},
         Fate::closed},
        {"session changed, then a failure",
         Kind::postgres,
         "SET search_path TO x; fail",
         nothing,
         {"SET search_path TO x", "fail"},
         syntax_error_message,
         {},
         Fate::closed},
        {"session changed and transaction left open",
         Kind::postgres,
         "SET search_path TO x; BEGIN; UPDATE t",
         nothing,
         {"SET search_path TO x", "BEGIN", "UPDATE t", "ROLLBACK"},
         left_open,
         {},
         Fate::closed},
        {"session not checked on sqlite",
         Kind::sqlite,
         "SET x; SELECT 1",
         nothing,
         {"SET x", "SELECT 1"},
         {},
         {},
         Fate::returned},
        {"transaction the text cannot see",
         Kind::postgres,
         "SELECT begin_work()",
         [](ScriptedSide &s) { s.leaves_transaction_open = true; },
         {"SELECT begin_work()", "ROLLBACK"},
         left_open,
         {},
         Fate::returned},
        {"unseen transaction, session changed",
         Kind::mysql,
         "SET @x = 1; CALL begin_work()",
         [](ScriptedSide &s) { s.leaves_transaction_open = true; },
         {"SET @x = 1", "CALL begin_work()", "ROLLBACK"},
         left_open,
         {},
         Fate::closed},
        {"unseen transaction, failed ROLLBACK",
         Kind::sqlite,
         "SELECT 1",
         [](ScriptedSide &s) {
             // The text "SELECT 1" gives no hint of a transaction, so the ROLLBACK comes from the
             // state found after the run. Because it fails as well, the connection is closed, even
             // on sqlite.
             s.leaves_transaction_open = true;
             s.rollback_error = "disk I/O error";
         },
         {"SELECT 1", "ROLLBACK"},
         left_open,
         {},
         Fate::closed},
        {"autocommit off, changes left",
         Kind::mysql,
         "SET autocommit = 0; INSERT INTO t VALUES (1)",
         [](ScriptedSide &s) { s.uncommitted = true; },
         {"SET autocommit = 0", "INSERT INTO t VALUES (1)", "ROLLBACK"},
         autocommit_left_uncommitted_message,
         {},
         Fate::closed},
        {"database not restored",
         Kind::mysql,
         "USE other; SELECT 1",
         [](ScriptedSide &s) { s.restore_fails = true; },
         {"USE other", "SELECT 1"},
         {},
         {},
         Fate::closed},
        {"cancel during ROLLBACK does not change the answer",
         Kind::postgres,
         "BEGIN; UPDATE t",
         [](ScriptedSide &s) { s.cancel_during_rollback = true; },
         {"BEGIN", "UPDATE t", "ROLLBACK"},
         left_open,
         {},
         Fate::returned},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        reset();
        // Has to follow reset(), which replaces the side that these settings are made on.
        c.script(*side_);
        const auto outcome = c.kind == Kind::postgres ? run<PostgresLike>(c.sql)
                             : c.kind == Kind::mysql  ? run<MySqlLike>(c.sql)
                                                      : run<SqliteLike>(c.sql);
        // The notices belong to a result and can be read only when there is one, so the two
        // outcomes are checked apart.
        if (c.error) {
            EXPECT_EQ(outcome.message(), *c.error);
        } else {
            ASSERT_TRUE(outcome.ok()) << outcome.message();
            EXPECT_EQ(outcome->notices, c.notices);
        }
        EXPECT_EQ(side_->sent(), c.sent);
        EXPECT_EQ(fate(), c.fate);
    }
}

// The cancel rounds on their own.
boost::asio::awaitable<Result<int>> held_work(std::shared_ptr<Gate> gate, int value) {
    // The gate is passed by value, so the coroutine keeps it alive even when the work is abandoned
    // and its caller has gone on.
    co_await gate->passed();
    co_return value;
}

// What the work and the cancel requests of one race share with the test: the test opens the gates
// and reads the count.
struct Rounds {
    std::shared_ptr<Gate> work_gate = std::make_shared<Gate>();
    std::shared_ptr<Gate> request_gate;  // requests wait here when set (and are cut at their deadline)
    Signal requests;
    std::function<void(std::size_t)> on_request;  // called with the request's number
};

boost::asio::awaitable<void> cancel_request(Rounds &rounds) {
    // Counted before anything else, so on_request sees 1 for the first request, and a request that
    // is cut while it hangs has still been counted.
    rounds.requests.notify();
    if (rounds.on_request) rounds.on_request(rounds.requests.count());
    if (rounds.request_gate) co_await rounds.request_gate->passed();
}

// Ends at once without touching the work, like a server that accepts the request and does nothing.
boost::asio::awaitable<void> cancel_request_ignored() { co_return; }

// Stands in for ending the session. Whether the work ends and whether the end is confirmed are set
// apart from each other, so every pairing can be tried. The counter is a reference and must
// outlive the race.
boost::asio::awaitable<bool> scripted_end(std::shared_ptr<Gate> work_gate, bool work_ends, bool confirmed,
                                          std::size_t &ends) {
    ++ends;
    // The work is released before the answer is given, so it may already have ended when the
    // runner learns whether the end was confirmed.
    if (work_ends) work_gate->open();
    co_return confirmed;
}

// Takes the runtime and the hang guard from the script tests; the pool is not used here.
class CancelRoundsTest : public ScriptRunnerTest {
protected:
    // Races work that yields 7 once its gate opens against the token. An empty optional means the
    // work was abandoned; otherwise it holds the work's own result. No way to end the session is
    // passed, so only the cancel rounds play a part.
    std::future<std::optional<Result<int>>> race(runtime::CancellationToken token, CancelRounds timing) {
        CancelRequest request = [this] { return cancel_request(rounds_); };
        return start(runtime_,
                     run_statement_or_cancel(held_work(rounds_.work_gate, 7), std::move(token), request, timing));
    }
    Rounds rounds_;
};

TEST_F(CancelRoundsTest, WorkThatEndsBeforeTheTokenSendsNoRequest) {
    runtime::CancellationToken token;
    // Opened before the race starts and with a token that never fires, so the work simply runs
    // through.
    rounds_.work_gate->open();
    auto raced = race(token, quick_rounds);
    const auto outcome = finish(raced);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), 7);
    EXPECT_EQ(rounds_.requests.count(), 0u);
}

TEST_F(CancelRoundsTest, WorkThatEndsInTheMiddleOfARoundEndsTheRounds) {
    runtime::CancellationToken token;
    // The work ends during the second request, which would otherwise hang until its deadline.
    rounds_.request_gate = std::make_shared<Gate>();
    // With 3 rounds allowed, request 1 hangs until it is cut, and request 2 opens the work's gate.
    // The work then wins with 7 and the third request is never sent, which leaves the count at 2.
    rounds_.on_request = [gate = rounds_.work_gate](std::size_t number) {
        if (number == 2) gate->open();
    };
    // Fired before the race, so the rounds begin at once. The work is started all the same, unlike
    // with await_unless_cancelled.
    token.cancel();
    auto raced = race(token, CancelRounds{3, 10ms, 1ms});
    const auto outcome = finish(raced);
    ASSERT_TRUE(outcome && outcome->ok()) << "finished work wins over the rounds";
    EXPECT_EQ(outcome->value(), 7);
    EXPECT_EQ(rounds_.requests.count(), 2u);
}

TEST_F(CancelRoundsTest, HangingRequestsAreCutAtTheirDeadlineAndTheWorkIsAbandonedAfterTheLastRound) {
    runtime::CancellationToken token;
    // Never opened, so every request hangs until its deadline. The work's gate stays shut too, so
    // nothing but the rounds can end the race.
    rounds_.request_gate = std::make_shared<Gate>();
    token.cancel();
    auto raced = race(token, CancelRounds{3, 2ms, 1ms});
    EXPECT_EQ(finish(raced), std::nullopt);
    // One request for each round: a request that was cut still uses up its round.
    EXPECT_EQ(rounds_.requests.count(), 3u);
}

// After the last round the statement's session is ended. Work that ends then is trusted when it
// succeeded, or when the server confirmed the end; a failure after an end nobody confirmed may be
// the dropped line alone, with the statement still running, so the work counts as abandoned.
TEST_F(CancelRoundsTest, WhatEndingTheSessionShowsDecidesWhetherTheWorkEnded) {
    // The first two flags say what ending the session does, the third how the work ends if it is
    // released.
    struct Case {
        const char *label;
        bool confirmed;
        bool work_ends;
        bool work_succeeds;
        std::optional<std::string> outcome;  // absent: abandoned
    };
    // The same failure "lost" is passed on when the end was confirmed and dropped when it was not.
    // A success counts either way, and a confirmed end does not help when the work itself goes on.
    const std::vector<Case> cases{
        {"confirmed, the work fails", true, true, false, "lost"},
        {"confirmed, the work succeeds", true, true, true, "7"},
        {"not confirmed, the work fails", false, true, false, std::nullopt},
        {"not confirmed, the work succeeds", false, true, true, "7"},
        {"confirmed, the work goes on", true, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto gate = std::make_shared<Gate>();
        // The lambda captures nothing and takes its gate and flag as parameters, because a
        // coroutine copies its parameters into its own frame but not the captures of the lambda it
        // came from.
        auto work = [](std::shared_ptr<Gate> gate, bool succeeds) -> boost::asio::awaitable<Result<int>> {
            co_await gate->passed();
            if (!succeeds) co_return make_error("lost");
            co_return 7;
        };
        std::size_t ends = 0;
        CancelRequest ignored = [] { return cancel_request_ignored(); };
        // Captures the counter and the case by reference; both live until the end of this round of
        // the loop, after the race has answered.
        EndRequest end = [&ends, gate, &c] { return scripted_end(gate, c.work_ends, c.confirmed, ends); };
        runtime::CancellationToken token;
        token.cancel();
        auto raced = start(runtime_, run_statement_or_cancel(work(gate, c.work_succeeds), token, ignored,
                                                             CancelRounds{1, 1ms, 1ms, 50ms, 1ms}, end));
        const auto outcome = finish(raced);
        // The session is ended once in every case, whatever that shows about the work.
        EXPECT_EQ(ends, 1u);
        if (!c.outcome) {
            EXPECT_EQ(outcome, std::nullopt);
        } else {
            ASSERT_TRUE(outcome.has_value());
            // Turns both kinds of outcome into text for one comparison: the value 7 becomes "7", a
            // failure gives its message.
            EXPECT_EQ(outcome->ok() ? std::to_string(outcome->value()) : outcome->message(), *c.outcome);
        }
        // Lets work that was left waiting come to its end before the next case. Opening a gate
        // that is already open changes nothing for the others.
        gate->open();
    }
}

TEST_F(CancelRoundsTest, AwaitUnlessCancelledNeverStartsWorkForAFiredToken) {
    runtime::CancellationToken token;
    token.cancel();
    bool started = false;
    // The flag is set by the first statement of the body. Calling an awaitable function only
    // creates it and the body waits for the first co_await, so started stays false unless the work
    // is really begun.
    auto work = [](bool &flag) -> boost::asio::awaitable<Result<int>> {
        flag = true;
        co_return 1;
    };
    // The work is created here as an argument, but with the token already fired it must be dropped
    // without being awaited.
    EXPECT_EQ(runtime::block_on(runtime_, await_unless_cancelled(token, work(started))).message(), "Query cancelled");
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace morvex::db
