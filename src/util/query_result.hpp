// A statement's result as every driver hands it to the interface: the last result set, the row
// cap and its notice, the execution time. Invariant: a result never holds more than `row_cap`
// rows, and when rows were cut it says how many there were.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "records/query_results.hpp"

namespace morvex::util {

// A result set keeps this many rows; the others are only counted.
inline constexpr std::uint64_t row_cap = 50'000;
std::string row_cap_notice(std::uint64_t kept, std::uint64_t total);
// Whole milliseconds since `start`, as every result reports its execution time.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// One result set as a statement executor collected it.
struct CollectedResultSet {
    std::vector<std::string> columns;
    records::ResultRows rows;
    std::uint64_t total_rows = 0;  // every row produced, also those cut at the cap
};
records::QueryResult build_query_result(std::vector<CollectedResultSet> sets, bool returns_rows,
                                        std::vector<std::string> statement_columns, std::uint64_t rows_affected,
                                        std::uint64_t elapsed_ms);

}  // namespace morvex::util
