// The import's statement texts.
#include "db/cassandra/import.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/cassandra/counters.hpp"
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

// Whether `value` begins with the export's guard where it can only be that.
bool is_guarded(const CqlLiteralContext &context, const std::string &column, const Json &value) {
    return has_formula_guard(value) && holds_guard_only(context, column);
}

Json without_guard(const Json &value) { return Json(value.get_ref<const std::string &>().substr(1)); }

// A value that cannot be written, named by its row (from 1) and column.
Error refused_value(std::size_t row, std::span<const std::string> columns, std::size_t at, std::string_view reason) {
    if (at < columns.size()) return make_error(fmt::format("Row {}, column {}: {}", row, columns[at], reason));
    return make_error(fmt::format("Row {}, value {}: {}", row, at + 1, reason));
}

// The i-th value of a row in the type of columns[i]; a value past the columns untyped.
Result<std::string> import_literal(const CqlLiteralContext &context, std::span<const std::string> columns,
                                   const Row &row, std::size_t at) {
    if (at >= columns.size()) return cql_literal(row[at]);
    if (is_guarded(context, columns[at], row[at]))
        return cql_literal_for_column(context, columns[at], without_guard(row[at]));
    return cql_literal_for_column(context, columns[at], row[at]);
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
                                                       const PartitionColumns &partition, std::size_t first_row) {
    std::vector<std::string> statements;
    statements.reserve(rows.size());
    std::vector<std::string> literals;
    std::vector<std::string> partition_names;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto &row = rows[index];
        literals.clear();
        partition_names.clear();
        const bool static_row = is_static_row(row, columns, partition);
        for (std::size_t at = 0; at < row.size(); ++at) {
            if (static_row) {
                if (!is_one_of(partition.key, columns[at]) && !is_one_of(partition.statics, columns[at])) continue;
                partition_names.push_back(quote_cql_ident(columns[at]));
            }
            auto literal = import_literal(context, columns, row, at);
            if (!literal) return refused_value(first_row + index + 1, columns, at, literal.message());
            literals.push_back(std::move(literal).value());
        }
        const auto names = static_row ? fmt::format("{}", fmt::join(partition_names, ", ")) : target.column_list;
        statements.push_back(
            fmt::format("INSERT INTO {} ({}) VALUES ({})", target.table_reference, names, fmt::join(literals, ", ")));
    }
    return statements;
}

Result<std::vector<std::string>> cql_counter_statements(std::span<const Row> rows, const CqlImportTarget &target,
                                                        std::span<const std::string> columns,
                                                        const CqlLiteralContext &context, std::size_t first_row) {
    std::vector<std::string> statements;
    statements.reserve(rows.size());
    std::vector<std::string> additions;
    std::vector<std::string> conditions;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto &row = rows[index];
        const auto row_number = first_row + index + 1;
        additions.clear();
        conditions.clear();
        for (std::size_t at = 0; at < row.size(); ++at) {
            if (at < columns.size() && is_counter_column(context.column_types, columns[at])) {
                if (row[at].is_null()) continue;
                auto addition = is_guarded(context, columns[at], row[at])
                                    ? counter_insert_assignment(columns[at], without_guard(row[at]))
                                    : counter_insert_assignment(columns[at], row[at]);
                if (!addition) return refused_value(row_number, columns, at, addition.message());
                additions.push_back(std::move(addition).value());
                continue;
            }
            // An UPDATE names each value's column: one past the columns has none.
            if (at >= columns.size())
                return refused_value(row_number, columns, at, "the row has more values than columns");
            auto literal = import_literal(context, columns, row, at);
            if (!literal) return refused_value(row_number, columns, at, literal.message());
            conditions.push_back(fmt::format("{} = {}", quote_cql_ident(columns[at]), literal.value()));
        }
        if (additions.empty()) return make_error(fmt::format("Row {}: no counter value to add", row_number));
        statements.push_back(fmt::format("UPDATE {} SET {} WHERE {}", target.table_reference,
                                         fmt::join(additions, ", "), fmt::join(conditions, " AND ")));
    }
    return statements;
}

CqlImportTarget cql_import_target(const std::string &keyspace, const std::string &table,
                                  std::span<const std::string> columns) {
    return {fmt::format("{}.{}", quote_cql_ident(keyspace), quote_cql_ident(table)),
            fmt::format("{}", fmt::join(quote_cql_idents(columns), ", "))};
}

}  // namespace morvex::db::cassandra
