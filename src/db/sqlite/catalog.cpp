#include "db/sqlite/catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "db/sqlite/single_statement.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

// SQLite reserves every name that begins with "sqlite_" in any letter case; LIKE ignores ASCII
// case, and the escaped "_" keeps user tables such as "SQLiteData" in the list.
constexpr std::string_view tables_sql = "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') "
                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
// The pragmas' columns are named through an alias: a lone double-quoted name the engine did not
// know would silently read as a string instead of failing.
//
// table_xinfo, unlike table_info, lists generated columns, which SELECT * returns as well. The last
// column says whether the table's key has no index of its own: the engine keeps one for every key
// it does not fill in by itself (a WITHOUT ROWID table's, an "INTEGER PRIMARY KEY DESC", any other
// type, a composite key), and none for the rowid alias. (Virtual tables have no indexes; none of the
// modules built in declares a key.) Both pragmas find the table as a statement naming it would.
constexpr std::string_view columns_sql = "SELECT c.name, c.type, c.\"notnull\", c.dflt_value, c.pk, c.hidden, "
                                         "NOT EXISTS (SELECT 1 FROM pragma_index_list(?1) AS i WHERE i.origin = 'pk') "
                                         "FROM pragma_table_xinfo(?1) AS c";
constexpr std::string_view indexes_sql = "SELECT i.name, i.\"unique\", i.origin FROM pragma_index_list(?) AS i";
constexpr std::string_view index_columns_sql = "SELECT name FROM pragma_index_info(?)";
constexpr std::string_view foreign_keys_sql =
    "SELECT f.id, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete FROM pragma_foreign_key_list(?) AS f";
constexpr std::string_view triggers_sql =
    "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? ORDER BY name";

// table_xinfo's "hidden": 1 marks a virtual table's hidden column, 2 and 3 a generated column
// (VIRTUAL, STORED).
constexpr int hidden_column = 1;
constexpr int generated_virtual = 2;
constexpr int generated_stored = 3;

// Only the rowid alias is filled in by the engine when an insert leaves it out: a lone key column
// declared exactly INTEGER that the engine keeps no index for.
bool key_is_rowid_alias(const std::vector<records::ColumnInfo> &columns, bool key_unindexed) {
    const auto is_key = [](const records::ColumnInfo &column) { return column.is_primary_key; };
    if (!key_unindexed || std::count_if(columns.begin(), columns.end(), is_key) != 1) return false;
    const auto &key = *std::find_if(columns.begin(), columns.end(), is_key);
    return util::ascii_iequals(util::sql::trim(key.data_type), "INTEGER");
}

// The label of the first word found anywhere in `text` (the trigger's body included), in list
// order; only blanks count as separators.
std::string first_found(std::string_view text, std::initializer_list<std::pair<std::string_view, const char *>> words) {
    for (const auto &[word, label] : words) {
        if (text.find(word) != std::string_view::npos) return label;
    }
    return "UNKNOWN";
}

// Event and timing read from a stored CREATE TRIGGER text by blank-separated keywords.
records::TriggerInfo describe_trigger(std::string name, std::string table_name, std::string_view sql) {
    const std::string upper = util::sql::unicode_upper(sql);
    return records::TriggerInfo{
        std::move(name), std::move(table_name),
        first_found(upper, {{" INSERT ", "INSERT"}, {" DELETE ", "DELETE"}, {" UPDATE ", "UPDATE"}}),
        first_found(upper, {{"BEFORE ", "BEFORE"}, {"AFTER ", "AFTER"}, {"INSTEAD OF ", "INSTEAD OF"}})};
}

}  // namespace

Result<std::vector<records::TableInfo>> list_tables(sqlite3 *db) {
    std::vector<records::TableInfo> tables;
    auto listed = for_each_row(db, tables_sql, {}, [&](sqlite3_stmt *row) {
        records::TableInfo table;
        table.name = column_text(row, 0);
        table.schema = "main";
        table.table_type = column_text(row, 1) == "table" ? "BASE TABLE" : "VIEW";
        tables.push_back(std::move(table));
    });
    if (!listed) return std::move(listed).error();
    return tables;
}

Result<std::vector<records::ColumnInfo>> list_columns(sqlite3 *db, const std::string &table) {
    std::vector<records::ColumnInfo> columns;
    bool key_unindexed = false;
    auto listed = for_each_row(db, columns_sql, {table}, [&](sqlite3_stmt *row) {
        key_unindexed = sqlite3_column_int(row, 6) != 0;
        const int hidden = sqlite3_column_int(row, 5);
        // A virtual table's hidden columns hold no row data; SELECT * leaves them out as well.
        if (hidden == hidden_column) return;
        records::ColumnInfo column;
        column.ordinal_position = static_cast<std::int32_t>(columns.size());
        column.name = column_text(row, 0);
        column.data_type = column_text(row, 1);
        column.is_nullable = sqlite3_column_int64(row, 2) == 0;
        column.default_value = column_optional_text(row, 3);
        column.is_primary_key = sqlite3_column_int64(row, 4) > 0;
        column.is_auto_generated = hidden == generated_virtual || hidden == generated_stored;
        columns.push_back(std::move(column));
    });
    if (!listed) return std::move(listed).error();
    if (key_is_rowid_alias(columns, key_unindexed)) {
        for (auto &column : columns) column.is_auto_generated = column.is_auto_generated || column.is_primary_key;
    }
    return columns;
}

Result<std::vector<records::IndexInfo>> list_indexes(sqlite3 *db, const std::string &table) {
    std::vector<records::IndexInfo> indexes;
    auto listed = for_each_row(db, indexes_sql, {table}, [&](sqlite3_stmt *row) {
        records::IndexInfo index;
        index.name = column_text(row, 0);
        index.is_unique = sqlite3_column_int64(row, 1) != 0;
        index.index_type = column_text(row, 2) == "pk" ? "PRIMARY" : "BTREE";
        indexes.push_back(std::move(index));
    });
    if (!listed) return std::move(listed).error();
    for (auto &index : indexes) {
        // An expression key has no name and is listed as the empty text.
        auto keys = for_each_row(db, index_columns_sql, {index.name},
                                 [&](sqlite3_stmt *row) { index.columns.push_back(column_text(row, 0)); });
        if (!keys) return std::move(keys).error();
    }
    return indexes;
}

Result<std::vector<records::ForeignKeyInfo>> list_foreign_keys(sqlite3 *db, const std::string &table) {
    std::vector<records::ForeignKeyInfo> keys;
    auto listed = for_each_row(db, foreign_keys_sql, {table}, [&](sqlite3_stmt *row) {
        records::ForeignKeyInfo key;
        key.name = "fk_" + std::to_string(sqlite3_column_int64(row, 0));
        key.referenced_table = column_text(row, 1);
        key.column = column_text(row, 2);
        key.referenced_column = column_text(row, 3);  // NULL: the parent's primary key
        key.on_update = column_optional_text(row, 4).value_or("NO ACTION");
        key.on_delete = column_optional_text(row, 5).value_or("NO ACTION");
        keys.push_back(std::move(key));
    });
    if (!listed) return std::move(listed).error();
    return keys;
}

Result<std::vector<records::TriggerInfo>> list_triggers(sqlite3 *db, const std::string &table) {
    std::vector<records::TriggerInfo> triggers;
    auto listed = for_each_row(db, triggers_sql, {table}, [&](sqlite3_stmt *row) {
        triggers.push_back(describe_trigger(column_text(row, 0), column_text(row, 1), column_text(row, 2)));
    });
    if (!listed) return std::move(listed).error();
    return triggers;
}

}  // namespace morvex::db::sqlite
