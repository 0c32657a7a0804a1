#include "db/pg_common/column_info.hpp"

#include <fmt/format.h>

#include "db/pg_common/catalog_row.hpp"

namespace morvex::db::pg_common {

std::string column_type_text(const std::string &data_type, std::optional<std::int32_t> character_maximum_length,
                             std::optional<std::int32_t> numeric_precision, std::optional<std::int32_t> numeric_scale) {
    if (character_maximum_length) return fmt::format("{}({})", data_type, *character_maximum_length);
    if ((data_type == "numeric" || data_type == "decimal") && numeric_precision) {
        if (numeric_scale && *numeric_scale > 0)
            return fmt::format("{}({},{})", data_type, *numeric_precision, *numeric_scale);
        return fmt::format("{}({})", data_type, *numeric_precision);
    }
    return data_type;
}

bool is_auto_generated(std::string_view is_identity, std::string_view is_generated,
                       const std::optional<std::string> &default_value, bool unique_rowid_generates) {
    if (is_identity == "YES" || is_generated == "ALWAYS") return true;
    if (!default_value) return false;
    return default_value->starts_with("nextval(") ||
           (unique_rowid_generates && default_value->starts_with("unique_rowid("));
}

Result<records::ColumnInfo> column_info_from_row(const Rows &rows, int row, const ColumnRowRules &rules) {
    records::ColumnInfo column;
    auto texts = required_texts<5>(rows, row,
                                   {"is_nullable", "is_identity", "is_generated", "data_type", "column_name"});
    if (!texts) return std::move(texts).error();
    auto &[is_nullable, is_identity, is_generated, data_type, name] = *texts;
    auto is_pk = rows.get<bool>(row, "is_pk");
    if (!is_pk) return std::move(is_pk).error();
    auto pk_position = rows.get<std::int32_t>(row, "pk_position");
    if (!pk_position) return std::move(pk_position).error();
    if (rules.ordinal_is_int8) {
        auto ordinal = rows.get<std::int64_t>(row, "ordinal_position");
        if (!ordinal) return std::move(ordinal).error();
        column.ordinal_position = static_cast<std::int32_t>(static_cast<std::uint32_t>(*ordinal & 0xFFFFFFFF));
    } else {
        auto ordinal = rows.get<std::int32_t>(row, "ordinal_position");
        if (!ordinal) return std::move(ordinal).error();
        column.ordinal_position = *ordinal;
    }

    column.name = std::move(name);
    column.data_type = column_type_text(data_type, optional_field<std::int32_t>(rows, row, "character_maximum_length"),
                                        optional_field<std::int32_t>(rows, row, "numeric_precision"),
                                        optional_field<std::int32_t>(rows, row, "numeric_scale"));
    column.is_nullable = is_nullable == "YES";
    column.is_primary_key = *is_pk;
    column.primary_key_position = *pk_position;
    column.default_value = optional_field<std::string>(rows, row, "column_default");
    column.is_auto_generated = is_auto_generated(is_identity, is_generated, column.default_value,
                                                 rules.unique_rowid_generates);
    return column;
}

}  // namespace morvex::db::pg_common
