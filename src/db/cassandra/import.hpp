// The statements of a row import: rows as generated INSERT statements, or as UPDATE statements
// that add their counters in a counter table, made fifty rows at a time. Invariant: every name goes through quote_cql_ident and
// every value through its column's literal, so no row can change what a request does beyond its
// own values.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/literals.hpp"
#include "db/driver.hpp"

namespace morvex::db::cassandra {

inline constexpr std::size_t cql_import_chunk_rows = 50;

std::vector<std::string> quote_cql_idents(std::span<const std::string> names);

// The quoted table reference and column list that every statement of one import names.
struct CqlImportTarget {
    std::string table_reference;  // "keyspace"."table"
    std::string column_list;      // "a", "b"
};
CqlImportTarget cql_import_target(const std::string &keyspace, const std::string &table,
                                  std::span<const std::string> columns);

// "INSERT INTO {} ({}) VALUES ({})" for each row, in order, the i-th value written in the type of
// columns[i] as `context` knows it, so that the texts of a CSV file reach an int column as numbers;
// a value past the columns, or of a column the context does not know, is written untyped. In a
// column of a known type other than text, varchar or ascii, the "'" that the CSV export puts before
// a field that could read as a formula is taken off. A row that names the clustering columns, all
// null, and sets static columns and nothing else besides the partition key is the static row of a
// partition without rows (as the export writes one): it is written by the partition key and the
// static columns alone. Fails with the first value that cannot be written in its column's type,
// "Row {}, column {}: {}", the row counted from 1 at `first_row` + 1 for rows[0].
Result<std::vector<std::string>> cql_insert_statements(std::span<const Row> rows, const CqlImportTarget &target,
                                                       std::span<const std::string> columns,
                                                       const CqlLiteralContext &context,
                                                       const PartitionColumns &partition = {},
                                                       std::size_t first_row = 0);

// For a counter table, which takes no INSERT: "UPDATE {} SET {} WHERE {}" for each row, its counter
// columns' values added ("c" = "c" + 5; a null adds nothing) and its other columns naming the row.
// Fails as cql_insert_statements does, also for a counter value that is no 64-bit integer and for a
// row without a counter value to add.
Result<std::vector<std::string>> cql_counter_statements(std::span<const Row> rows, const CqlImportTarget &target,
                                                        std::span<const std::string> columns,
                                                        const CqlLiteralContext &context, std::size_t first_row = 0);

}  // namespace morvex::db::cassandra
