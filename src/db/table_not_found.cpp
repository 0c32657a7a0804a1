/*
 * Puts both names in verbatim, so an empty schema gives "Table .users not found".
 */
#include "db/table_not_found.hpp"

#include <fmt/format.h>

namespace morvex::db {

runtime::Error table_not_found_error(std::string_view schema, std::string_view table) {
    return runtime::make_error(fmt::format("Table {}.{} not found", schema, table));
}

}  // namespace morvex::db
