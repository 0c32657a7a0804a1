/*
 * Tests a server by running one constant statement through execute_on.
 */
#include "db/mysql_common/probe.hpp"

namespace morvex::db::mysql_common {

Task<void> test_connection(const Pool &pool) { return execute_on(pool, "SELECT 1"); }

}  // namespace morvex::db::mysql_common
