// The import's statement texts.
#include "db/cassandra/import.hpp"

#include <algorithm>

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
    return parsed.kind != CqlType::Kind::scalar ||
           !(parsed.name == "text" || parsed.name == "varchar" || parsed.name == "ascii");
}

Result<std::string> import_literal(const CqlLiteralContext &context, const std::string &column, const Json &value) {
    if (has_formula_guard(value) && holds_guard_only(context, column))
        return cql_literal_for_column(context, column, Json(value.get_ref<const std::string &>().substr(1)));
    return cql_literal_for_column(context, column, value);
}

bool is_one_of(const std::vector<std::string> &names, const std::string &column) {
    return std::find(names.begin(), names.end(), column) != names.end();
}

// The static row of a partition without rows, as the export writes it: every clustering column
// named and null, static columns set, nothing else set besides the partition key. The node takes
// no null clustering value, so such a row goes by its partition key, as a save writes that row.
bool is_static_row(const Row &row, std::span<const std::string> columns, const PartitionColumns &partition) {
    if (partition.statics.empty() || partition.clustering.empty() || row.size() != columns.size()) return false;
    std::size_t clustering_named = 0;
    bool sets_static = false;
    for (std::size_t at = 0; at < row.size(); ++at) {
        if (is_one_of(partition.clustering, columns[at])) {
            if (!row[at].is_null()) return false;
            ++clustering_named;
        } else if (!row[at].is_null() && !is_one_of(partition.key, columns[at])) {
            if (!is_one_of(partition.statics, columns[at])) return false;
            sets_static = true;
        }
    }
    return sets_static && clustering_named == partition.clustering.size();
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
                                                       const CqlLiteralContext &context,
                                                       const PartitionColumns &partition) {
    std::vector<std::string> statements;
    statements.reserve(rows.size());
    std::vector<std::string> literals;
    std::vector<std::string> partition_names;
    for (const auto &row : rows) {
        literals.clear();
        partition_names.clear();
        const bool static_row = is_static_row(row, columns, partition);
        for (std::size_t at = 0; at < row.size(); ++at) {
            if (static_row) {
                if (!is_one_of(partition.key, columns[at]) && !is_one_of(partition.statics, columns[at])) continue;
                partition_names.push_back(quote_cql_ident(columns[at]));
            }
            auto literal = at < columns.size() ? import_literal(context, columns[at], row[at])
                                               : Result<std::string>(cql_literal(row[at]));
            if (!literal) return std::move(literal).error();
            literals.push_back(std::move(literal).value());
        }
        const auto names = static_row ? fmt::format("{}", fmt::join(partition_names, ", ")) : target.column_list;
        statements.push_back(
            fmt::format("INSERT INTO {} ({}) VALUES ({})", target.table_reference, names, fmt::join(literals, ", ")));
    }
    return statements;
}

CqlImportTarget cql_import_target(const std::string &keyspace, const std::string &table,
                                  std::span<const std::string> columns) {
    return {fmt::format("{}.{}", quote_cql_ident(keyspace), quote_cql_ident(table)),
            fmt::format("{}", fmt::join(quote_cql_idents(columns), ", "))};
}

}  // namespace morvex::db::cassandra
