// The literal of one value for a named column of a table, as the change sets write keys, SET items
// and inserted values, and the key list of their messages. Invariant: a column the catalog lists
// is written by its type; any other column by the type-free rule, never refused for being unknown.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/cassandra/cql_type.hpp"
#include "db/cassandra/values_from_json.hpp"
#include "db/change_errors.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra {

// Column name (exact, case-sensitive) -> its type text as the catalog stores it ("frozen<list<text>>").
using CqlColumnTypes = std::unordered_map<std::string, std::string>;

// Of two columns with one name, the later one's type.
CqlColumnTypes cql_column_types(std::span<const records::ColumnInfo> columns);

// What every literal of one change set is written with; borrows both, owns nothing.
struct CqlLiteralContext {
    const CqlColumnTypes &column_types;
    const UdtDefinitions &udts;
};

Result<std::string> cql_literal_for_column(const CqlLiteralContext &context, std::string_view column,
                                           const Json &value);

// "id = 5, name = \"x\"": each pair's name and compact JSON value, for the change sets' messages.
std::string join_key_values(const db::KeyPairs &pairs);

}  // namespace morvex::db::cassandra
