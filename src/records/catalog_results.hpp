// The records with which the catalog listings answer; every driver fills the same ones, naming
// only the members it knows (each member has an initializer). The order of json_fields() is the
// wire order, and every member it names is always written: an absent optional as null, never left
// out. A member outside json_fields() is the drivers' own knowledge and never goes on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/json_read.hpp"

namespace morvex::records {

struct DatabaseInfo {
    std::string name{};

    static constexpr std::string_view json_name = "DatabaseInfo";
    static constexpr auto json_fields() { return std::tuple{field("name", &DatabaseInfo::name)}; }
};

// A schema has exactly the form of a database, so both listings share one record and one writer.
using SchemaInfo = DatabaseInfo;

struct TableInfo {
    std::string name{};
    std::string schema{};
    // As the database names it; the default schema graph keeps only "TABLE" and "BASE TABLE".
    std::string table_type{};
    std::optional<std::int64_t> row_count_estimate{};
    std::optional<std::string> parent_table{};
    std::optional<std::string> partition_strategy{};
    std::optional<std::string> partition_bound{};
    std::optional<bool> is_default_partition{};
    std::optional<std::int64_t> total_bytes{};

    static constexpr std::string_view json_name = "TableInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &TableInfo::name),
                          field("schema", &TableInfo::schema),
                          field("table_type", &TableInfo::table_type),
                          field("row_count_estimate", &TableInfo::row_count_estimate),
                          field("parent_table", &TableInfo::parent_table),
                          field("partition_strategy", &TableInfo::partition_strategy),
                          field("partition_bound", &TableInfo::partition_bound),
                          field("is_default_partition", &TableInfo::is_default_partition),
                          field("total_bytes", &TableInfo::total_bytes)};
    }
};

// Also the column description of a page of table rows.
struct ColumnInfo {
    std::string name{};
    std::string data_type{};
    bool is_nullable = false;
    bool is_primary_key = false;
    std::optional<std::string> default_value{};
    std::int32_t ordinal_position = 0;
    bool is_auto_generated = false;
    // The column's place in the primary key as declared, from 1; 0 outside the key or where the
    // listing does not read it. Pages break ties in this order; not written.
    std::int32_t primary_key_position = 0;

    static constexpr std::string_view json_name = "ColumnInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &ColumnInfo::name),
                          field("data_type", &ColumnInfo::data_type),
                          field("is_nullable", &ColumnInfo::is_nullable),
                          field("is_primary_key", &ColumnInfo::is_primary_key),
                          field("default_value", &ColumnInfo::default_value),
                          field("ordinal_position", &ColumnInfo::ordinal_position),
                          field("is_auto_generated", &ColumnInfo::is_auto_generated)};
    }
};

struct IndexInfo {
    std::string name{};
    std::vector<std::string> columns{};  // in index order
    bool is_unique = false;
    std::string index_type{};

    static constexpr std::string_view json_name = "IndexInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &IndexInfo::name), field("columns", &IndexInfo::columns),
                          field("is_unique", &IndexInfo::is_unique), field("index_type", &IndexInfo::index_type)};
    }
};

// One referencing column of a foreign key of this table; a composite key gives one per column.
struct ForeignKeyInfo {
    std::string name{};
    std::string column{};
    std::string referenced_table{};
    std::string referenced_column{};
    std::string on_delete{};
    std::string on_update{};

    static constexpr std::string_view json_name = "ForeignKeyInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &ForeignKeyInfo::name),
                          field("column", &ForeignKeyInfo::column),
                          field("referenced_table", &ForeignKeyInfo::referenced_table),
                          field("referenced_column", &ForeignKeyInfo::referenced_column),
                          field("on_delete", &ForeignKeyInfo::on_delete),
                          field("on_update", &ForeignKeyInfo::on_update)};
    }
};

// One column of another table's foreign key that points at this table.
struct ReferencedByInfo {
    std::string constraint_name{};
    std::string referencing_schema{};
    std::string referencing_table{};
    std::string referencing_column{};
    std::string referenced_column{};
    std::string on_delete{};
    std::string on_update{};

    static constexpr std::string_view json_name = "ReferencedByInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("constraint_name", &ReferencedByInfo::constraint_name),
                          field("referencing_schema", &ReferencedByInfo::referencing_schema),
                          field("referencing_table", &ReferencedByInfo::referencing_table),
                          field("referencing_column", &ReferencedByInfo::referencing_column),
                          field("referenced_column", &ReferencedByInfo::referenced_column),
                          field("on_delete", &ReferencedByInfo::on_delete),
                          field("on_update", &ReferencedByInfo::on_update)};
    }
};

struct FunctionInfo {
    std::string name{};
    std::string schema{};
    std::string return_type{};
    std::string language{};
    std::string kind{};

    static constexpr std::string_view json_name = "FunctionInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &FunctionInfo::name), field("schema", &FunctionInfo::schema),
                          field("return_type", &FunctionInfo::return_type), field("language", &FunctionInfo::language),
                          field("kind", &FunctionInfo::kind)};
    }
};

struct TriggerInfo {
    std::string name{};
    std::string table_name{};
    std::string event{};
    std::string timing{};

    static constexpr std::string_view json_name = "TriggerInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &TriggerInfo::name), field("table_name", &TriggerInfo::table_name),
                          field("event", &TriggerInfo::event), field("timing", &TriggerInfo::timing)};
    }
};

// One table of the schema graph with what the graph draws of it.
struct SchemaGraphTable {
    TableInfo table{};
    std::vector<ColumnInfo> columns{};
    std::vector<ForeignKeyInfo> foreign_keys{};

    static constexpr std::string_view json_name = "SchemaGraphTable";
    static constexpr auto json_fields() {
        return std::tuple{field("table", &SchemaGraphTable::table), field("columns", &SchemaGraphTable::columns),
                          field("foreign_keys", &SchemaGraphTable::foreign_keys)};
    }
};

}  // namespace morvex::records
