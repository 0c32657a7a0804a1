// MssqlDriver's connection probe: one SELECT through the client. Invariant: true only when the
// statement ran; any failure is the client's own error.
#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {

Task<bool> MssqlDriver::test_connection() {
    auto probed = co_await query("SELECT 1");
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::mssql
