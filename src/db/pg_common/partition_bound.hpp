// The display text of a partition's bound, made from the expression PostgreSQL prints for it
// (pg_get_expr of relpartbound): "a → b" for a range, "a, b" for a list, "MOD m REM r" for a hash.
// Invariant: pure text work that never fails; a text of no known form comes back trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::db::pg_common {

// Nothing for the default partition.
std::optional<std::string> format_partition_bound(std::string_view raw);

// One end of a range bound: a timestamp at midnight UTC reads as its date alone.
std::string simplify_bound_value(std::string_view value);

}  // namespace morvex::db::pg_common
