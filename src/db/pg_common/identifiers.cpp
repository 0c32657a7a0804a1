/*
 * Quotes one identifier for SQL: the name a"b becomes "a""b".
 */
#include "db/pg_common/identifiers.hpp"

#include "util/sql/quoting.hpp"

namespace morvex::db::pg_common {

std::string quote_pg_ident(std::string_view name) { return util::sql::enclose_doubling(name, "\"", '"'); }

}  // namespace morvex::db::pg_common
