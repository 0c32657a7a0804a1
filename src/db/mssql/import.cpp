// The import statements; see import.hpp.
#include "db/mssql/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/insert_text.hpp"
#include "db/mssql/identifiers.hpp"
#include "util/ascii.hpp"

namespace morvex::db::mssql {
namespace {

// The type at each column's position. A name that the listing holds only in another case takes
// that column's type, as the server resolves [NAME] to name under the usual case-insensitive
// collations; without a type its numbers and texts would mix again.
std::vector<std::optional<std::string>> types_in_column_order(const ColumnTypes &types,
                                                              std::span<const std::string> columns) {
    auto by_position = db::types_by_position(types, columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (by_position[i]) continue;
        const auto folded = util::ascii_lower(columns[i]);
        std::size_t matches = 0;
        for (const auto &[name, type] : types) {
            if (util::ascii_lower(name) != folded) continue;
            by_position[i] = type;
            ++matches;
        }
        if (matches > 1) by_position[i].reset();  // a case-sensitive table's several columns: none is meant
    }
    return by_position;
}

}  // namespace

Result<std::vector<std::string>> mssql_import_statements(std::string_view schema, std::string_view table,
                                                         std::span<const std::string> columns,
                                                         std::span<const std::vector<Json>> rows,
                                                         const ColumnTypes &types) {
    const auto name = fmt::format("{}.{}", quote_mssql_ident(schema), quote_mssql_ident(table));
    const auto column_list = fmt::format("{}", fmt::join(quote_mssql_idents(columns), ", "));
    return mssql_insert_statements(rows, mssql_import_chunk_rows, name, column_list,
                                   types_in_column_order(types, columns));
}

}  // namespace morvex::db::mssql
