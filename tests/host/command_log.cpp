// The received bridge commands; see command_log.hpp.
#include "command_log.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace morvex::test_host {

void CommandLog::record(std::string command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

dispatch::BridgeReply CommandLog::recorded() const {
    std::lock_guard lock(mutex_);
    // The array is built and serialised while the lock is held, so a concurrent record() cannot
    // change the vector midway; with nothing recorded the body is "[]".
    return dispatch::BridgeReply{200, dispatch::json_content_type, nlohmann::json(commands_).dump()};
}

void CommandLog::reset() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

}  // namespace morvex::test_host
