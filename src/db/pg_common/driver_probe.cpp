// PgDriver's connection probe: one SELECT on the main pool. Invariant: true only when the statement
// ran; any failure is the pool's own error.
#include "db/pg_common/driver.hpp"

namespace morvex::db::pg_common {

Task<bool> PgDriver::test_connection() {
    auto probing = query_on(main_pool_, "SELECT 1");
    auto rows = co_await std::move(probing);
    if (!rows) co_return std::move(rows).error();
    co_return true;
}

}  // namespace morvex::db::pg_common
