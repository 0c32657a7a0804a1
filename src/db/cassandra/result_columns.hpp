// The column records of a table page in the order of the page's own result columns, so that the
// grid's headers line up with the cells whatever order the server chose.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db::cassandra {

// The record of each name in order, renumbered from 1; a name without a record (or repeated after
// its record was used) gets a nullable "unknown" record. No names give the columns unchanged.
std::vector<records::ColumnInfo> columns_in_requested_order(std::vector<records::ColumnInfo> columns,
                                                            std::span<const std::string> names);

}  // namespace morvex::db::cassandra
