// The page statements, the page loop that skips the offset on the client, and the total.
#include "db/cassandra/paging.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/result_columns.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/typed_cells.hpp"
#include "db/cassandra/values_to_json.hpp"
#include "db/row_filter.hpp"
#include "db/sort_order.hpp"
#include "util/log.hpp"

namespace morvex::db::cassandra {
namespace {

constexpr std::string_view log_target = "morvex_lib::db::cassandra";

// The test compares a with the room left above b before adding, since an unsigned sum that wrapped
// would turn a huge offset into a small row limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A total as the grid takes it; an offset beyond the signed range stays at its top.
std::int64_t signed_total(std::uint64_t total) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::int64_t>::max()));
}

// COUNT(*)'s answer when it is one non-null bigint; anything else leaves the approximate total.
std::optional<std::int64_t> counted_rows(const Result<cql::CqlResult> &answered) {
    if (!answered) {
        util::log::warn(log_target, "Cassandra COUNT(*) failed, using approximate total: {}", answered.message());
        return std::nullopt;
    }
    const cql::Rows *rows = answered->rows();
    // The null test stands first because the others dereference the pointer, and the row count is
    // checked before row 0 is decoded.
    if (rows == nullptr || !has_cell_types(*rows, {CellType::BigInt}) || rows->row_count() == 0) return std::nullopt;
    auto first = rows->decode_row(0);
    if (!first) return std::nullopt;
    return bigint_cell(first->front());
}

}  // namespace

Result<CqlPageStatements> cql_page_statements(const std::string &keyspace, const std::string &table,
                                              std::span<const records::SortSpec> sort,
                                              const std::optional<std::string> &filter, std::uint64_t offset,
                                              std::uint64_t limit) {
    // CQL's own reading of literals and comments judges the filter: a "//" or a backslash means
    // something else there than in SQL.
    auto where = trimmed_where_clause(filter, util::sql::SqlDialect::Cql);
    if (!where) return std::move(where).error();
    const auto table_reference = fmt::format("{}.{}", quote_cql_ident(keyspace), quote_cql_ident(table));
    CqlPageStatements statements;
    // The one row beyond the page tells whether more rows follow: offset 100 and limit 50 ask for
    // 151.
    statements.fetch_limit = saturating_add(saturating_add(offset, limit), 1);
    // The filter clause is joined without a space, here and in the count, so it has to bring its
    // own.
    statements.page = fmt::format("SELECT * FROM {}{}", table_reference, *where);
    // The requested sort only: CQL orders by clustering columns alone, so no key is added.
    if (!sort.empty()) statements.page += " " + order_by_clause(sort_items(sort, &quote_cql_ident));
    // Only the text is capped; fetch_limit keeps the full sum, so beyond the cap the page loop
    // ends when the server has no more pages.
    statements.page += fmt::format(" LIMIT {} ALLOW FILTERING", std::min(statements.fetch_limit, cql_limit_cap));
    statements.count = fmt::format("SELECT COUNT(*) FROM {}{} ALLOW FILTERING", table_reference, *where);
    // A limit of 50 gives pages of 51 rows, a limit of 10000 pages of 5000. The cap also keeps the
    // cast to 32 bits from losing anything.
    statements.page_size = static_cast<std::int32_t>(std::min(saturating_add(limit, 1), cql_page_size_cap));
    return statements;
}

// Strings and vectors are taken by value so that they live in the coroutine across its waits; the
// session is only borrowed and must outlive the task.
Task<records::FetchRowsResult> cql_fetch_rows_page(cql::CqlSession &session, std::vector<records::ColumnInfo> columns,
                                                   std::vector<records::SortSpec> sort,
                                                   std::optional<std::string> filter, std::string keyspace,
                                                   std::string table, std::uint64_t offset, std::uint64_t limit,
                                                   bool count) {
    auto statements = cql_page_statements(keyspace, table, sort, filter, offset, limit);
    if (!statements) co_return std::move(statements).error();

    cql::Statement page_statement;
    page_statement.text = statements->page;
    page_statement.page_size = statements->page_size;
    // Counts rows over all pages, skipped ones included, so it is compared with the offset into
    // the whole result and not into one page.
    std::uint64_t seen = 0;
    std::optional<std::vector<std::string>> names;
    records::ResultRows kept;
    bool more = false;  // a row exists after the page
    for (;;) {
        // The statement is passed as a copy, because the next round sends it again with a new
        // paging state.
        auto asking = run_cql_for_rows(session, page_statement);
        auto page = co_await std::move(asking);
        if (!page) co_return std::move(page).error();
        auto converted = cql_rows_to_json(*page);
        // The first page fixes the column names and the row width, even when it holds no rows, so
        // an empty table still gets its columns in result order.
        if (!names) {
            names = std::move(converted.columns);
            kept = records::ResultRows(converted.rows.width());
        }
        for (records::RowView row : converted.rows) {
            // Rows before the offset are only counted.
            if (seen >= offset) {
                // With offset 100 and limit 50, rows 0 to 99 are passed over, 100 to 149 kept, and
                // row 150 only sets `more`.
                if (kept.size() < limit) kept.append_row(row);
                else more = true;
            }
            ++seen;
        }
        // A page may bring fewer rows than asked for, so the loop goes on until the extra row is
        // seen, the fetch limit is reached or the server reports the end.
        if (more || seen >= statements->fetch_limit || !page->has_more_pages()) break;
        // Without the state of the page just read, the next request would start again at the first
        // row.
        page_statement.paging_state = page->paging_state();
    }

    records::FetchRowsResult result;
    result.columns = names && !names->empty() ? columns_in_requested_order(std::move(columns), *names)
                                              : std::move(columns);
    // Offset 100 with 50 rows kept and one more seen gives 151.
    const std::int64_t approximate = signed_total(saturating_add(offset, kept.size() + (more ? 1 : 0)));
    result.total_rows = approximate;
    if (count) {
        auto counting = run_cql(session, statements->count);
        const auto answered = co_await std::move(counting);
        const auto counted = counted_rows(answered);
        // The count is a separate request, so rows may have changed since the page was read; the
        // larger number keeps the total from falling below it. A count that failed leaves the
        // approximate total and does not fail the page.
        if (counted) result.total_rows = std::max(*counted, approximate);
    }
    result.rows = std::move(kept);
    result.offset = offset;
    result.limit = limit;
    co_return result;
}

}  // namespace morvex::db::cassandra
