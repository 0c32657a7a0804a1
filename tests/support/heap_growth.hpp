// HeapGrowth: how far the live heap rose above its starting level while a piece of work ran, for
// the tests that show a result is streamed rather than held. Invariant: freed memory that the
// sanitizer keeps in quarantine does not count, so only what is still held shows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; g++ ships no header declaring it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace morvex::testing {

// Bytes the process has allocated and not freed (freed memory the sanitizer holds back excluded).
inline std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The most the live heap grew above its level at construction while the sampler ran.
class HeapGrowth {
public:
    HeapGrowth() : base_(live_heap_bytes()), sampler_([this](const std::stop_token &stop) { sample(stop); }) {}
    std::size_t peak() {
        sampler_.request_stop();
        sampler_.join();
        return peak_;
    }

private:
    void sample(const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            const auto live = live_heap_bytes();
            if (live > base_) peak_ = std::max(peak_, live - base_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::size_t base_;
    std::size_t peak_ = 0;
    std::jthread sampler_;
};

}  // namespace morvex::testing
