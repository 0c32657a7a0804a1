// The import statements; see import.hpp.
#include "db/mssql/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mssql/identifiers.hpp"

namespace morvex::db::mssql {

Result<std::vector<std::string>> mssql_import_statements(std::string_view schema, std::string_view table,
                                                         std::span<const std::string> columns,
                                                         std::span<const std::vector<Json>> rows,
                                                         const ColumnTypes &types) {
    const auto name = fmt::format("{}.{}", quote_mssql_ident(schema), quote_mssql_ident(table));
    const auto column_list = fmt::format("{}", fmt::join(quote_mssql_idents(columns), ", "));
    return mssql_insert_statements(rows, mssql_import_chunk_rows, name, column_list,
                                   util::types_by_position(types, columns));
}

}  // namespace morvex::db::mssql
