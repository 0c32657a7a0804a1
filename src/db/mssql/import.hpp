// The statements of a row import into a SQL Server table: multi-row INSERTs into [schema].[table]
// of at most mssql_import_chunk_rows rows each, and the transaction control around them.
// Invariant: names are bracket-quoted and values are literals of mssql_import_literal, so no
// imported text can end a statement early.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/mssql/literals.hpp"

namespace morvex::db::mssql {

inline constexpr std::size_t mssql_import_chunk_rows = 100;

inline constexpr std::string_view mssql_import_begin = "BEGIN TRANSACTION";
inline constexpr std::string_view mssql_import_commit = "COMMIT TRANSACTION";
// Some failures end the transaction on the server already; a bare ROLLBACK would then fail too.
inline constexpr std::string_view mssql_import_rollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";

// One INSERT per chunk, in row order; no rows give no statement. Each value is written for the type
// `types` names for its column (by exact name; none: the type-free literal). Rows are not matched to
// the columns otherwise: the server refuses a row of the wrong length. Fails for a value that no
// literal of its column's type holds (an odd number of hex digits for a binary column).
Result<std::vector<std::string>> mssql_import_statements(std::string_view schema, std::string_view table,
                                                         std::span<const std::string> columns,
                                                         std::span<const std::vector<Json>> rows,
                                                         const ColumnTypes &types);

}  // namespace morvex::db::mssql
