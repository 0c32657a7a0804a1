#include "db/mysql_common/catalog.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {
namespace {

// Every text column is cast to CHAR: the catalog may type them as byte strings, which are not read
// as text.
constexpr const char *databases_statement =
    "SELECT CAST(SCHEMA_NAME AS CHAR) AS SCHEMA_NAME FROM information_schema.SCHEMATA ORDER BY SCHEMA_NAME";

constexpr const char *tables_statement =
    "SELECT CAST(TABLE_NAME AS CHAR) AS TABLE_NAME, CAST(TABLE_TYPE AS CHAR) AS TABLE_TYPE, TABLE_ROWS "
    "FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME";

// MariaDB writes a default as an expression: the bare word NULL when there is none (the string
// 'NULL' comes quoted), so that word is read as no default. MySQL gives SQL NULL there and a string
// default unquoted, so its text NULL is the string and stays. The key's places are read with the
// table named by value, as the columns are, so the server opens no other table to find them; the
// DISTINCT keeps that derived table apart, since MariaDB, merging it into the join, reads the
// statistics of every table of every database.
constexpr const char *columns_statement =
    "SELECT CAST(c.COLUMN_NAME AS CHAR) AS COLUMN_NAME, CAST(DATA_TYPE AS CHAR) AS DATA_TYPE, "
    "CAST(IS_NULLABLE AS CHAR) AS IS_NULLABLE, CAST(COLUMN_KEY AS CHAR) AS COLUMN_KEY, "
    "CASE WHEN VERSION() LIKE '%MariaDB%' AND CAST(COLUMN_DEFAULT AS BINARY) = BINARY 'NULL' THEN NULL "
    "ELSE CAST(COLUMN_DEFAULT AS CHAR) END AS COLUMN_DEFAULT, CAST(ORDINAL_POSITION AS SIGNED) AS ORDINAL_POSITION, "
    "CAST(EXTRA AS CHAR) AS EXTRA, CAST(COALESCE(k.SEQ_IN_INDEX, 0) AS SIGNED) AS KEY_POSITION "
    "FROM information_schema.COLUMNS c LEFT JOIN (SELECT DISTINCT COLUMN_NAME, SEQ_IN_INDEX "
    "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = 'PRIMARY') k ON k.COLUMN_NAME = c.COLUMN_NAME "
    "WHERE c.TABLE_SCHEMA = ? AND c.TABLE_NAME = ? ORDER BY ORDINAL_POSITION";

Result<std::int32_t> required_position(const Rows &rows, std::size_t row) {
    auto position = required_integer(rows, row, "ORDINAL_POSITION");
    if (!position) return std::move(position).error();
    if (*position < std::numeric_limits<std::int32_t>::min() || *position > std::numeric_limits<std::int32_t>::max())
        return make_error("error occurred while decoding column \"ORDINAL_POSITION\": out of range");
    return static_cast<std::int32_t>(*position);
}

}  // namespace

boost::asio::awaitable<Result<std::vector<records::DatabaseInfo>>> list_databases(const Pool &pool) {
    auto listing = list_records(pool, databases_statement, {}, database_info_from_row);
    co_return co_await std::move(listing);
}

std::vector<records::SchemaInfo> list_schemas(const std::string &database) { return {records::SchemaInfo{database}}; }

boost::asio::awaitable<Result<std::vector<records::TableInfo>>> list_tables(const Pool &pool,
                                                                            const std::string &database,
                                                                            const std::string & /*schema*/) {
    auto listing = list_records(pool, tables_statement, {database}, [&database](const Rows &rows, std::size_t row) {
        return table_info_from_row(rows, row, database);
    });
    co_return co_await std::move(listing);
}

boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const Pool &pool,
                                                                              const std::string &database,
                                                                              const std::string & /*schema*/,
                                                                              const std::string &table) {
    auto listing = list_records(pool, columns_statement, {database, table, database, table}, column_info_from_row);
    co_return co_await std::move(listing);
}

Result<records::DatabaseInfo> database_info_from_row(const Rows &rows, std::size_t row) {
    auto name = required_text(rows, row, "SCHEMA_NAME");
    if (!name) return std::move(name).error();
    return records::DatabaseInfo{std::move(name).value()};
}

Result<records::TableInfo> table_info_from_row(const Rows &rows, std::size_t row, const std::string &database) {
    auto texts = required_texts<2>(rows, row, {"TABLE_NAME", "TABLE_TYPE"});
    if (!texts) return std::move(texts).error();
    auto &[name, type] = *texts;
    records::TableInfo table;
    table.name = std::move(name);
    table.schema = database;
    table.table_type = std::move(type);
    // MariaDB and MySQL type TABLE_ROWS as BIGINT UNSIGNED: a signed-only read would lose every estimate.
    table.row_count_estimate = optional_count(rows, row, "TABLE_ROWS");
    return table;
}

Result<records::ColumnInfo> column_info_from_row(const Rows &rows, std::size_t row) {
    auto texts = required_texts<4>(rows, row, {"COLUMN_NAME", "DATA_TYPE", "IS_NULLABLE", "COLUMN_KEY"});
    if (!texts) return std::move(texts).error();
    auto &[name, data_type, is_nullable, key] = *texts;
    auto position = required_position(rows, row);
    if (!position) return std::move(position).error();
    records::ColumnInfo column;
    column.name = std::move(name);
    column.data_type = std::move(data_type);
    column.is_nullable = is_nullable == "YES";
    column.is_primary_key = key == "PRI";
    column.default_value = optional_text(rows, row, "COLUMN_DEFAULT");
    column.ordinal_position = *position;
    column.is_auto_generated = is_auto_generated_extra(optional_text(rows, row, "EXTRA").value_or(""));
    column.primary_key_position = static_cast<std::int32_t>(optional_integer(rows, row, "KEY_POSITION").value_or(0));
    return column;
}

bool is_auto_generated_extra(std::string_view extra) {
    constexpr std::array<std::string_view, 3> markers{"auto_increment", "VIRTUAL GENERATED", "STORED GENERATED"};
    return std::any_of(markers.begin(), markers.end(),
                       [extra](std::string_view marker) { return extra.find(marker) != std::string_view::npos; });
}

}  // namespace morvex::db::mysql_common
