// Table pages of the MySQL family; see paging.hpp. Invariant: an empty clause leaves its spaces in
// the statement text, so every page statement has the same shape whatever it orders or filters by.
#include "db/mysql_common/paging.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/session_check.hpp"
#include "db/mysql_common/values.hpp"
#include "db/row_filter.hpp"
#include "db/sort_order.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db::mysql_common {
namespace {

// The rows of the page statement as cells of the listed columns.
class PageRows final : public ResponseReader {
public:
    explicit PageRows(records::ResultRows &rows) : rows_(rows) {}

    void result_set(std::span<const ResultColumn> columns) override {
        rules_.clear();
        for (const auto &column : columns) rules_.push_back(cell_rule(column.definition));
    }
    void row(const RowCells &cells) override { mysql_row_to_json(rows_, rules_, cells); }
    void end_of_result(std::uint64_t) override {}

private:
    records::ResultRows &rows_;
    std::vector<CellRule> rules_;
};

// The count statement's one value, "cnt".
Result<std::int64_t> counted_rows(Connection &connection, const std::string &sql) {
    auto counted = connection.query(sql);
    if (!counted) return std::move(counted).error();
    const auto column = counted->column_index("cnt");
    const auto total = column && !counted->empty() ? counted->integer(0, *column) : std::nullopt;
    if (!total) return make_error("The row count of the page could not be read");
    return *total;
}

// Every column is sorted by its quoted name; the primary-key columns the sort leaves out follow it,
// so tied rows keep one order from one LIMIT/OFFSET to the next.
std::string order_by_clause(const std::vector<records::SortSpec> &sort,
                            const std::vector<records::ColumnInfo> &columns) {
    return db::order_by_clause(sort_then_primary_key(sort, columns, &quote_mysql_ident));
}

// The listed columns by name, never "*": "*" leaves out INVISIBLE columns, which the listing holds,
// and every later cell would land under another column's name. Without a listed column "*" still
// lets the server name a table that does not exist.
std::string select_list(const std::vector<records::ColumnInfo> &columns) {
    if (columns.empty()) return "*";
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto &column : columns) names.push_back(quote_mysql_ident(column.name));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string qualified_table(std::string_view database, std::string_view table) {
    return fmt::format("{}.{}", quote_mysql_ident(database), quote_mysql_ident(table));
}

// Reading a base table, a system-versioned one or a sequence runs no stored code: nothing but a
// view's functions, or a filter's, can write or leave state during a page.
bool runs_no_stored_code(Connection &connection, std::string_view database, std::string_view table) {
    const Backslashes backslashes = backslashes_of(connection.server_status());
    auto kind = connection.query_value(
        fmt::format("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = {} AND TABLE_NAME = {}",
                    mysql_string_literal(database, backslashes), mysql_string_literal(table, backslashes)));
    return kind && *kind && (**kind == "BASE TABLE" || **kind == "SYSTEM VERSIONED" || **kind == "SEQUENCE");
}

// The filter, already checked, untrimmed; none when absent or blank.
std::string where_clause(const std::optional<std::string> &filter) {
    const std::string *used = used_row_filter(filter);
    return used == nullptr ? std::string() : "WHERE " + *used;
}

// The count (when there is one, else -1) and then the page's rows into `rows`.
Result<std::int64_t> read_page(Connection &connection, const PageStatements &statements, records::ResultRows &rows) {
    std::int64_t total = -1;
    if (statements.count) {
        auto counted = counted_rows(connection, *statements.count);
        if (!counted) return std::move(counted).error();
        total = *counted;
    }
    PageRows reader(rows);
    if (auto read = connection.read_response(statements.page, reader); !read) return std::move(read).error();
    return total;
}

// The filter's quoting as a session with this reading of backslashes reads it.
Result<void> check_page_filter_quoting(const std::optional<std::string> &filter, Backslashes backslashes) {
    if (backslashes == Backslashes::escape || !filter || filter->find('\\') == std::string::npos) {
        return check_row_filter(filter, util::sql::SqlDialect::MySql);
    }
    // Under NO_BACKSLASH_ESCAPES a quote after a backslash ends its string: read as that session
    // reads it, 'a\' # ...' holds a comment that would hide the ORDER BY and the LIMIT. A backslash
    // then has no meaning of its own, which a blank in its place keeps for the check.
    std::string plain = *filter;
    std::replace(plain.begin(), plain.end(), '\\', ' ');
    return check_row_filter(plain, util::sql::SqlDialect::MySql);
}

// SELECT ... INTO writes a file or a user variable, which no read-only transaction stops. The
// session's status tells its reading of backslashes, not of double quotes: every reading is judged.
Result<void> check_filter_selects_only(const std::string &filter) {
    const bool into = util::sql::in_any_mysql_reading(filter, [](util::sql::CodeScanner &scanner) {
        for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
            if (token->kind == util::sql::CodeToken::Kind::Word && token->text == "INTO") return true;
        }
        return false;
    });
    return into ? make_error(filter_into_refusal) : runtime::ok();
}

}  // namespace

Result<void> check_page_filter(const std::optional<std::string> &filter, Backslashes backslashes) {
    if (auto accepted = check_page_filter_quoting(filter, backslashes); !accepted) return accepted;
    return filter ? check_filter_selects_only(*filter) : runtime::ok();
}

Result<PageStatements> page_statements(std::string_view database, std::string_view table,
                                       const std::vector<records::ColumnInfo> &columns, std::uint64_t offset,
                                       std::uint64_t limit, const std::vector<records::SortSpec> &sort,
                                       const std::optional<std::string> &filter, bool count) {
    auto rows = table_rows_statement(database, table, columns, sort, filter);
    if (!rows) return std::move(rows).error();
    PageStatements statements;
    if (count)
        statements.count = fmt::format("SELECT COUNT(*) as cnt FROM {} {}", qualified_table(database, table),
                                       where_clause(filter));
    statements.page = fmt::format("{} LIMIT {} OFFSET {}", *rows, limit, offset);
    return statements;
}

Result<std::string> table_rows_statement(std::string_view database, std::string_view table,
                                         const std::vector<records::ColumnInfo> &columns,
                                         const std::vector<records::SortSpec> &sort,
                                         const std::optional<std::string> &filter) {
    if (auto accepted = check_page_filter(filter, Backslashes::escape); !accepted) {
        return std::move(accepted).error();
    }
    return fmt::format("SELECT {} FROM {} {} {}", select_list(columns), qualified_table(database, table),
                       where_clause(filter), order_by_clause(sort, columns));
}

boost::asio::awaitable<Result<records::FetchRowsResult>> fetch_rows_page(
    const Pool &pool, std::string database, std::string table, std::vector<records::ColumnInfo> columns,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter,
    bool count, bool read_only_transaction) {
    auto statements = page_statements(database, table, columns, offset, limit, sort, filter, count);
    if (!statements) co_return std::move(statements).error();
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();

    records::FetchRowsResult page;
    page.rows = records::ResultRows(columns.size());
    const bool filtered = used_row_filter(filter) != nullptr;
    bool session_changed = false;  // by a function the filter or the view called
    auto reading = [&](Connection &connection) -> Result<std::int64_t> {
        // The session's own reading of backslashes is known only now, and still before any statement.
        if (auto accepted = check_page_filter(filter, backslashes_of(connection.server_status())); !accepted) {
            return std::move(accepted).error();
        }
        // One lookup of the kind costs a plain table's page less than the transaction's two
        // statements and the session check after it would.
        if (!filtered && runs_no_stored_code(connection, database, table))
            return read_page(connection, *statements, page.rows);
        // The filter or the view may call a function that writes: a page turn must never commit it.
        if (auto begun = connection.execute(read_only_transaction ? "START TRANSACTION READ ONLY"
                                                                  : "START TRANSACTION");
            !begun) {
            return std::move(begun).error();
        }
        auto total = read_page(connection, *statements, page.rows);
        // A ROLLBACK that fails leaves the server's transaction flag set, and the pool closes such a session.
        (void)connection.execute("ROLLBACK");
        // The page statement names the table and holds the filter: a view or a function is found there.
        session_changed = session_left_changed(connection, {statements->page}, std::nullopt);
        return total;
    };
    auto total = co_await session->run(std::move(reading));
    if (session_changed) session.mark_for_close();
    if (!total) co_return std::move(total).error();

    page.columns = std::move(columns);
    page.total_rows = *total;
    page.offset = offset;
    page.limit = limit;
    co_return page;
}

}  // namespace morvex::db::mysql_common
