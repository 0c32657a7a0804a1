// The pause a listener takes after a failed accept. The connection it could not take stays queued,
// so a listener tried again at once is ready again at once and fails again (at the open-files limit,
// until some descriptor is closed): without the pause its loop spins. Invariant: a run of failures,
// however many pauses it takes, is one run until an accept succeeds.
#pragma once

#include <chrono>
#include <utility>

namespace morvex::platform {

class AcceptPause {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto length = std::chrono::milliseconds(250);

    // An accept failed at `now`: the listener is left alone until resume_at(). True for the first
    // failure since an accept last succeeded, the one worth reporting.
    bool failed(Clock::time_point now) noexcept {
        resume_at_ = now + length;
        return !std::exchange(failing_, true);
    }
    // An accept succeeded: the next failure starts a new run.
    void succeeded() noexcept { failing_ = false; }

    Clock::time_point resume_at() const noexcept { return resume_at_; }

private:
    Clock::time_point resume_at_{};
    bool failing_ = false;
};

}  // namespace morvex::platform
