#include "db/pg_common/routines.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace morvex::db::pg_common {

namespace {

constexpr const char *functions_query =
    "SELECT p.proname AS name, n.nspname AS schema, t.typname AS return_type, l.lanname AS language,\n"
    "               CASE p.prokind\n"
    "                   WHEN 'f' THEN 'function'\n"
    "                   WHEN 'p' THEN 'procedure'\n"
    "                   WHEN 'a' THEN 'aggregate'\n"
    "                   WHEN 'w' THEN 'window'\n"
    "                   ELSE 'function'\n"
    "               END AS kind\n"
    "               FROM pg_proc p\n"
    "               JOIN pg_namespace n ON n.oid = p.pronamespace\n"
    "               JOIN pg_type t ON t.oid = p.prorettype\n"
    "               JOIN pg_language l ON l.oid = p.prolang\n"
    "               WHERE n.nspname = $1\n"
    "                 AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')\n"
    "               ORDER BY p.proname";

constexpr const char *triggers_query =
    "SELECT trigger_name, event_object_table AS table_name,\n"
    "               event_manipulation AS event, action_timing AS timing\n"
    "               FROM information_schema.triggers\n"
    "               WHERE trigger_schema = $1 AND event_object_table = $2\n"
    "               ORDER BY trigger_name";

// Every row mapped in row order; the first row that does not map fails the listing.
template <class Info>
Result<std::vector<Info>> map_rows(const Result<Rows> &rows, Result<Info> (*from_row)(const Rows &, int)) {
    if (!rows) return rows.error();
    std::vector<Info> infos;
    infos.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        auto info = from_row(*rows, row);
        if (!info) return std::move(info).error();
        infos.push_back(std::move(info).value());
    }
    return infos;
}

// The texts of `columns`, in that order, or the first read's failure.
template <std::size_t N>
Result<std::array<std::string, N>> texts(const Rows &rows, int row, const std::array<const char *, N> &columns) {
    std::array<std::string, N> values;
    for (std::size_t k = 0; k < N; ++k) {
        auto value = rows.get<std::string>(row, columns[k]);
        if (!value) return std::move(value).error();
        values[k] = std::move(value).value();
    }
    return values;
}

}  // namespace

Result<records::FunctionInfo> function_info_from_row(const Rows &rows, int row) {
    auto read = texts<5>(rows, row, {"name", "schema", "return_type", "language", "kind"});
    if (!read) return std::move(read).error();
    auto &[name, schema, return_type, language, kind] = *read;
    return records::FunctionInfo{std::move(name), std::move(schema), std::move(return_type), std::move(language),
                                 std::move(kind)};
}

Result<records::TriggerInfo> trigger_info_from_row(const Rows &rows, int row) {
    auto read = texts<4>(rows, row, {"trigger_name", "table_name", "event", "timing"});
    if (!read) return std::move(read).error();
    auto &[name, table_name, event, timing] = *read;
    return records::TriggerInfo{std::move(name), std::move(table_name), std::move(event), std::move(timing)};
}

Task<std::vector<records::FunctionInfo>> list_functions(const Pool &pool, const std::string &schema) {
    auto listing = query_on(pool, functions_query, {schema});
    auto rows = co_await std::move(listing);
    co_return map_rows(rows, &function_info_from_row);
}

Task<std::vector<records::TriggerInfo>> list_triggers(const Pool &pool, const std::string &schema,
                                                      const std::string &table) {
    auto listing = query_on(pool, triggers_query, {schema, table});
    auto rows = co_await std::move(listing);
    co_return map_rows(rows, &trigger_info_from_row);
}

}  // namespace morvex::db::pg_common
