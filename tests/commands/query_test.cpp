// The query commands: plain and cancellable execution, cancel before, during and after a run,
// the registration's removal on every way out, the two paging paths, explain and validate.
#include <gtest/gtest.h>

#include "commands/command_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::commands::testing {
namespace {

// The id is inserted as raw JSON, so the caller supplies the quotes: `R"("r1")"` gives a string
// and `"null"` gives a JSON null.
std::string execute_payload(const std::string &request_id_json) {
    return R"({"request":{"connection_id":"c1","database":"d","sql":"SELECT 1","request_id":)" + request_id_json + "}}";
}
// Unlike `execute_payload`, this adds the quotes itself and takes the bare id. Nothing is escaped,
// so an id must not contain quotes or backslashes.
std::string cancel_payload(const std::string &id) { return R"({"requestId":")" + id + R"("})"; }

class QueryTest : public CommandTest {
protected:
    void SetUp() override { connect("c1"); }
    // A test may end with an execution still waiting at the gate, as after a cancel that answered
    // without the driver. Opening it here lets that coroutine go on.
    void TearDown() override { release_->open(); }

    // Holds every execute_query inside the driver until released, so a cancel meets a running script.
    void hold_executions() {
        // The closure holds its own shared pointer to the gate, so the gate stays alive for as
        // long as the hook does. Operations other than `execute_query` pass straight through, and
        // the successful result lets the prepared reply follow.
        probe_->set_hook([release = release_](const db::testing::Call &call) -> boost::asio::awaitable<Result<void>> {
            if (call.op == Op::execute_query) co_await release->passed();
            co_return Result<void>{};
        });
    }

    std::shared_ptr<db::testing::Gate> release_ = std::make_shared<db::testing::Gate>();
    // The fake driver answers with a default result unless its replies are edited, so this is the
    // expected text of an undisturbed run.
    const std::string query_result_json = records::to_json_text(records::QueryResult{});
};

TEST_F(QueryTest, WithoutRequestIdRunsThePlainExecution) {
    // An absent `request_id` and an explicit null must both lead to the plain execution.
    for (const char *absent :
         {R"({"request":{"connection_id":"c1","database":"d","sql":"SELECT 1"}})",
          R"({"request":{"connection_id":"c1","database":"d","sql":"SELECT 1","request_id":null}})"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(text(call("execute_query", absent)), "ok: " + query_result_json);
    }
    const auto calls = probe_->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"d", "SELECT 1"}));
    // Nothing was registered, so a cancel finds nothing to stop.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload(""))), "ok: false");
}

TEST_F(QueryTest, WithRequestIdRunsToItsEndAndLeavesNoRegistration) {
    // A run with an id gives the same answer as one without. The cancel that follows answers false
    // because the registration ended with the run.
    EXPECT_EQ(text(call("execute_query", execute_payload(R"("r1")"))), "ok: " + query_result_json);
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("r1"))), "ok: false");
}

// Like a real driver, it goes on stopping the statement for a while after the token fired, so the
// registration is still there for a second cancel.
class SlowToStopDriver : public db::testing::FakeDriver {
public:
    SlowToStopDriver(std::shared_ptr<db::testing::Signal> entered, std::shared_ptr<db::testing::Gate> stopped)
        : entered_(std::move(entered)), stopped_(std::move(stopped)) {}

    db::Task<records::QueryResult> execute_query_cancellable(const std::string &, const std::string &,
                                                             runtime::CancellationToken token) override {
        // The order matters. Signalling entry first tells the test that a cancel will now meet a
        // registered run. Waiting for the token then proves that the cancel reached the driver,
        // and the gate holds the run open until the test has looked at the state in between.
        entered_->notify();
        co_await token.cancelled();
        co_await stopped_->passed();
        co_return db::query_cancelled();
    }

private:
    std::shared_ptr<db::testing::Signal> entered_;
    std::shared_ptr<db::testing::Gate> stopped_;
};

TEST_F(QueryTest, CancelWhileRunningFiresTheTokenAndTheRunAnswersQueryCancelled) {
    auto entered = std::make_shared<db::testing::Signal>();
    // The pool is replaced before connecting again, because the connection made in SetUp belongs
    // to the old pool and its ordinary fake driver. The second `connect` makes "c1" lead to a
    // `SlowToStopDriver`.
    state_->pool = std::make_shared<db::PoolManager>(
        [entered, stopped = release_](const records::ConnectionConfig &) -> db::Task<db::SharedDriver> {
            co_return std::static_pointer_cast<db::DatabaseDriver>(
                std::make_shared<SlowToStopDriver>(entered, stopped));
        });
    connect("c1");
    // The run is started through the dispatcher with a recorder, since the test must go on and
    // send cancels while the answer is still outstanding.
    auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
    auto parsed = records::parse_json_text(execute_payload(R"("run-1")"));
    ASSERT_TRUE(dispatcher_->invoke_handler(
        dispatch::CommandCall{"execute_query", records::CommandPayload{std::move(*parsed)}, recorder->responder()}));
    // Without this wait the cancel could arrive before the run is registered and would then answer
    // false.
    ASSERT_TRUE(entered->wait_for(1));

    EXPECT_EQ(text(call("cancel_execution", cancel_payload("run-1"))), "ok: true");
    // The second cancel also answers true: firing the token does not remove the registration, only
    // the end of the run does.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("run-1"))), "ok: true");
    // The driver is still held at the gate, so an answer at this point would mean that the command
    // did not wait for it to stop.
    EXPECT_TRUE(recorder->answers().empty());
    release_->open();
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(text(recorder->answers()[0]), "error: Query cancelled");
    // The guard went with the run: the id is no longer registered.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("run-1"))), "ok: false");
}

TEST_F(QueryTest, CancelWhileHeldInsideThePlainDriverCallAnswersQueryCancelled) {
    // The gate stays closed until TearDown, so the answer below cannot come from the driver
    // finishing. It has to come from the cancel ending the wait for a driver call that knows
    // nothing of the token.
    hold_executions();
    auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
    auto parsed = records::parse_json_text(execute_payload(R"("run-2")"));
    ASSERT_TRUE(dispatcher_->invoke_handler(
        dispatch::CommandCall{"execute_query", records::CommandPayload{std::move(*parsed)}, recorder->responder()}));
    // Once the driver call has started, the id is registered, which the `true` of the next cancel
    // depends on.
    ASSERT_TRUE(probe_->wait_started(Op::execute_query));
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("run-2"))), "ok: true");
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(text(recorder->answers()[0]), "error: Query cancelled");
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("run-2"))), "ok: false");
}

TEST_F(QueryTest, CancelBeforeRegistrationMakesTheLaterRunStartCancelled) {
    // With executions held, a run that ignored the earlier cancel would hang at the gate instead
    // of passing by finishing quickly.
    hold_executions();
    // False says only that nothing was running under the id. The cancel is still remembered and
    // takes effect on the next line.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("early"))), "ok: false");
    EXPECT_EQ(text(call("execute_query", execute_payload(R"("early")"))), "error: Query cancelled");
}

TEST_F(QueryTest, CancelAfterTheRunIsRememberedForTheSameId) {
    EXPECT_EQ(text(call("execute_query", execute_payload(R"("again")"))), "ok: " + query_result_json);
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("again"))), "ok: false");
    // The hold is set only now, because the first run had to complete normally. The late cancel
    // then applies to the next run that reuses the id.
    hold_executions();
    EXPECT_EQ(text(call("execute_query", execute_payload(R"("again")"))), "error: Query cancelled");
}

TEST_F(QueryTest, AFailedRunIsUnregisteredAndAnswersItsMessage) {
    probe_->edit_replies([](db::testing::Replies &replies) {
        replies.execute_query = db::testing::always_fail<records::QueryResult>("syntax error at or near \"SELEC\"");
    });
    EXPECT_EQ(text(call("execute_query", execute_payload(R"("bad")"))), R"(error: syntax error at or near "SELEC")");
    // The failure path must drop the registration as success does, or this cancel would answer
    // true for a run that is over.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("bad"))), "ok: false");
}

TEST_F(QueryTest, UnknownConnectionRegistersNothing) {
    EXPECT_EQ(text(call("execute_query",
                        R"({"request":{"connection_id":"gone","database":"d","sql":"x","request_id":"q"}})")),
              "error: Connection 'gone' not found");
    // The lookup fails before the id is registered, so there is no entry for "q" to stop.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("q"))), "ok: false");
}

TEST_F(QueryTest, CancelExecutionReadsRequestId) {
    // The argument's key is camelCase, although the same id is spelled `request_id` inside the
    // execution record.
    EXPECT_EQ(text(call("cancel_execution", R"({"request_id":"x"})")),
              "error: invalid args `requestId` for command `cancel_execution`: command cancel_execution missing "
              "required key requestId");
}

TEST_F(QueryTest, FetchRowsCountsUnlessAskedNotTo) {
    // The fields are kept without their braces so that the same page can be asked for twice, once
    // as it stands and once with `count` appended.
    const std::string page =
        R"("connection_id":"c1","database":"d","schema":"s","table":"t","offset":10,"limit":5,"sort":[],"filter":"id > 1")";
    records::FetchRowsResult uncounted;
    // A total of -1 marks a page whose rows were not counted. The rest of the result equals the
    // default one.
    uncounted.total_rows = -1;

    EXPECT_EQ(text(call("fetch_rows", R"({"request":{)" + page + "}}")),
              "ok: " + records::to_json_text(records::FetchRowsResult{}));
    auto calls = probe_->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, Op::fetch_rows);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"d", "s", "t", "10", "5", "id > 1"}));

    EXPECT_EQ(text(call("fetch_rows", R"({"request":{)" + page + R"(,"count":false}})")),
              "ok: " + records::to_json_text(uncounted));
    calls = probe_->calls();
    // The list has grown from one call to three: the first request made one and the uncounted
    // request made two.
    ASSERT_EQ(calls.size(), 3u);
    // The columns are listed first because the fetch without a count takes them from its caller.
    // The counting path made no such call.
    EXPECT_EQ(calls[1].op, Op::list_columns);
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"d", "s", "t"}));
    EXPECT_EQ(calls[2].op, Op::fetch_rows_with_columns);
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"d", "s", "t", "10", "5", "id > 1"}));
    EXPECT_EQ(probe_->started(Op::fetch_rows), 1u) << "the uncounted path runs no count";
}

TEST_F(QueryTest, FetchRowsWithoutCountStopsWhenColumnsCannotBeListed) {
    probe_->edit_replies([](db::testing::Replies &replies) {
        // The column list is the first of the two steps, so its failure must become the answer and
        // keep the second step from starting.
        replies.list_columns = db::testing::always_fail<std::vector<records::ColumnInfo>>("no such table");
    });
    EXPECT_EQ(text(call("fetch_rows", R"({"request":{"connection_id":"c1","database":"d","schema":"s","table":"t",)"
                                      R"("offset":0,"limit":5,"sort":[],"filter":null,"count":false}})")),
              "error: no such table");
    EXPECT_EQ(probe_->started(Op::fetch_rows_with_columns), 0u);
}

TEST_F(QueryTest, ExplainAndValidateIgnoreTheRequestId) {
    // Null here means that validation found no error: the driver's optional came back empty.
    EXPECT_EQ(text(call("validate_query", execute_payload(R"("v")"))), "ok: null");
    EXPECT_EQ(text(call("explain_query", execute_payload(R"("v")"))),
              "ok: " + records::to_json_text(records::ExplainResult{}));
    records::ValidationError invalid;
    probe_->edit_replies([&](db::testing::Replies &replies) {
        replies.validate_query = db::testing::always<std::optional<records::ValidationError>>(invalid);
    });
    // A query found invalid is still a successful command. The finding is the value after "ok: ",
    // not an "error: " answer.
    EXPECT_EQ(text(call("validate_query", execute_payload("null"))), "ok: " + records::to_json_text(invalid));
    // Both commands were given the id "v" and neither registered it.
    EXPECT_EQ(text(call("cancel_execution", cancel_payload("v"))), "ok: false");
}

}  // namespace
}  // namespace morvex::commands::testing
