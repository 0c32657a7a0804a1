// The import's statement texts.
#include "db/cassandra/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/cassandra/cql_type.hpp"
#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/values_from_json.hpp"

namespace morvex::db::cassandra {
namespace {

// The CSV export writes "'" before a field that a spreadsheet could take for a formula: one that
// begins with a tab, a carriage return, -, +, = or @ (and is no plain number).
bool has_formula_guard(const Json &value) {
    if (!value.is_string()) return false;
    const auto &text = value.get_ref<const std::string &>();
    if (text.size() < 2 || text[0] != '\'') return false;
    switch (text[1]) {
    case '\t':
    case '\r':
    case '+':
    case '-':
    case '=':
    case '@': return true;
    default: return false;
    }
}

// Only a text column holds a value that really begins with that quote; in a column of any other
// known type it is the export's guard. A column the context does not know keeps its value.
bool holds_guard_only(const CqlLiteralContext &context, const std::string &column) {
    const auto type = context.column_types.find(column);
    if (type == context.column_types.end()) return false;
    const auto parsed = parse_cql_type(type->second);
    return parsed.kind != CqlType::Kind::scalar || !(parsed.name == "text" || parsed.name == "varchar" ||
                                                     parsed.name == "ascii");
}

Result<std::string> import_literal(const CqlLiteralContext &context, const std::string &column, const Json &value) {
    if (has_formula_guard(value) && holds_guard_only(context, column))
        return cql_literal_for_column(context, column, Json(value.get_ref<const std::string &>().substr(1)));
    return cql_literal_for_column(context, column, value);
}

}  // namespace

std::vector<std::string> quote_cql_idents(std::span<const std::string> names) {
    std::vector<std::string> quoted;
    quoted.reserve(names.size());
    for (const auto &name : names) quoted.push_back(quote_cql_ident(name));
    return quoted;
}

Result<std::vector<std::string>> cql_insert_statements(std::span<const Row> rows, const CqlImportTarget &target,
                                                       std::span<const std::string> columns,
                                                       const CqlLiteralContext &context) {
    std::vector<std::string> statements;
    statements.reserve(rows.size());
    std::vector<std::string> literals;
    for (const auto &row : rows) {
        literals.clear();
        for (std::size_t at = 0; at < row.size(); ++at) {
            auto literal = at < columns.size() ? import_literal(context, columns[at], row[at])
                                               : Result<std::string>(cql_literal(row[at]));
            if (!literal) return std::move(literal).error();
            literals.push_back(std::move(literal).value());
        }
        statements.push_back(fmt::format("INSERT INTO {} ({}) VALUES ({})", target.table_reference,
                                         target.column_list, fmt::join(literals, ", ")));
    }
    return statements;
}

CqlImportTarget cql_import_target(const std::string &keyspace, const std::string &table,
                                  std::span<const std::string> columns) {
    return {fmt::format("{}.{}", quote_cql_ident(keyspace), quote_cql_ident(table)),
            fmt::format("{}", fmt::join(quote_cql_idents(columns), ", "))};
}

}  // namespace morvex::db::cassandra
