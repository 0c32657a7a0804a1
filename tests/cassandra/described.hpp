// Short texts of decoded values and column types, so that the suite's expectations read as one
// line each: "int 5", "list[int 1, int 2]", "udt ks.address{street: text Main, zip: null}".
#pragma once

#include <string>

#include "db/cassandra/cql/value.hpp"
#include "db/cassandra/cql/wire/column_type.hpp"

namespace morvex::testing::cql {

std::string describe(const db::cassandra::cql::CqlValue &value);
std::string describe(const db::cassandra::cql::OptionalValue &value);  // "null" when absent
std::string describe(const db::cassandra::cql::ColumnType &type);

}  // namespace morvex::testing::cql
