// Counter columns in change sets: Cassandra sets a counter only by adding to it, so an edited cell
// becomes "c" = "c" + (new - old) and an inserted row's counters are added to zero. Invariant: a
// counter value is read only as a plain 64-bit integer (a JSON integer, or a text of digits with an
// optional sign), and the difference is checked for overflow before it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cassandra/literals.hpp"
#include "db/change_errors.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra {

// null is 0; a JSON integer, or a text of an optional sign and ASCII digits (blanks around it
// ignored), in the signed 64-bit range; anything else is none.
std::optional<std::int64_t> cql_value_as_i64(const Json &value);

// "col" = "col" + delta, or "col" = "col" - |delta| when negative; the most negative delta, whose
// magnitude the node cannot read as a 64-bit integer, as "col" = "col" + -9223372036854775808.
std::string counter_update_assignment(std::string_view column, std::int64_t delta);

// The SET item of an edited counter cell: its change from the old value to the new one.
Result<std::string> counter_cell_assignment(std::string_view column, const Json &old_value, const Json &new_value);

using KeyPair = db::KeyPairs::value_type;
using KeyPairRefs = std::vector<std::reference_wrapper<const KeyPair>>;

// The SET item that adds `value` (read by cql_value_as_i64) to a counter column.
Result<std::string> counter_insert_assignment(std::string_view column, const Json &value);

// The SET items of an inserted row's counter columns, in order; null values add nothing.
Result<std::vector<std::string>> counter_insert_assignments(const KeyPairRefs &pairs);

// Whether `types` gives `column` the type text "counter" exactly; whether it gives one column so.
bool is_counter_column(const CqlColumnTypes &types, std::string_view column);
bool has_counter_column(const CqlColumnTypes &types);

// A row's pairs, in order, split into those of counter columns (type text exactly "counter") and
// all others (also those of columns the map does not hold); both refer into `pairs`.
struct CounterSplit {
    KeyPairRefs counters;
    KeyPairRefs others;
};
CounterSplit split_counter_values(const db::KeyPairs &pairs, const CqlColumnTypes &types);

}  // namespace morvex::db::cassandra
