// The request of a cancel as the session list's confirmation sends it, and the wait for a session's
// next statement run, for the driver suites. Invariant: the connection id is left empty: a driver's
// cancel never reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "records/server_requests.hpp"

namespace morvex::testing {

inline records::CancelQueryRequest cancel_request(std::string pid, std::optional<std::string> query_start = {},
                                                  std::optional<std::string> query_id = {}) {
    return {.connection_id = "",
            .pid = std::move(pid),
            .query_start = std::move(query_start),
            .query_id = std::move(query_id)};
}

// Reads `current_run` (a session's run as the server shows it, "" between runs) until it shows a
// run other than `seen`, for at most ten seconds; the last reading.
template <class ReadRun>
std::string next_run_after(ReadRun current_run, const std::string &seen) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::string run;; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        run = current_run();
        if ((!run.empty() && run != seen) || std::chrono::steady_clock::now() > until) return run;
    }
}

}  // namespace morvex::testing
