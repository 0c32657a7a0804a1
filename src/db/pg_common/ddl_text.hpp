// Dropping and emptying objects of a PostgreSQL-family database, and the DDL text the interface
// shows for a table, a view or a routine.
// Invariant: names reach statement texts only through quote_pg_ident and catalog queries only as
// bound parameters; an object type is never written into SQL except as one of the fixed keywords.
#pragma once

#include <string>
#include <string_view>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

// The keyword of an object type, matched after full Unicode upper-casing: "VIEW", "FUNCTION",
// "PROCEDURE", "MATERIALIZED VIEW", and "TABLE" for anything else, the empty text included.
std::string_view object_kind_keyword(std::string_view object_type);

// DROP ... IF EXISTS ... CASCADE: a missing object is no error, and what depends on it goes too.
Task<void> drop_object(const Pool &pool, const std::string &schema, const std::string &object_name,
                       const std::string &object_type);
// TRUNCATE ... CASCADE: the tables referring to it by a foreign key are emptied as well.
Task<void> truncate_table(const Pool &pool, const std::string &schema, const std::string &table_name);
// A view's definition as CREATE OR REPLACE VIEW; a function's or procedure's definitions (every
// overload, apart by a blank line); anything else, and a routine not found, as CREATE TABLE with
// the columns and the primary key only (an empty body for a missing table).
Task<std::string> get_ddl(const Pool &pool, const std::string &schema, const std::string &object_name,
                          const std::string &object_type);

}  // namespace morvex::db::pg_common
