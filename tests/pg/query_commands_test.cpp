// The query commands meeting the PostgreSQL driver: the real dispatcher and command table over the
// real pool manager, connected to the test server; a script run under a request id is cancelled by
// cancel_execution, and the connection serves the next script.
#include <future>

#include "app/startup.hpp"
#include "dispatch/answer_recorder.hpp"
#include "dispatch/dispatcher.hpp"
#include "pg/script_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ScriptTest;
using Json = nlohmann::json;

// Commands are driven by name through a real dispatcher: call() sends JSON arguments, waits for
// the recorded answer and returns it as tagged text, while execute_request() shapes the arguments
// of a script run in database_. SetUp has to connect "pg" first, because every script request
// names its connection by that id. Cancelling needs two commands in flight at once, so that test
// runs its script on a second thread and cancels from its own.
class QueryCommandsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before the server's settings are used.
        if (IsSkipped() || HasFatalFailure()) return;
        dispatcher_.emplace(state_, app::all_commands(), runtime_.executor());
        const Json connection{{"id", "pg"},
                              {"name", "pg"},
                              {"db_type", "postgres"},
                              {"host", server_.host},
                              {"port", server_.port},
                              {"user", server_.user},
                              {"password", server_.password},
                              {"database", server_.database},
                              {"color", ""},
                              {"ssl", false}};
        ASSERT_EQ(call("connect", Json{{"config", connection}}), R"(ok: "pg")");
    }

    // The answer's text, tagged so that a success is never mistaken for an error.
    std::string call(const std::string &name, const Json &arguments) {
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        dispatch::CommandCall command{name, records::CommandPayload{arguments}, recorder->responder()};
        // A refused command ends here with a text of its own; waiting on the recorder would be
        // pointless.
        if (!dispatcher_->invoke_handler(std::move(command))) return "not found";
        if (!recorder->wait_for(1)) return "no answer";
        const auto answer = recorder->answers().front();
        return answer ? "ok: " + answer.value() : "error: " + answer.message();
    }

    Json execute_request(const std::string &sql, const Json &request_id = nullptr) {
        Json request{{"connection_id", "pg"}, {"database", database_}, {"sql", sql}};
        // Without an id the key is left out, not sent as null.
        if (!request_id.is_null()) request["request_id"] = request_id;
        return Json{{"request", request}};
    }

    std::shared_ptr<dispatch::AppState> state_ = app::create_app_state([](const std::string &, const std::string &) {});
    std::optional<dispatch::Dispatcher> dispatcher_;
};

TEST_F(QueryCommandsTest, CancelExecutionStopsTheRunOfItsRequestId) {
    const std::string sleeping = "SELECT pg_sleep(30)";
    auto running = std::async(std::launch::async,
                              [&] { return call("execute_query", execute_request(sleeping, "r1")); });
    // Waiting for the statement comes before the cancel; otherwise the cancel could arrive before
    // r1 is registered and answer false.
    const std::string backend = await_running(sleeping);
    EXPECT_EQ(call("cancel_execution", Json{{"requestId", "r1"}}), "ok: true");
    EXPECT_EQ(running.get(), "error: Query cancelled");
    EXPECT_TRUE(backend_gone(backend));
    EXPECT_EQ(call("cancel_execution", Json{{"requestId", "r1"}}), "ok: false") << "the run left no registration";

    const auto next = call("execute_query", execute_request("SELECT 'next' AS word", "r2"));
    // rfind from position 0 can only match at the front, so this is a prefix test. It must stop
    // the test on failure, since the next line cuts off those four characters and parses the rest
    // as JSON.
    ASSERT_EQ(next.rfind("ok: ", 0), 0u) << next;
    const auto result = Json::parse(next.substr(4));
    EXPECT_EQ(result.at("rows"), Json::parse(R"([["next"]])"));
}

TEST_F(QueryCommandsTest, AScriptWithoutRequestIdAnswersItsResult) {
    const auto answer = call("execute_query", execute_request("CREATE TABLE t (x int); INSERT INTO t VALUES (1), (2)"));
    ASSERT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    const auto result = Json::parse(answer.substr(4));
    EXPECT_EQ(result.at("rows_affected"), 2);
    EXPECT_EQ(result.at("is_select"), false);
    EXPECT_EQ(call("execute_query", execute_request("COPY t TO STDOUT")).rfind("error: COPY ... TO STDOUT", 0), 0u);
}

}  // namespace
}  // namespace morvex::db::pg_common
