/*
 * Turns rows of information_schema into trigger and function records. A listing hands its query,
 * the bound names and a row mapper to list_records, which runs the statement and calls the mapper
 * for each row. Both mappers read their columns by name through one helper, and the first
 * unreadable column fails the whole listing.
 */
#include "db/mysql_common/routines.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {
namespace {

// The statements cast every column to text and coalesce the return type, so an unreadable value is
// a server answering otherwise than asked: the listing says which column rather than show a blank.
template <std::size_t N>
Result<std::array<std::string, N>> texts_of(const Rows &rows, std::size_t row,
                                            const std::array<std::string_view, N> &columns) {
    std::array<std::string, N> texts;
    for (std::size_t at = 0; at < N; ++at) {
        // optional_text gives none alike for a missing column, a NULL and a column of another
        // type, so one message covers the three cases.
        auto text = optional_text(rows, row, columns[at]);
        if (!text) return make_error(fmt::format("The server's answer has no text in column \"{}\"", columns[at]));
        texts[at] = std::move(*text);
    }
    return texts;
}

}  // namespace

Result<records::TriggerInfo> trigger_info_from_row(const Rows &rows, std::size_t row) {
    auto read = texts_of<4>(rows, row, {"name", "table_name", "event", "timing"});
    if (!read) return std::move(read).error();
    // The names bind by position to the list passed to texts_of, and they refer into `read`, so
    // the moves below empty it. All four are strings: a changed order would still compile and put
    // values in the wrong fields.
    auto &[name, table_name, event, timing] = *read;
    return records::TriggerInfo{std::move(name), std::move(table_name), std::move(event), std::move(timing)};
}

Result<records::FunctionInfo> function_info_from_row(const Rows &rows, std::size_t row) {
    auto read = texts_of<5>(rows, row, {"name", "schema", "return_type", "language", "kind"});
    if (!read) return std::move(read).error();
    auto &[name, schema, return_type, language, kind] = *read;
    return records::FunctionInfo{std::move(name), std::move(schema), std::move(return_type), std::move(language),
                                 std::move(kind)};
}

Task<std::vector<records::TriggerInfo>> list_triggers(const Pool &pool, const std::string &database,
                                                      const std::string &table) {
    // The order follows the placeholders of triggers_query: schema first, then table. The names
    // are copied into the parameter list, but list_records keeps `pool` by reference, so the pool
    // must outlive the returned task.
    return list_records(pool, triggers_query, {database, table}, trigger_info_from_row);
}

Task<std::vector<records::FunctionInfo>> list_functions(const Pool &pool, const std::string &database) {
    // The query does not filter on the routine type, so `kind` is what tells a procedure from a
    // function in the result.
    return list_records(pool, functions_query, {database}, function_info_from_row);
}

}  // namespace morvex::db::mysql_common
