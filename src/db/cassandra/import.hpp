// The requests of a row import: rows as generated INSERT statements, fifty rows to a request, two
// or more of them in one logged batch. Invariant: every name goes through quote_cql_ident and
// every value through cql_literal, so no row can change what a request does beyond its own values.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "db/driver.hpp"

namespace morvex::db::cassandra {

inline constexpr std::size_t cql_import_chunk_rows = 50;

std::vector<std::string> quote_cql_idents(std::span<const std::string> names);

// "INSERT INTO {} ({}) VALUES ({})" for each row, in order, its values as type-free literals.
std::vector<std::string> cql_insert_statements(std::span<const Row> rows, const std::string &table_reference,
                                               const std::string &column_list);

// The quoted table reference and column list that every statement of one import names.
struct CqlImportTarget {
    std::string table_reference;  // "keyspace"."table"
    std::string column_list;      // "a", "b"
};
CqlImportTarget cql_import_target(const std::string &keyspace, const std::string &table,
                                  std::span<const std::string> columns);

}  // namespace morvex::db::cassandra
