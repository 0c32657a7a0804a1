// The names of the bridge commands the host received, in arrival order, for tests that check what
// a page asked of the backend while it was meant to be idle. Invariant: every command request is
// recorded before it is answered, whatever its answer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "dispatch/bridge_protocol.hpp"

namespace morvex::test_host {

class CommandLog {
public:
    void record(std::string command);

    // Every command name so far as a JSON array of texts.
    dispatch::BridgeReply recorded() const;

    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

}  // namespace morvex::test_host
