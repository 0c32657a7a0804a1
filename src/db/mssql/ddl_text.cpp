// DDL texts; see ddl_text.hpp.
#include "db/mssql/ddl_text.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mssql/identifiers.hpp"
#include "db/mssql/literals.hpp"
#include "db/mssql/table_ddl.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {

Result<DdlKind> mssql_ddl_kind(std::string_view object_type) {
    // Only this folded copy is compared, while the error quotes the caller's spelling: "view" is
    // accepted, "Proc" is refused as 'Proc'.
    const auto kind = util::sql::unicode_upper(object_type);
    if (kind == "VIEW") return DdlKind::view;
    if (kind == "TABLE" || kind == "BASE TABLE") return DdlKind::table;
    return make_error(fmt::format("DDL for '{}' is not supported on SQL Server", object_type));
}

std::string mssql_view_definition_query(std::string_view database, std::string_view schema, std::string_view view) {
    // OBJECT_ID resolves the three-part name in that database, and the definition is read from the
    // same database's modules: the client's current database does not matter.
    const auto qualified = mssql_unicode_literal(mssql_qualified_name(database, schema, view));
    // The FROM clause takes the database as an identifier, but OBJECT_ID takes the whole name as a
    // string, hence the two forms of quoting.
    return fmt::format("SELECT definition AS ddl FROM {}.sys.sql_modules WHERE object_id = OBJECT_ID({})",
                       quote_mssql_ident(database), qualified);
}

Result<std::string> mssql_view_definition(const MssqlRowSet &reply) {
    // Both checks must precede front().front(), which is undefined for a reply without rows or a
    // row without cells.
    if (reply.rows.empty() || reply.rows.front().empty()) return make_error("No DDL returned");
    const auto &cell = reply.rows.front().front();
    // The type test goes first because get_ref throws on a cell that holds no string, as a NULL
    // one does.
    if (!cell.is_string() || cell.get_ref<const std::string &>().empty()) return make_error("No DDL returned");
    return cell.get<std::string>();
}

std::string ddl_column_line(const records::ColumnInfo &column) {
    auto line = fmt::format("    {} {}", quote_mssql_ident(column.name), column.data_type);
    if (!column.is_nullable) line += " NOT NULL";
    if (column.is_auto_generated) line += " IDENTITY";
    if (column.default_value) line += fmt::format(" DEFAULT {}", *column.default_value);
    return line;
}

std::string mssql_table_ddl(std::string_view schema, std::string_view table,
                            std::span<const records::ColumnInfo> columns, std::span<const DeclaredColumn> declared) {
    std::vector<std::string> lines;
    // Taken by value on purpose: the declared type replaces data_type in this copy, and the
    // caller's columns stay as listed.
    for (auto column : columns) {
        const auto found = std::find_if(declared.begin(), declared.end(),
                                        [&](const DeclaredColumn &each) { return each.name == column.name; });
        if (found != declared.end()) column.data_type = found->type;
        lines.push_back(ddl_column_line(column));
    }
    const auto keys = mssql_primary_key_list(columns);
    // The key clause is one more entry in the comma-joined list, so it needs no separator of its
    // own; without key columns it is left out.
    if (!keys.empty()) lines.push_back(fmt::format("    PRIMARY KEY ({})", fmt::join(keys, ", ")));
    return fmt::format("CREATE TABLE {} (\n{}\n);", mssql_table_name(schema, table), fmt::join(lines, ",\n"));
}

std::string mssql_truncate_statement(std::string_view schema, std::string_view table) {
    return "TRUNCATE TABLE " + mssql_table_name(schema, table);
}

}  // namespace morvex::db::mssql
