// One save of the table grid's edits: updated cells, inserted rows and deleted rows of one table,
// applied by the driver as one change set. Cell values are kept exactly as sent, JSON kind included
// (the string "42" stays a string); every field is required, the three lists even when empty.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "records/json_read.hpp"

namespace morvex::records {

// Position of an edited row among the rows the interface shows, counted from 0. A type of its own
// because its refusals name the kind "usize", not "u64".
struct RowIndex {
    std::uint64_t value = 0;

    friend bool operator==(const RowIndex &, const RowIndex &) = default;
};

template <>
struct JsonReader<RowIndex> {
    static std::string expected() { return "usize"; }
    static ReadStatus read(const Json &json, RowIndex &out) {
        if (json.is_number_unsigned()) {
            out.value = json.get<std::uint64_t>();
            return {};
        }
        if (json.is_number_integer()) {
            const auto value = json.get<std::int64_t>();
            if (value < 0) return invalid_value(fmt::format("integer `{}`", value), expected());
            out.value = static_cast<std::uint64_t>(value);
            return {};
        }
        return invalid_type(json, expected());
    }
};

struct CellChange {
    RowIndex row_index;
    std::string column_name;
    // Null is a value here (SQL NULL), not an absence.
    Json old_value;
    Json new_value;
    std::vector<ColumnValue> primary_key_values;

    friend bool operator==(const CellChange &, const CellChange &) = default;

    static constexpr std::string_view json_name = "CellChange";
    static constexpr auto json_fields() {
        return std::tuple{field("row_index", &CellChange::row_index), field("column_name", &CellChange::column_name),
                          field("old_value", &CellChange::old_value), field("new_value", &CellChange::new_value),
                          field("primary_key_values", &CellChange::primary_key_values)};
    }
};

struct NewRow {
    // May name a column twice; kept in order, never merged.
    std::vector<ColumnValue> values;

    friend bool operator==(const NewRow &, const NewRow &) = default;

    static constexpr std::string_view json_name = "NewRow";
    static constexpr auto json_fields() { return std::tuple{field("values", &NewRow::values)}; }
};

struct DeleteRow {
    std::vector<ColumnValue> primary_key_values;

    friend bool operator==(const DeleteRow &, const DeleteRow &) = default;

    static constexpr std::string_view json_name = "DeleteRow";
    static constexpr auto json_fields() {
        return std::tuple{field("primary_key_values", &DeleteRow::primary_key_values)};
    }
};

struct DataChanges {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;
    std::vector<CellChange> updates;
    std::vector<NewRow> inserts;
    std::vector<DeleteRow> deletes;

    friend bool operator==(const DataChanges &, const DataChanges &) = default;

    static constexpr std::string_view json_name = "DataChanges";
    static constexpr auto json_fields() {
        using R = DataChanges;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("database", &R::database),
                          field("schema", &R::schema),
                          field("table", &R::table),
                          field("updates", &R::updates),
                          field("inserts", &R::inserts),
                          field("deletes", &R::deletes)};
    }
};

}  // namespace morvex::records
