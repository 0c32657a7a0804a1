// Bracket quoting and the page query's column texts; see identifiers.hpp. Invariant: a type is
// only ever compared, never written into the statement, so a type text cannot change the SQL.
#include "db/mssql/identifiers.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/change_errors.hpp"
#include "db/sort_order.hpp"
#include "util/ascii.hpp"
#include "util/sql/quoting.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

// The type, ASCII-lower-cased, up to its first "(" and trimmed: "XML", " text " and "varchar(50)"
// give xml, text and varchar.
std::string base_type(std::string_view column_type) {
    // With no "(" the find gives npos and substr keeps the whole text. Trimming comes after the
    // cut, so the blank in "varchar (50)" goes too.
    return util::ascii_lower(util::sql::trim(column_type.substr(0, column_type.find('('))));
}

// Must name the same types as the branches of mssql_select_expressions: a type converted only
// there would be missed whenever this test lets the select list stay "*".
bool needs_conversion(const records::ColumnInfo &column) {
    const auto type = util::ascii_lower(column.data_type);
    return type == "hierarchyid" || type == "money" || type == "smallmoney";
}

}  // namespace

// For example, a]b becomes [a]]b], which the server reads back as a]b.
std::string quote_mssql_ident(std::string_view name) { return util::sql::enclose_doubling(name, "[", ']'); }

std::vector<std::string> quote_mssql_idents(std::span<const std::string> names) {
    std::vector<std::string> quoted;
    quoted.reserve(names.size());
    for (const auto &name : names) quoted.push_back(quote_mssql_ident(name));
    return quoted;
}

std::vector<std::string> quote_mssql_idents(const db::KeyPairs &pairs) {
    std::vector<std::string> quoted;
    quoted.reserve(pairs.size());
    for (const auto &[column, value] : pairs) quoted.push_back(quote_mssql_ident(column));
    return quoted;
}

std::string mssql_qualified_name(std::string_view database, std::string_view schema, std::string_view table) {
    return fmt::format("{}.{}.{}", quote_mssql_ident(database), quote_mssql_ident(schema), quote_mssql_ident(table));
}

// An empty column list also gives "*", as no column in it needs a conversion.
std::string mssql_select_list(std::span<const records::ColumnInfo> columns) {
    if (std::none_of(columns.begin(), columns.end(), needs_conversion)) return "*";
    return fmt::format("{}", fmt::join(mssql_select_expressions(columns), ", "));
}

// Gives one expression per column in the order of `columns`, so a position in the result matches
// the same position there.
std::vector<std::string> mssql_select_expressions(std::span<const records::ColumnInfo> columns) {
    std::vector<std::string> expressions;
    expressions.reserve(columns.size());
    for (const auto &column : columns) {
        const auto quoted = quote_mssql_ident(column.name);
        const auto type = util::ascii_lower(column.data_type);
        if (type == "hierarchyid") {
            // A computed expression has no column name of its own, so the alias gives the original
            // one back: [node].ToString() AS [node].
            expressions.push_back(fmt::format("{0}.ToString() AS {0}", quoted));
        } else if (type == "money" || type == "smallmoney") {
            // As a float the page would show 12.34 where the server holds 12.3400.
            expressions.push_back(fmt::format("CAST({0} AS decimal(19, 4)) AS {0}", quoted));
        } else {
            expressions.push_back(quoted);
        }
    }
    return expressions;
}

// An empty or unlisted type matches none of the cases and yields the bare quoted column. The error
// text takes the name unquoted because it is a message and not SQL.
Result<std::string> mssql_sort_expression(std::string_view column, std::string_view column_type) {
    const auto type = base_type(column_type);
    const auto quoted = quote_mssql_ident(column);
    // The server cannot order the large-object types themselves, only their casts.
    if (type == "xml" || type == "ntext") return fmt::format("CAST({} AS nvarchar(max))", quoted);
    if (type == "text") return fmt::format("CAST({} AS varchar(max))", quoted);
    if (type == "image") return fmt::format("CAST({} AS varbinary(max))", quoted);
    if (type == "geometry" || type == "geography")
        return runtime::make_error(fmt::format(
            "Column '{}' ({}) can't be sorted: SQL Server has no ordering for spatial values.", column, type));
    return quoted;
}

Result<std::string> mssql_order_by_item(const records::SortSpec &sort, std::span<const records::ColumnInfo> columns) {
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const records::ColumnInfo &info) { return info.name == sort.column; });
    // A sort column absent from `columns` is passed with an empty type, so it is neither cast nor
    // refused here, and goes into the statement as its quoted name.
    auto expression = mssql_sort_expression(sort.column,
                                            column == columns.end() ? std::string_view{} : column->data_type);
    if (!expression) return std::move(expression).error();
    // The direction follows the whole expression, outside any cast: CAST([notes] AS varchar(max))
    // DESC.
    return with_direction(std::move(expression).value(), sort.direction);
}

// Key order is kept because the first item sorts first and later ones only break its ties. A
// failing key discards the items already built, and no keys give an empty list, not an error.
Result<std::vector<std::string>> mssql_order_by_item(std::span<const records::SortSpec> sorts,
                                                     std::span<const records::ColumnInfo> columns) {
    std::vector<std::string> items;
    items.reserve(sorts.size());
    for (const auto &sort : sorts) {
        auto item = mssql_order_by_item(sort, columns);
        if (!item) return std::move(item).error();
        items.push_back(std::move(item).value());
    }
    return items;
}

}  // namespace morvex::db::mssql
