// Collects the answers a responder receives, so tests can wait for them and count them.
// Invariant: waits are bounded by the hang limit; a missing answer fails, it never hangs the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "dispatch/command.hpp"

namespace morvex::dispatch::testing {

class AnswerRecorder : public std::enable_shared_from_this<AnswerRecorder> {
public:
    Responder responder() {
        return [self = shared_from_this()](Answer answer) {
            std::lock_guard lock(self->mutex_);
            self->answers_.push_back(std::move(answer));
            self->changed_.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= count; });
    }
    std::vector<Answer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

}  // namespace morvex::dispatch::testing
