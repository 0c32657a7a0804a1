// Whether an export's statement is a query as the node reads it. The node ends "--" and "//"
// comments at a carriage return as well as at a line feed, so a text whose leading comments the
// shared SQL rules read otherwise must not pass for a SELECT while the node runs something else.
#pragma once

#include <string_view>

namespace morvex::db::cassandra {

// True when the first word after blanks and comments, read by CQL's rules, is SELECT.
bool starts_as_cql_query(std::string_view statement);

}  // namespace morvex::db::cassandra
