// CockroachDB's trigger listing: its catalog has no triggers to read. Invariant: the answer is
// always an empty list, given at once, with nothing sent to the server.
#pragma once

#include <vector>

#include "db/driver.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::TriggerInfo>> list_triggers();

}  // namespace morvex::db::cockroachdb
