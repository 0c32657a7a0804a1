// Timings of repeated runs, summed up the way every bench reports them: the best run (other work on
// the machine only ever adds time) and the median.
#pragma once

#include <algorithm>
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

}  // namespace morvex::bench
