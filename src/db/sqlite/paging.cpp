/*
 * Turns a page request into one or two statements over the same table and WHERE text: an optional
 * COUNT, then the SELECT for the rows. fetch_rows looks up the table's columns and passes them on,
 * while fetch_rows_page takes a column list from its caller. The filter is checked before either
 * statement is built, and the first failure ends the call without a partial page.
 */
#include "db/sqlite/paging.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "db/row_filter.hpp"
#include "db/sort_order.hpp"
#include "db/sqlite/catalog.hpp"
#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/values.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db::sqlite {
namespace {

// Qualified by the table, as every column of a page's statement is.
ColumnKey column_of(const std::string &table) {
    // The lambda holds the table name by reference, so the returned key must not outlive that
    // string.
    return [&table](std::string_view name) { return qualified_sqlite_column(table, name); };
}

std::string order_by_part(const std::string &table, const std::vector<records::ColumnInfo> &columns,
                          const std::vector<records::SortSpec> &sort) {
    return order_by_clause(sort_or_primary_key(sort, columns, column_of(table)));
}

// The listed columns by name; a row of no columns still counts as a row.
std::string select_list(const std::string &table, const std::vector<records::ColumnInfo> &columns) {
    // An empty list would leave SELECT with no expression, which is a syntax error.
    if (columns.empty()) return "NULL";
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto &column : columns) names.push_back(qualified_sqlite_column(table, column.name));
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

Result<void> check_row_filter(const std::optional<std::string> &filter) {
    // The db:: prefix is needed: the unqualified name would find this one-argument function, which
    // hides the shared check.
    return db::check_row_filter(filter, util::sql::SqlDialect::Sqlite);
}

Result<records::FetchRowsResult> fetch_rows_page(sqlite3 *db, std::vector<records::ColumnInfo> columns,
                                                 const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                                 const std::vector<records::SortSpec> &sort,
                                                 const std::optional<std::string> &filter, bool count) {
    // Checked here as well as in fetch_rows, since this function can be called directly.
    auto accepted = check_row_filter(filter);
    if (!accepted) return std::move(accepted).error();
    const std::string *used = used_row_filter(filter);
    const std::string where = used == nullptr ? std::string() : "WHERE " + *used;
    const std::string quoted_table = quote_sqlite_ident(table);

    records::FetchRowsResult page;
    page.total_rows = -1;
    if (count) {
        // The count has the filter but no LIMIT or OFFSET: with 250 matching rows and a limit of
        // 100, total_rows is 250.
        auto counted = for_each_row(db, fmt::format("SELECT COUNT(*) as cnt FROM {} {}", quoted_table, where), {},
                                    [&](sqlite3_stmt *row) { page.total_rows = sqlite3_column_int64(row, 0); });
        if (!counted) return std::move(counted).error();
    }

    // A limit of 50 with an offset of 100 skips the first 100 rows in sort order and returns at
    // most the next 50.
    const std::string select = fmt::format("SELECT {} FROM {} {} {} LIMIT {} OFFSET {}", select_list(table, columns),
                                           quoted_table, where, order_by_part(table, columns, sort), limit, offset);
    // One cell per listed column, whatever the statement yields.
    page.rows = records::ResultRows(columns.size());
    std::optional<RowReader> reader;
    auto read = for_each_row(db, select, {}, [&](sqlite3_stmt *row) {
        // The reader is built from the running statement, which is first available inside this
        // callback. It is made on the first row and reused; with no rows it is never made.
        if (!reader) reader.emplace(row);
        reader->read(row, page.rows);
    });
    if (!read) return std::move(read).error();

    // Moved only now, because the select list, the sort order and the row width were all taken
    // from it above.
    page.columns = std::move(columns);
    page.offset = offset;
    page.limit = limit;
    return page;
}

Result<records::FetchRowsResult> fetch_rows(sqlite3 *db, const std::string &table, std::uint64_t offset,
                                            std::uint64_t limit, const std::vector<records::SortSpec> &sort,
                                            const std::optional<std::string> &filter) {
    // A rejected filter fails before the database is read at all.
    auto accepted = check_row_filter(filter);
    if (!accepted) return std::move(accepted).error();
    auto columns = list_columns(db, table);
    if (!columns) return std::move(columns).error();
    return fetch_rows_page(db, std::move(*columns), table, offset, limit, sort, filter, true);
}

}  // namespace morvex::db::sqlite
