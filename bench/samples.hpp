// Timings of repeated runs, summed up the way every bench reports them: the best run (other work on
// the machine only ever adds time) and the median.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace morvex::bench {

struct Samples {
    std::vector<double> ms;

    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Runs `work`, adds its time to `samples` and answers its result.
template <class Work>
auto timed(Samples &samples, Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    auto result = work();
    samples.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return result;
}

// Runs both sides `rounds` times, taking turns at going first so that neither always meets a
// warmer cache; `after_round(i)` runs after both.
template <class First, class Second, class After>
void take_turns(int rounds, First &&first, Second &&second, After &&after_round) {
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            first();
            second();
        } else {
            second();
            first();
        }
        after_round(i);
    }
}

}  // namespace morvex::bench
