// MySqlFamilyDriver's connection probe, the same for the three kinds. Invariant: true only when the
// probe ran.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/probe.hpp"

namespace morvex::db::mysql_common {

Task<bool> MySqlFamilyDriver::test_connection() {
    auto probing = mysql_common::test_connection(pool_);
    auto probed = co_await std::move(probing);
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::mysql_common
