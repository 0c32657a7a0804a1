/*
 * Needs no pool, so the listing succeeds without a connection.
 */
#include "db/cockroachdb/triggers.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::TriggerInfo>> list_triggers() { co_return std::vector<records::TriggerInfo>{}; }

}  // namespace morvex::db::cockroachdb
