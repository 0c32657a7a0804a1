// The import's statement texts.
#include "db/cassandra/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/values_from_json.hpp"

namespace morvex::db::cassandra {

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
            auto literal = at < columns.size() ? cql_literal_for_column(context, columns[at], row[at])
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
