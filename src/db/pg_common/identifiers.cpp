#include "db/pg_common/identifiers.hpp"

namespace morvex::db::pg_common {

std::string quote_pg_ident(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace morvex::db::pg_common
