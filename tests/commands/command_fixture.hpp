// A running command surface for tests: the real dispatcher and command table over a real
// PoolManager whose connections are fake drivers sharing one probe.
// Invariant: the runtime is created first and destroyed last, after everything that may park on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/startup.hpp"
#include "dispatch/answer_recorder.hpp"
#include "dispatch/dispatcher.hpp"
#include "records/json_text.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_driver.hpp"

namespace morvex::commands::testing {

using db::testing::Op;

class CommandTest : public ::testing::Test {
protected:
    CommandTest() : CommandTest(runtime::RuntimeOptions{.worker_threads = 4}) {}
    explicit CommandTest(runtime::RuntimeOptions options) : runtime_(options) {
        connector_.set_probe_chooser([probe = probe_](const records::ConnectionConfig &) { return probe; });
        state_->pool = std::make_shared<db::PoolManager>(connector_.factory());
        state_->cancels = db::CancelRegistry::create();
        dispatcher_.emplace(state_, app::all_commands(), runtime_.executor());
    }

    // Opens a fake connection under `id`.
    void connect(const std::string &id) {
        records::ConnectionConfig config;
        config.id = id;
        auto opened = runtime::block_on(runtime_, state_->pool->connect(config));
        ASSERT_TRUE(opened.ok()) << opened.message();
    }

    dispatch::Answer call(std::string_view name, records::CommandPayload payload) {
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        dispatch::CommandCall command{std::string(name), std::move(payload), recorder->responder()};
        if (!dispatcher_->invoke_handler(std::move(command))) return make_error(dispatch::command_not_found(name));
        if (!recorder->wait_for(1)) return make_error("no answer within the hang limit");
        return recorder->answers().front();
    }
    dispatch::Answer call(std::string_view name, std::string_view json_payload) {
        auto parsed = records::parse_json_text(json_payload);
        EXPECT_TRUE(parsed.ok()) << json_payload;
        return call(name, records::CommandPayload{std::move(*parsed)});
    }

    // The answer's text, success or failure, tagged so a success is never mistaken for an error.
    static std::string text(const dispatch::Answer &answer) {
        return answer.ok() ? "ok: " + answer.value() : "error: " + answer.message();
    }

    runtime::Runtime runtime_;
    std::shared_ptr<db::testing::FakeDriverProbe> probe_ = std::make_shared<db::testing::FakeDriverProbe>();
    db::testing::FakeConnector connector_;
    std::shared_ptr<dispatch::AppState> state_ = std::make_shared<dispatch::AppState>();
    std::optional<dispatch::Dispatcher> dispatcher_;
};

}  // namespace morvex::commands::testing
