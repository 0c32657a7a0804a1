// Ownership of a lock taken from AsyncMutex or AsyncRwLock, released when the guard is dropped,
// from whatever thread drops it. Invariant: a guard releases exactly once; default-constructed
// and moved-from guards own nothing.
#pragma once

#include <memory>
#include <utility>

namespace morvex::runtime::detail {

// Which side of a lock a guard holds; the state's release(Access) overload picks the bookkeeping.
struct Exclusive {};
struct Shared {};

template <class State, class Access>
class [[nodiscard]] Guard {
public:
    Guard() = default;
    explicit Guard(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

    Guard(Guard &&) noexcept = default;
    Guard &operator=(Guard &&other) noexcept {
        if (this != &other) {
            unlock();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

    ~Guard() { unlock(); }

    // Releases before the end of scope; the lock passes to the next waiter in line.
    void unlock() {
        if (auto state = std::move(state_)) state->release(Access{});
    }

    bool owns_lock() const noexcept { return state_ != nullptr; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace morvex::runtime::detail
