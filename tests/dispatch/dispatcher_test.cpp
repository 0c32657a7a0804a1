// The dispatcher: exact name matching, one task per accepted call, exactly one answer per call
// (also when the handler throws), and no ordering between concurrent calls.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "dispatch/answer_recorder.hpp"
#include "dispatch/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_driver.hpp"

namespace morvex::dispatch {
namespace {

using testing::AnswerRecorder;

// Runs a dispatcher on a real runtime with four workers and checks what each call gets back. A
// test fills a command table with small handlers, has the fixture build a dispatcher from it, and
// sends calls whose answers land in a recorder. Tasks finish on other threads, so a test waits for
// the expected answers before reading them. Where exactly one answer matters, it also stops the
// runtime before counting. Immediate commands are the exception, as their answers are read without
// waiting.
boost::asio::awaitable<Answer> answer_name(CommandContext context) { co_return std::string(context.name); }
boost::asio::awaitable<Answer> answer_failure(CommandContext) { co_return make_error("it failed"); }
// The unreachable co_return is what makes this a coroutine. Without it the throw would leave the
// plain call, instead of happening inside the running body.
boost::asio::awaitable<Answer> throw_standard(CommandContext) {
    throw std::runtime_error("thrown inside");
    co_return std::string("unreached");
}
// An int carries no what() text, so the answer to this one has to be a fixed message.
boost::asio::awaitable<Answer> throw_other(CommandContext) {
    throw 42;
    co_return std::string("unreached");
}

// GoogleTest builds a fresh fixture for each test, so a test may stop its runtime without
// affecting the others.
class DispatcherTest : public ::testing::Test {
protected:
    // Declared first so it outlives everything that parks coroutines on it.
    std::optional<runtime::Runtime> runtime_{std::in_place, runtime::RuntimeOptions{.worker_threads = 4}};
    std::shared_ptr<const AppState> state_ = std::make_shared<AppState>();

    // The optional lets a test destroy the dispatcher midway while the runtime keeps going. It
    // needs a live runtime_, so it can't be called after stop.
    std::optional<Dispatcher> make(CommandTable table) {
        return std::optional<Dispatcher>(std::in_place, state_, std::move(table), runtime_->executor());
    }
    // Stopping the runtime ends every task, so any second answer has been given by then.
    void stop(std::optional<Dispatcher> &dispatcher) {
        // The dispatcher goes first because it was given the runtime's executor.
        dispatcher.reset();
        runtime_.reset();
    }
    // The responder shares ownership of the recorder, so a late answer still has somewhere to
    // land.
    static CommandCall call(std::string name, const std::shared_ptr<AnswerRecorder> &recorder) {
        return CommandCall{std::move(name), records::CommandPayload{records::Json::object()}, recorder->responder()};
    }
};

TEST_F(DispatcherTest, NamesMatchExactlyOrNotAtAll) {
    auto dispatcher = make(CommandTable{{"list_databases", answer_name}});
    struct Case {
        const char *label;
        std::string name;
    };
    // The last name needs its explicit length: 14 letters plus the nul make 15. Built from the
    // literal alone, the string would end at the nul and equal the registered name.
    const Case cases[] = {
        {"letter case", "List_databases"},
        {"all capitals", "LIST_DATABASES"},
        {"trailing space", "list_databases "},
        {"leading space", " list_databases"},
        {"one letter missing", "list_databse"},
        {"prefix", "list_"},
        {"empty", ""},
        {"embedded nul", std::string("list_databases\0", 15)},
    };
    // Refused and accepted calls share one recorder, so an answer to any refused call would raise
    // the final count above 1.
    auto recorder = std::make_shared<AnswerRecorder>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(dispatcher->invoke_handler(call(c.name, recorder)));
        EXPECT_EQ(command_not_found(c.name), "Command " + c.name + " not found");
    }
    ASSERT_TRUE(dispatcher->invoke_handler(call("list_databases", recorder)));
    ASSERT_TRUE(recorder->wait_for(1));
    stop(dispatcher);
    // Refused calls were dropped unanswered; only the accepted one was answered.
    ASSERT_EQ(recorder->answers().size(), 1u);
    EXPECT_EQ(recorder->answers()[0].value(), "list_databases");
}

TEST_F(DispatcherTest, EveryAcceptedCallIsAnsweredOnceWithItsOutcome) {
    CommandTable table{{"ok", answer_name},
                       {"fails", answer_failure},
                       {"throws", throw_standard},
                       {"throws_other", throw_other},
                       {"throws_before_start", [](CommandContext) -> boost::asio::awaitable<Answer> {
                            // This lambda has no co_return or co_await, so it throws while being
                            // called, before any awaitable exists. The call must still count as
                            // accepted and be answered with the exception's text.
                            throw std::logic_error("refused to start");
                        }}};
    struct Case {
        const char *name;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"ok", true, "ok"},
        {"fails", false, "it failed"},
        {"throws", false, "thrown inside"},
        {"throws_other", false, "the command ended abnormally"},
        {"throws_before_start", false, "refused to start"},
    };
    auto dispatcher = make(std::move(table));
    // One recorder per call, because the tasks may finish in any order; recorder i belongs to case
    // i.
    std::vector<std::shared_ptr<AnswerRecorder>> recorders;
    for (const auto &c : cases) {
        recorders.push_back(std::make_shared<AnswerRecorder>());
        ASSERT_TRUE(dispatcher->invoke_handler(call(c.name, recorders.back())));
    }
    // All answers must be in before stop, which ends whatever is still running.
    for (auto &recorder : recorders) ASSERT_TRUE(recorder->wait_for(1));
    stop(dispatcher);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto answers = recorders[i]->answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].ok(), cases[i].ok);
        EXPECT_EQ(cases[i].ok ? answers[0].value() : answers[0].message(), cases[i].text);
    }
}

TEST_F(DispatcherTest, ConcurrentCallsRunSideBySide) {
    // Each call parks until both have started: a dispatcher that ran them one after another would
    // never start the second, and the hang guard of the wait would fail the test.
    auto gate = std::make_shared<db::testing::Gate>();
    auto started = std::make_shared<db::testing::Signal>();
    CommandTable table{{"execute_query", [gate, started](CommandContext) -> boost::asio::awaitable<Answer> {
                            // Notifies before waiting at the gate, so the test learns that a call
                            // has started while it still can't finish.
                            started->notify();
                            co_await gate->passed();
                            co_return std::string("done");
                        }}};
    auto dispatcher = make(std::move(table));
    auto first = std::make_shared<AnswerRecorder>();
    auto second = std::make_shared<AnswerRecorder>();
    ASSERT_TRUE(dispatcher->invoke_handler(call("execute_query", first)));
    ASSERT_TRUE(dispatcher->invoke_handler(call("execute_query", second)));
    ASSERT_TRUE(started->wait_for(2));
    // The gate is still closed, so no answer can exist yet, whether or not the calls have reached
    // their wait.
    EXPECT_TRUE(first->answers().empty());
    gate->open();
    ASSERT_TRUE(first->wait_for(1));
    ASSERT_TRUE(second->wait_for(1));
    EXPECT_EQ(first->answers()[0].value(), "done");
    EXPECT_EQ(second->answers()[0].value(), "done");
}

TEST_F(DispatcherTest, TheTaskKeepsTheHandlerAliveAfterTheDispatcherIsGone) {
    auto gate = std::make_shared<db::testing::Gate>();
    auto started = std::make_shared<db::testing::Signal>();
    auto text = std::make_shared<std::string>("kept");
    // A coroutine lambda's captures live in the lambda object, not in the coroutine frame. Reading
    // text after the wait is therefore valid only while something keeps the handler itself alive.
    CommandTable table{{"wait", [gate, started, text](CommandContext) -> boost::asio::awaitable<Answer> {
                            started->notify();
                            co_await gate->passed();
                            co_return *text;
                        }}};
    auto dispatcher = make(std::move(table));
    auto recorder = std::make_shared<AnswerRecorder>();
    ASSERT_TRUE(dispatcher->invoke_handler(call("wait", recorder)));
    ASSERT_TRUE(started->wait_for(1));
    // Resets only the dispatcher rather than calling stop: the runtime has to keep running so that
    // the parked task can resume and answer.
    dispatcher.reset();
    gate->open();
    ASSERT_TRUE(recorder->wait_for(1));
    EXPECT_EQ(recorder->answers()[0].value(), "kept");
}

TEST_F(DispatcherTest, AnImmediateCommandIsAnsweredOnTheCallingThreadBeforeReturning) {
    const auto caller = std::this_thread::get_id();
    CommandTable table{
        {"at_once", Command::immediate([caller](CommandContext context) -> Answer {
             // A wrong thread is reported as a failed answer, which the ok check below then
             // catches.
             if (std::this_thread::get_id() != caller) return make_error("ran on another thread");
             return std::string(context.name);
         })},
        {"at_once_fails", Command::immediate([](CommandContext) -> Answer { return make_error("it failed"); })},
        {"at_once_throws", Command::immediate([](CommandContext) -> Answer { throw std::runtime_error("thrown"); })},
        {"at_once_throws_other", Command::immediate([](CommandContext) -> Answer { throw 42; })},
    };
    struct Case {
        const char *name;
        bool ok;
        std::string text;
    };
    // Exceptions must come back as answers here too, although the handler runs inside
    // invoke_handler and could otherwise throw straight into the caller.
    const Case cases[] = {
        {"at_once", true, "at_once"},
        {"at_once_fails", false, "it failed"},
        {"at_once_throws", false, "thrown"},
        {"at_once_throws_other", false, "the command ended abnormally"},
    };
    auto dispatcher = make(std::move(table));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<AnswerRecorder>();
        ASSERT_TRUE(dispatcher->invoke_handler(call(c.name, recorder)));
        // Read without wait_for on purpose: a command merely queued to a worker could still show
        // zero answers here.
        const auto answers = recorder->answers();
        ASSERT_EQ(answers.size(), 1u) << "answered before invoke_handler returned";
        EXPECT_EQ(answers[0].ok(), c.ok);
        EXPECT_EQ(c.ok ? answers[0].value() : answers[0].message(), c.text);
    }
    stop(dispatcher);
}

}  // namespace
}  // namespace morvex::dispatch
