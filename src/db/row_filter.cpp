/*
 * Offers drivers two routes from an optional filter to a condition. used_row_filter and
 * check_row_filter work on the text as given, while trimmed_where_clause judges the trimmed text
 * and builds the clause from it.
 */
#include "db/row_filter.hpp"

#include <fmt/format.h>

#include "util/sql/checks.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {

const std::string *used_row_filter(const std::optional<std::string> &filter) {
    if (!filter || util::sql::trim(*filter).empty()) return nullptr;
    // Points into the caller's optional, untrimmed, and is valid while that optional is unchanged.
    return &*filter;
}

Result<void> check_row_filter(const std::optional<std::string> &filter, util::sql::SqlDialect dialect) {
    const std::string *used = used_row_filter(filter);
    if (used == nullptr) return runtime::ok();
    if (const auto reason = util::sql::row_filter_rejection(*used, dialect)) {
        return make_error(fmt::format("Filter rejected: {}", *reason));
    }
    return runtime::ok();
}

Result<std::string> trimmed_where_clause(const std::optional<std::string> &filter, util::sql::SqlDialect dialect) {
    if (!filter) return std::string{};
    const auto trimmed = util::sql::trim(*filter);
    if (trimmed.empty()) return std::string{};
    if (const auto reason = util::sql::row_filter_rejection(trimmed, dialect)) {
        return make_error(fmt::format("Filter rejected: {}", *reason));
    }
    // "a = 1 OR b = 2" becomes " WHERE (a = 1 OR b = 2)"; the leading space lets the clause follow
    // a table name directly.
    if (dialect == util::sql::SqlDialect::SqlServer) return fmt::format(" WHERE ({})", trimmed);
    return fmt::format(" WHERE {}", trimmed);
}

}  // namespace morvex::db
