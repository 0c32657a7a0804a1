// The connection probe of the MySQL-family drivers: proof that the server answers a statement.
// Invariant: it only reads ("SELECT 1"), and its failure is the client's error text unchanged.
#pragma once

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// "SELECT 1" on a connection of the pool; its rows are not looked at.
Task<void> test_connection(const Pool &pool);

}  // namespace morvex::db::mysql_common
