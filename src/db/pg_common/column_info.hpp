// The rule both PostgreSQL-family column listings share for turning a row into a ColumnInfo: the
// type text with its length or precision and scale, and which columns the server fills itself.
// Invariant: only character lengths and the precision of numeric/decimal decorate a type; every
// other type text stays as the server named it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pg_common/result.hpp"
#include "records/catalog_results.hpp"

namespace morvex::db::pg_common {

// Where the two kinds' column rows differ.
struct ColumnRowRules {
    bool ordinal_is_int8;         // ordinal_position arrives as int8; its low 32 bits are kept
    bool unique_rowid_generates;  // a default calling unique_rowid() is filled by the server
};

inline constexpr ColumnRowRules postgres_column_rules{false, false};
inline constexpr ColumnRowRules cockroach_column_rules{true, true};

std::string column_type_text(const std::string &data_type, std::optional<std::int32_t> character_maximum_length,
                             std::optional<std::int32_t> numeric_precision, std::optional<std::int32_t> numeric_scale);

bool is_auto_generated(std::string_view is_identity, std::string_view is_generated,
                       const std::optional<std::string> &default_value, bool unique_rowid_generates);

Result<records::ColumnInfo> column_info_from_row(const Rows &rows, int row, const ColumnRowRules &rules);

}  // namespace morvex::db::pg_common
