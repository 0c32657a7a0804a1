/*
 * Hands out ids, taking those given back before any that were never used.
 */
#include "db/cassandra/cql/stream_ids.hpp"

namespace morvex::db::cassandra::cql {

std::optional<std::int16_t> StreamIds::acquire() {
    if (!released_.empty()) {
        const std::int16_t id = released_.back();
        released_.pop_back();
        return id;
    }
    // The counter is wider than an id so that it can reach 32768, one past the last id.
    if (never_used_ == count) return std::nullopt;
    return static_cast<std::int16_t>(never_used_++);
}

}  // namespace morvex::db::cassandra::cql
