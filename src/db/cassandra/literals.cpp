// Column literals; see literals.hpp.
#include "db/cassandra/literals.hpp"
#include "db/change_errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db::cassandra {

// Build this once for a change set and keep it alive: CqlLiteralContext borrows the map.
CqlColumnTypes cql_column_types(std::span<const records::ColumnInfo> columns) {
    CqlColumnTypes types;
    for (const auto &column : columns) types.insert_or_assign(column.name, column.data_type);
    return types;
}

Result<std::string> cql_literal_for_column(const CqlLiteralContext &context, std::string_view column,
                                           const Json &value) {
    // The map is keyed by std::string without a transparent hash, so the view is copied for the
    // lookup.
    const auto type = context.column_types.find(std::string(column));
    if (type == context.column_types.end()) return cql_literal(value);
    // The type text is parsed on each call; a failure goes back to the caller as it is.
    return cql_literal_for_type(parse_cql_type(type->second), value, context.udts);
}

std::string join_key_values(const db::KeyPairs &pairs) {
    return fmt::format("{}", fmt::join(db::format_key_values(pairs), ", "));
}

}  // namespace morvex::db::cassandra
