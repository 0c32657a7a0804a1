// The scripted window and dialogs; see scripted_shell.hpp.
#include "scripted_shell.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace morvex::test_host {

namespace {

constexpr std::array window_operations{
    std::string_view{"window.show"},           std::string_view{"window.minimize"},
    std::string_view{"window.toggleMaximize"}, std::string_view{"window.close"},
    std::string_view{"window.startDragging"},  std::string_view{"window.isMaximized"}};
constexpr std::array dialog_operations{std::string_view{"dialog.open"}, std::string_view{"dialog.save"}};

// The auto parameter accepts both tables, whose array types differ in length.
bool is_one_of(const auto &operations, std::string_view operation) {
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

dispatch::BridgeReply json_reply(const nlohmann::json &value) {
    return {200, dispatch::json_content_type, value.dump()};
}

}  // namespace

// Checks the operation and its arguments before taking the lock, so the mutex covers only the
// shared script state.
dispatch::BridgeReply ScriptedShell::call(std::string_view operation, std::string_view body) {
    const bool is_window = is_one_of(window_operations, operation);
    if (!is_window && !is_one_of(dialog_operations, operation)) return dispatch::text_reply(404, "Not found");
    // An empty body becomes null arguments. Parsing is told not to throw, so malformed text comes
    // back as a discarded value and is answered with 400.
    auto args = body.empty() ? nlohmann::json() : nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded()) return dispatch::text_reply(400, "The call's arguments are not JSON");

    std::lock_guard lock(mutex_);
    // Recorded before the answer queue is looked at, so a dialog refused with 409 still shows up
    // in recorded_calls().
    calls_.push_back({{"operation", operation}, {"args", std::move(args)}});
    if (is_window) {
        if (operation == "window.toggleMaximize") maximized_ = !maximized_;
        // Only "window.isMaximized" answers with a value: false at first, true after one toggle,
        // false after two. Other window calls answer null.
        return json_reply(operation == "window.isMaximized" ? nlohmann::json(maximized_) : nlohmann::json());
    }
    if (dialog_answers_.empty()) {
        return dispatch::text_reply(409, "No dialog answer was queued for " + std::string(operation));
    }
    // Answers leave in the order they were queued, one per dialog, whether it opens or saves.
    auto answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    return json_reply(answer);
}

dispatch::BridgeReply ScriptedShell::queue_dialog_answers(std::string_view body) {
    auto answers = nlohmann::json::parse(body, nullptr, false);
    // Malformed JSON is a discarded value, not an array, so it fails here as well. The whole array
    // is checked before anything is queued: ["/a", 5] adds nothing, and [] is accepted without
    // effect.
    const bool well_formed = answers.is_array() && std::all_of(answers.begin(), answers.end(), [](const auto &answer) {
                                 return answer.is_string() || answer.is_null();
                             });
    if (!well_formed) return dispatch::text_reply(400, "Dialog answers are a JSON array of paths and nulls");
    std::lock_guard lock(mutex_);
    for (auto &answer : answers) dialog_answers_.push_back(std::move(answer));
    return json_reply(nullptr);
}

dispatch::BridgeReply ScriptedShell::recorded_calls() const {
    std::lock_guard lock(mutex_);
    return json_reply(calls_);
}

void ScriptedShell::reset() {
    std::lock_guard lock(mutex_);
    dialog_answers_.clear();
    // A fresh array rather than null, so that recorded_calls() replies "[]" after a reset.
    calls_ = nlohmann::json::array();
    maximized_ = false;
}

}  // namespace morvex::test_host
