// The CQL texts of the table-definition operations, built from the request alone (no catalog
// read). Invariant: keyspace, table, column and index names go through quote_cql_ident; a type
// text is written as typed only after cql_type_text_rejection has passed it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "records/column_definition.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra {

// "Invalid character in data type for column {}" when the type text holds ";", "--" or "/*"
// anywhere. Quotes and "*/" pass: a custom type is a quoted class name, and without those three
// the text can neither end the statement nor hide the rest of it.
std::optional<std::string> cql_type_text_rejection(std::string_view column, std::string_view data_type);

// "CREATE TABLE ks.t (cols, PRIMARY KEY (keys))": the key columns in request order, so the first is
// the partition key. Refuses a faulty type text and a table without key columns.
Result<std::string> create_table_statement(std::string_view keyspace, std::string_view table,
                                           const std::vector<records::ColumnDefinition> &columns);

// The one ALTER TABLE of an operation on `table_reference` ("ks"."t"); none for the operations CQL
// has nothing to do for (nullability, defaults). Refuses a faulty type text and renaming the table.
Result<std::optional<std::string>> alter_table_statement(std::string_view table_reference,
                                                         const records::AlterTableOperation &operation);

// DROP TABLE or DROP INDEX by the object type in any case; any other type is refused.
Result<std::string> drop_object_statement(std::string_view keyspace, std::string_view object_name,
                                          std::string_view object_type);

// A table or index of a keyspace: both names quoted, joined by ".".
std::string cql_qualified_name(std::string_view keyspace, std::string_view name);

}  // namespace morvex::db::cassandra
