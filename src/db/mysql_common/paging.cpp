// Table pages of the MySQL family; see paging.hpp. Invariant: an empty clause leaves its spaces in
// the statement text, so every page statement has the same shape whatever it orders or filters by.
#include "db/mysql_common/paging.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mysql_common/literals.hpp"
#include "db/row_filter.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db::mysql_common {
namespace {

// A requested sort gets no primary-key tie-breaker; no sort and no key leaves the order open.
std::string order_by_clause(const std::vector<records::SortSpec> &sort,
                            const std::vector<records::ColumnInfo> &columns) {
    std::vector<std::string> items;
    for (const auto &key : sort) {
        items.push_back(quote_mysql_ident(key.column) +
                        (key.direction == records::SortDirection::Desc ? " DESC" : " ASC"));
    }
    if (sort.empty()) {
        for (const auto &column : columns) {
            if (column.is_primary_key) items.push_back(quote_mysql_ident(column.name));
        }
    }
    if (items.empty()) return {};
    return fmt::format("ORDER BY {}", fmt::join(items, ", "));
}

}  // namespace

Result<void> check_page_filter(const std::optional<std::string> &filter, Backslashes backslashes) {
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

Result<PageStatements> page_statements(std::string_view database, std::string_view table,
                                       const std::vector<records::ColumnInfo> &columns, std::uint64_t offset,
                                       std::uint64_t limit, const std::vector<records::SortSpec> &sort,
                                       const std::optional<std::string> &filter, bool count) {
    if (auto accepted = check_page_filter(filter, Backslashes::escape); !accepted) {
        return std::move(accepted).error();
    }
    const std::string *used = used_row_filter(filter);
    const std::string where = used == nullptr ? std::string() : "WHERE " + *used;
    const std::string from = fmt::format("{}.{}", quote_mysql_ident(database), quote_mysql_ident(table));

    PageStatements statements;
    if (count) statements.count = fmt::format("SELECT COUNT(*) as cnt FROM {} {}", from, where);
    statements.page = fmt::format("SELECT * FROM {} {} {} LIMIT {} OFFSET {}", from, where,
                                  order_by_clause(sort, columns), limit, offset);
    return statements;
}

}  // namespace morvex::db::mysql_common
