// The DDL text the interface shows for a MySQL-family object: the server's own SHOW CREATE answer,
// on a connection the pool hands out for it. Invariant: the object type only picks one of the fixed
// SHOW CREATE forms; the names are quoted and qualified by the database.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// SHOW CREATE VIEW, FUNCTION or PROCEDURE by the object type (any letter case), SHOW CREATE TABLE
// for every other type; the CREATE statement exactly as the server prints it.
Task<std::string> get_ddl(const Pool &pool, const std::string &database, const std::string &object_name,
                          const std::string &object_type);

}  // namespace morvex::db::mysql_common
