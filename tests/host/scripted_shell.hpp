// What the window shell does besides commands, as a test scripts it: file dialogs answer from a
// queue the test fills, window calls are recorded. Invariant: every call, answered or refused, is
// recorded in arrival order, and a dialog never answers without a queued answer.
#pragma once

#include <deque>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch/bridge_protocol.hpp"

namespace morvex::test_host {

class ScriptedShell {
public:
    // One call of the page's shell object, `operation` as the object names it ("window.show",
    // "dialog.open"), `body` its JSON argument or empty.
    dispatch::BridgeReply call(std::string_view operation, std::string_view body);

    // Appends answers for the next dialogs: a JSON array of paths, null standing for a cancel.
    dispatch::BridgeReply queue_dialog_answers(std::string_view body);

    // Every call so far as a JSON array of { "operation", "args" }.
    dispatch::BridgeReply recorded_calls() const;

    // Forgets the calls, the queued answers and the maximized state, between two tests of a suite.
    void reset();

private:
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> dialog_answers_;
    nlohmann::json calls_ = nlohmann::json::array();
    bool maximized_ = false;
};

}  // namespace morvex::test_host
