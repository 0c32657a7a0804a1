/*
 * Lists a schema's routines and a table's triggers, each through one query whose rows become
 * records. Both listings hand list_records a query, its bound values and a row reader, and the
 * readers look the columns up by the aliases the query gives them. An alias changed in a query
 * therefore has to change in its reader too.
 */
#include "db/pg_common/routines.hpp"

#include <utility>

#include "db/pg_common/catalog_row.hpp"

namespace morvex::db::pg_common {

namespace {

// Asking for a system schema such as pg_catalog yields no rows and no error, since both WHERE
// conditions must hold. The return type is the catalog's own name: integer comes back as int4,
// integer[] as _int4.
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

// A trigger on INSERT OR UPDATE comes back as two rows with the same trigger_name, and their order
// between themselves is left to the server.
constexpr const char *triggers_query = "SELECT trigger_name, event_object_table AS table_name,\n"
                                       "               event_manipulation AS event, action_timing AS timing\n"
                                       "               FROM information_schema.triggers\n"
                                       "               WHERE trigger_schema = $1 AND event_object_table = $2\n"
                                       "               ORDER BY trigger_name";

}  // namespace

// The names, the bindings and the fields of FunctionInfo are matched by position, so all three
// must keep one order. A failed read is returned as the row's error.
Result<records::FunctionInfo> function_info_from_row(const Rows &rows, int row) {
    auto read = required_texts<5>(rows, row, {"name", "schema", "return_type", "language", "kind"});
    if (!read) return std::move(read).error();
    auto &[name, schema, return_type, language, kind] = *read;
    return records::FunctionInfo{std::move(name), std::move(schema), std::move(return_type), std::move(language),
                                 std::move(kind)};
}

Result<records::TriggerInfo> trigger_info_from_row(const Rows &rows, int row) {
    auto read = required_texts<4>(rows, row, {"trigger_name", "table_name", "event", "timing"});
    if (!read) return std::move(read).error();
    auto &[name, table_name, event, timing] = *read;
    return records::TriggerInfo{std::move(name), std::move(table_name), std::move(event), std::move(timing)};
}

Task<std::vector<records::FunctionInfo>> list_functions(const Pool &pool, const std::string &schema) {
    auto listing = list_records(pool, functions_query, {schema}, function_info_from_row);
    co_return co_await std::move(listing);
}

// The names are held by reference, so the caller keeps them alive until the task ends.
Task<std::vector<records::TriggerInfo>> list_triggers(const Pool &pool, const std::string &schema,
                                                      const std::string &table) {
    auto listing = list_records(pool, triggers_query, {schema, table}, trigger_info_from_row);
    co_return co_await std::move(listing);
}

}  // namespace morvex::db::pg_common
