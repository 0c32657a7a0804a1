/*
 * Builds the SQL of one page of a table and runs it on a single pooled connection. table_select
 * checks the filter and turns the sort into an ORDER BY, and fetch_rows_page adds the count and
 * the LIMIT and OFFSET to its parts. The statement texts are complete before a connection is
 * taken, so a refused filter or sort key uses none. Count and rows then fill the same page record,
 * one after the other, and the session check comes last.
 */
#include "db/pg_common/paging.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "db/pg_common/identifiers.hpp"
#include "db/pg_common/read_only.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/values.hpp"
#include "db/row_filter.hpp"
#include "db/sort_order.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

constexpr std::array<std::string_view, 7> geometric_types = {"point", "line",    "lseg",  "box",
                                                             "path",  "polygon", "circle"};

// "character varying(255)" -> "character varying".
std::string base_type(std::string_view data_type) {
    // Without a parenthesis find gives npos and substr keeps the whole text. All after the
    // parenthesis goes too: "timestamp(3) with time zone" becomes "timestamp", which is enough for
    // the few names compared here.
    return util::ascii_lower(util::sql::trim(data_type.substr(0, data_type.find('('))));
}

// The requested sort, then the primary-key columns it leaves out: tied rows keep one order from
// one LIMIT/OFFSET to the next. Empty when neither gives a key.
Result<std::string> order_by_clause(const std::vector<records::SortSpec> &sort,
                                    const std::vector<records::ColumnInfo> &columns) {
    // Each requested column passes through order_by_item, so one geometric column refuses the
    // whole sort, while the added key columns are only quoted.
    auto items = sort_then_primary_key(
        sort, columns, [&columns](const records::SortSpec &spec) { return order_by_item(spec, columns); },
        &quote_pg_ident);
    if (!items) return std::move(items).error();
    return db::order_by_clause(*items);
}

// The filtered count into `page`.
boost::asio::awaitable<Result<void>> read_count(Connection &connection, const std::string &count_sql,
                                                records::FetchRowsResult &page) {
    auto counting = connection.query(count_sql);
    auto counted = co_await std::move(counting);
    if (!counted) co_return std::move(counted).error();
    // The name must match the alias in the count statement that fetch_rows_page builds.
    auto total = counted->get<std::int64_t>(0, "cnt");
    if (!total) co_return std::move(total).error();
    page.total_rows = *total;
    co_return runtime::ok();
}

// The page's rows into `page`, whose rows are sized already. Text results, as the simple protocol
// would give them: the cells convert as a script's do.
boost::asio::awaitable<Result<void>> read_rows(Connection &connection, const std::string &page_sql,
                                               records::FetchRowsResult &page) {
    auto paging = connection.query(page_sql);
    auto fetched = co_await std::move(paging);
    if (!fetched) co_return std::move(fetched).error();
    for (int row = 0; row < fetched->size(); ++row) row_to_json(page.rows, &fetched->reply(), row);
    co_return runtime::ok();
}

}  // namespace

boost::asio::awaitable<bool> read_needs_session_check(Connection &connection, const std::string &schema,
                                                      const std::string &table, bool filtered, PgSessionKind server) {
    if (server != PgSessionKind::Postgres) co_return false;
    // The user's SQL may call any routine, so the relation's kind no longer matters and the query
    // is saved.
    if (filtered) co_return true;
    // to_regclass parses its argument as an identifier, so the name is quoted although it travels
    // as a parameter: unquoted, a table named Orders would be looked up as orders.
    auto asking = connection.query(reads_stored_rows_query,
                                   {fmt::format("{}.{}", quote_pg_ident(schema), quote_pg_ident(table))});
    auto answer = co_await std::move(asking);
    // Doubt counts as a need for the check: a failed query, a name that was not found and an
    // unreadable answer all give true.
    if (!answer || answer->size() != 1) co_return true;
    auto stored = answer->get<bool>(0, "stored");
    co_return !stored || !*stored;
}

Result<std::string> sort_key_expression(std::string_view column, std::string_view data_type) {
    const std::string base = base_type(data_type);
    // PostgreSQL has no ordering operator for json or xml, so a bare name would fail there. jsonb
    // has one and is not matched here.
    if (base == "json" || base == "xml") return quote_pg_ident(column) + "::text";
    // Only the exact base name is refused; an array such as "point[]" passes, and the server
    // judges it.
    if (std::find(geometric_types.begin(), geometric_types.end(), base) != geometric_types.end()) {
        return make_error(fmt::format(
            "Column '{}' ({}) can't be sorted: PostgreSQL has no ordering for geometric values.", column, base));
    }
    return quote_pg_ident(column);
}

Result<std::string> order_by_item(const records::SortSpec &spec, const std::vector<records::ColumnInfo> &columns) {
    const auto listed = std::find_if(columns.begin(), columns.end(),
                                     [&spec](const records::ColumnInfo &column) { return column.name == spec.column; });
    // An unlisted column gets the empty type, which matches none of the special cases and so
    // yields the plain quoted name.
    auto key = sort_key_expression(spec.column, listed == columns.end() ? std::string_view() : listed->data_type);
    if (!key) return std::move(key).error();
    return with_direction(std::move(key).value(), spec.direction);
}

std::vector<std::string> primary_key_order(const std::vector<records::ColumnInfo> &columns) {
    return primary_key_items(columns, &quote_pg_ident);
}

Result<TableSelect> table_select(const std::string &schema, const std::string &table,
                                 const std::vector<records::ColumnInfo> &columns,
                                 const std::vector<records::SortSpec> &sort, const std::optional<std::string> &filter) {
    // Must come before the filter is joined into the text: from here on it stands in the WHERE
    // clause word for word.
    if (auto accepted = check_row_filter(filter, util::sql::SqlDialect::PostgreSql); !accepted)
        return std::move(accepted).error();
    const std::string *used = used_row_filter(filter);
    // A filter of id > 5 gives WHERE id > 5; with no filter in use the clause is empty and only a
    // trailing space follows the table name, which SQL ignores.
    const std::string where = used == nullptr ? std::string() : "WHERE " + *used;
    auto order_by = order_by_clause(sort, columns);
    if (!order_by) return std::move(order_by).error();
    const std::string from = fmt::format("{}.{}", quote_pg_ident(schema), quote_pg_ident(table));
    return TableSelect{fmt::format("{} {}", from, where), std::move(order_by).value(), used != nullptr};
}

boost::asio::awaitable<Result<records::FetchRowsResult>> fetch_rows_page(
    const Pool &pool, std::vector<records::ColumnInfo> columns, std::string schema, std::string table,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter,
    bool count, PgSessionKind server) {
    auto select = table_select(schema, table, columns, sort, filter);
    if (!select) co_return std::move(select).error();
    // The count shares from_where with the page, so both apply the same filter; it needs neither
    // the order nor the limit.
    const std::optional<std::string> count_sql =
        count ? std::optional<std::string>("SELECT COUNT(*) as cnt FROM " + select->from_where) : std::nullopt;
    // With limit 50 and offset 100 the page holds the rows 101 to 150 of the order.
    const std::string page_sql = fmt::format("{} LIMIT {} OFFSET {}", select->rows_sql(), limit, offset);

    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    PooledConnection connection = std::move(lease).value();
    // Asked before the count and the page run, so a routine called by a view cannot have altered
    // the session that answers.
    auto judging = read_needs_session_check(*connection, schema, table, select->filtered, server);
    const bool check_session = co_await std::move(judging);
    records::FetchRowsResult page;
    // Stays -1 when no count was asked for, which keeps "not counted" apart from an empty table's
    // 0.
    page.total_rows = -1;
    // Takes its width from the column list, so it must come before the list is moved into the page
    // below.
    page.rows = records::ResultRows(columns.size());
    // A filter, or a view the table is, may call a routine that writes: browsing must not. Each
    // statement has a transaction of its own, so that what a routine set for the session in the
    // count (a role, a search_path) is rolled back before the page runs.
    if (count_sql) {
        // The lambda refers to locals of this coroutine, which stay alive because the transaction
        // is awaited right here. Count and page see separate snapshots, so a write by another
        // session in between can make the total disagree with the rows.
        auto counting = read_only_transaction(
            connection, [&count_sql, &page](Connection &on) { return read_count(on, *count_sql, page); });
        if (auto counted = co_await std::move(counting); !counted) co_return std::move(counted).error();
    }
    auto paging = read_only_transaction(connection,
                                        [&page_sql, &page](Connection &on) { return read_rows(on, page_sql, page); });
    if (auto paged = co_await std::move(paging); !paged) co_return std::move(paged).error();
    // Both transactions are over by now, so what the check can still find is what outlived their
    // rollback.
    if (check_session) co_await close_if_session_changed(connection);

    page.columns = std::move(columns);
    page.offset = offset;
    page.limit = limit;
    co_return page;
}

}  // namespace morvex::db::pg_common
