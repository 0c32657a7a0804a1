// Double-quoted CQL identifiers; see identifiers.hpp.
#include "db/cassandra/identifiers.hpp"

#include "util/sql/quoting.hpp"

namespace morvex::db::cassandra {

std::string quote_cql_ident(std::string_view name) { return util::sql::enclose_doubling(name, "\"", '"'); }

}  // namespace morvex::db::cassandra
