// CQL literals of JSON cell values, for the statements the driver writes as text: by the column's
// parsed type where it is known (`cql_literal_for_type`), without one where not (`cql_literal`).
// Invariant: a literal is always whole and self-contained: a text is '...' with every "'" doubled,
// a name '"..."' with every '"' doubled, and whatever is written bare (numbers, uuids, durations,
// hexadecimal digits, NaN, true) has been checked to hold nothing that could end it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "db/cassandra/cql_type.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra {

using Json = nlohmann::json;

// NULL, true, false, a number's JSON text, a quoted text, [..] of an array, {'key': ..} of an
// object; never fails.
std::string cql_literal(const Json &value);

// The literal a column of that type reads. Texts the type reads bare (a number for int, 0x... for
// blob, a JSON array held in a string for list<...>) are written bare; other texts are quoted and
// left to the server to judge. A decimal the node's literal parser cannot read (from about 1e308
// up, or written with an exponent beyond 32 bits, as 0E2147483648 of scale -2^31 is) is written as
// blobAsDecimal of its bytes. Fails for a container value that is not of the container's form, a
// malformed uuid or duration, and a 0x blob text with an odd number of digits.
Result<std::string> cql_literal_for_type(const CqlType &type, const Json &value, const UdtDefinitions &udts);

// "Invalid value {} for a {} column: expected {}" with the value's compact JSON text.
Error invalid_value_error(const Json &value, const CqlType &type, std::string_view expected);

}  // namespace morvex::db::cassandra
