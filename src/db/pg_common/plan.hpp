// A PostgreSQL JSON plan (EXPLAIN (FORMAT JSON)) as an ExplainNode tree and as readable text.
// Invariant: reading never fails: a member that is missing or of another type takes its default,
// so any JSON the server sends gives a tree.
#pragma once

#include "records/query_results.hpp"
#include "records/read_error.hpp"

namespace morvex::db::pg_common {

// One plan node and, to any depth, its "Plans" in array order. A value that is not an object is
// the node "Unknown" with zero costs and no children.
records::ExplainNode parse_plan_node(const records::Json &value);

// The plan tree (from the first element's "Plan" of the server's one-element array) and the whole
// document pretty-printed with its keys sorted; the timing is the caller's.
records::ExplainResult read_json_plan(const records::Json &document);

}  // namespace morvex::db::pg_common
