// DROP, TRUNCATE and the DDL texts of tables, views and routines (see ddl_text.hpp).
// Invariant: the table text comes from information_schema alone, so both kinds build it alike.
#include "db/pg_common/ddl_text.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/identifiers.hpp"
#include "db/pg_common/table_ddl.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

// The server quotes the names for the cast, so any name finds its view.
constexpr const char *view_query =
    "SELECT pg_get_viewdef((quote_ident($1::text) || '.' || quote_ident($2::text))::regclass, true) AS def";

// Ordered by position in the table, so the definition lists the columns as the table holds them.
// character_maximum_length is null for types without a declared length.
constexpr const char *columns_query =
    "SELECT column_name, data_type, is_nullable, column_default, character_maximum_length FROM "
    "information_schema.columns WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";

// Ordered by place within the key rather than within the table, so a key declared over (b, a) is
// written back as (b, a).
constexpr const char *key_query =
    "SELECT ku.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage ku ON tc.constraint_name = ku.constraint_name AND tc.table_schema = "
    "ku.table_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2 "
    "ORDER BY ku.ordinal_position";

// Aggregates are left out: the server has no definition text for them.
constexpr const char *routine_query =
    "SELECT pg_get_functiondef(p.oid) AS def FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
    "p.pronamespace WHERE n.nspname = $1 AND p.proname = $2 AND p.prokind <> 'a' ORDER BY p.oid";

// Run before anything is sent, because libpq takes statement texts and text parameters as C
// strings, where a NUL would cut a name short and could make it name another object. The schema is
// checked first, so its error is the one reported when both are bad.
Result<void> refuse_nul_in_names(std::string_view schema, std::string_view name, std::string_view what) {
    auto schema_ok = refuse_nul(schema, "schema name");
    if (!schema_ok) return schema_ok;
    return refuse_nul(name, what);
}

// The lookup goes through a regclass cast, so a view that does not exist makes the query itself
// fail and comes back as the server's error.
Task<std::string> view_ddl(const Pool &pool, const std::string &schema, const std::string &view) {
    auto querying = query_on(pool, view_query, {schema, view});
    auto rows = co_await std::move(querying);
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return make_error("no rows returned by a query that expected to return at least one row");
    auto definition = rows->get<std::string>(0, "def");
    if (!definition) co_return std::move(definition).error();
    // The server's text is only the SELECT behind the view, so the head is added here.
    co_return fmt::format("CREATE OR REPLACE VIEW {} AS\n{}", qualified_name(schema, view), *definition);
}

// "    "name" type[(length)] [NOT NULL] [DEFAULT expr]", the type as information_schema spells it.
Result<std::string> column_line(const Rows &rows, int row) {
    // These three must be readable for a line to be written; a failure here fails the whole table
    // text.
    auto texts = required_texts<3>(rows, row, {"column_name", "data_type", "is_nullable"});
    if (!texts) return std::move(texts).error();
    const auto &[name, data_type, is_nullable] = *texts;
    const auto length = optional_field<std::int32_t>(rows, row, "character_maximum_length");
    // The length is added only where the server reports one: "character varying" with 40 becomes
    // "character varying(40)", while "integer" stays bare.
    std::string line = fmt::format("    {} {}", quote_pg_ident(name),
                                   length ? fmt::format("{}({})", data_type, *length) : data_type);
    if (is_nullable == "NO") line += " NOT NULL";
    if (const auto column_default = optional_field<std::string>(rows, row, "column_default")) {
        // The default arrives as an SQL expression, such as nextval('t_id_seq'::regclass) or
        // 'new'::text, with its own quotes, so it is appended as it is; quoting it again would
        // turn it into a plain string.
        line += " DEFAULT " + *column_default;
    }
    return line;
}

// Runs two queries in turn, the columns and then the primary key, and writes one statement from
// both. The names are references and are read again after the awaits, so the caller has to keep
// the strings alive until the task ends.
Task<std::string> table_ddl(const Pool &pool, const std::string &schema, const std::string &table) {
    auto listing = query_on(pool, columns_query, {schema, table});
    auto columns = co_await std::move(listing);
    if (!columns) co_return std::move(columns).error();
    auto lines = records_from_rows(*columns, column_line);
    if (!lines) co_return std::move(lines).error();

    auto key_listing = query_on(pool, key_query, {schema, table});
    auto keys = co_await std::move(key_listing);
    if (!keys) co_return std::move(keys).error();
    std::vector<std::string> key_columns;
    for (int row = 0; row < keys->size(); ++row) {
        auto column = keys->get<std::string>(row, "column_name");
        if (!column) co_return std::move(column).error();
        key_columns.push_back(quote_pg_ident(*column));
    }
    // Added as one more entry of the list, so the join below places the commas: columns a and b
    // with key a give three entries and two separators. Without a key nothing is added, since an
    // empty PRIMARY KEY () is not valid SQL.
    if (!key_columns.empty()) lines->push_back(fmt::format("    PRIMARY KEY ({})", fmt::join(key_columns, ", ")));
    co_return fmt::format("CREATE TABLE {} (\n{}\n);", qualified_name(schema, table), fmt::join(*lines, ",\n"));
}

// Every definition under the name, oldest first, each ended by a semicolon so that the text runs as
// a script; empty when the schema holds no such routine.
Task<std::string> routine_ddl(const Pool &pool, const std::string &schema, const std::string &routine) {
    // One name can stand for several overloads, so any number of rows is accepted here, none
    // included.
    auto querying = query_on(pool, routine_query, {schema, routine});
    auto rows = co_await std::move(querying);
    if (!rows) co_return std::move(rows).error();
    std::vector<std::string> definitions;
    for (int row = 0; row < rows->size(); ++row) {
        auto definition = rows->get<std::string>(row, "def");
        if (!definition) co_return std::move(definition).error();
        // Trailing newlines and blanks are cut first so that the semicolon sits right behind the
        // definition: "$function$\n" ends as "$function$;".
        std::string text = std::move(definition).value();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        definitions.push_back(text + ";");
    }
    // Joining no definitions gives the empty text, which get_ddl takes as "no such routine".
    co_return fmt::format("{}", fmt::join(definitions, "\n\n"));
}

}  // namespace

// The answer points into a string literal, never into the argument or the upper-cased copy, so it
// stays valid after both are gone. The whole text has to match: "view" gives VIEW, but "views" or
// " view" gives TABLE.
std::string_view object_kind_keyword(std::string_view object_type) {
    const std::string upper = util::sql::unicode_upper(object_type);
    for (const std::string_view keyword : {"VIEW", "FUNCTION", "PROCEDURE", "MATERIALIZED VIEW"}) {
        if (upper == keyword) return keyword;
    }
    return "TABLE";
}

// A keyword cannot be a bound parameter, so it is written into the text, taken from the fixed set
// and not from the caller's string.
Task<void> drop_object(const Pool &pool, const std::string &schema, const std::string &object_name,
                       const std::string &object_type) {
    auto names_ok = refuse_nul_in_names(schema, object_name, "object name");
    if (!names_ok) co_return names_ok;
    auto dropping = run_ddl_statement(pool,
                                      fmt::format("DROP {} IF EXISTS {} CASCADE", object_kind_keyword(object_type),
                                                  qualified_name(schema, object_name)));
    co_return co_await std::move(dropping);
}

Task<void> truncate_table(const Pool &pool, const std::string &schema, const std::string &table_name) {
    auto names_ok = refuse_nul_in_names(schema, table_name, "table name");
    if (!names_ok) co_return names_ok;
    auto truncating = run_ddl_statement(pool,
                                        fmt::format("TRUNCATE TABLE {} CASCADE", qualified_name(schema, table_name)));
    co_return co_await std::move(truncating);
}

Task<std::string> get_ddl(const Pool &pool, const std::string &schema, const std::string &object_name,
                          const std::string &object_type) {
    auto names_ok = refuse_nul_in_names(schema, object_name, "object name");
    if (!names_ok) co_return std::move(names_ok).error();
    const std::string_view keyword = object_kind_keyword(object_type);
    if (keyword == "VIEW") {
        auto viewing = view_ddl(pool, schema, object_name);
        co_return co_await std::move(viewing);
    }
    if (keyword == "FUNCTION" || keyword == "PROCEDURE") {
        auto reading = routine_ddl(pool, schema, object_name);
        auto routine = co_await std::move(reading);
        // An error is returned at once, as is any definition found; only a successful but empty
        // answer goes on to the table text below.
        if (!routine || !routine->empty()) co_return routine;
    }
    auto reading = table_ddl(pool, schema, object_name);
    co_return co_await std::move(reading);
}

}  // namespace morvex::db::pg_common
