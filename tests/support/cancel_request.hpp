// The request of a cancel as the session list's confirmation sends it, for the driver suites.
// Invariant: the connection id is left empty: a driver's cancel never reads it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "records/server_requests.hpp"

namespace morvex::testing {

inline records::CancelQueryRequest cancel_request(std::string pid, std::optional<std::string> query_start = {},
                                                  std::optional<std::string> query_id = {}) {
    return {.connection_id = "", .pid = std::move(pid), .query_start = std::move(query_start),
            .query_id = std::move(query_id)};
}

}  // namespace morvex::testing
