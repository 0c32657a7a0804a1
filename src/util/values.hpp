// Value and result helpers every driver shares, so that all database kinds present cells, query
// results and change-set failures alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/query_results.hpp"
#include "runtime/result.hpp"

namespace morvex::util {

using Json = nlohmann::json;

// Whether `c` is an ASCII hexadecimal digit, of either case.
bool is_hex_digit(char c);

std::string hex_encode(std::span<const std::uint8_t> bytes);
// hex_encode into room the caller provides: two digits per byte at `out`.
void hex_encode_into(std::span<const std::uint8_t> bytes, char *out);
// A JSON integer within plus or minus 2^53 - 1, the range every JSON reader keeps exact; beyond it
// the decimal text.
Json i64_to_json(std::int64_t value);
Json f32_to_json(float value);
Json f64_to_json(double value);

// parse_hex_literal: an error, "no literal", or the literal's lower-case digits.
struct NotHexLiteral {};
using HexLiteral = std::variant<runtime::Error, NotHexLiteral, std::string>;
HexLiteral parse_hex_literal(std::string_view text, bool quoted_form);
runtime::Result<std::string> blob_hex_from_text(std::string_view text, bool quoted_form);

std::string format_thousands(std::uint64_t n);
std::string row_cap_notice(std::uint64_t kept, std::uint64_t total);

// A result set keeps this many rows; the others are only counted.
inline constexpr std::uint64_t row_cap = 50'000;
// Whole milliseconds since `start`, as every result reports its execution time.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// One result set as a statement executor collected it.
struct CollectedResultSet {
    std::vector<std::string> columns;
    records::ResultRows rows;
    std::uint64_t total_rows = 0;  // every row produced, also those cut at the cap
};
records::QueryResult build_query_result(std::vector<CollectedResultSet> sets, bool returns_rows,
                                        std::vector<std::string> statement_columns,
                                        std::uint64_t rows_affected, std::uint64_t elapsed_ms);

using KeyPairs = std::vector<std::pair<std::string, Json>>;
std::vector<std::string> format_key_values(const KeyPairs &pairs);
runtime::Result<void> no_matching_row_error(std::uint64_t rows_affected, std::string_view operation,
                                            const KeyPairs &pairs);
// For a key with floating-point columns (`approximate_columns`, at least one), which may be shown
// with fewer digits than stored: when no row, or not only one, matched the key exactly, the miss is
// no sign of a concurrent change, and the message does not claim one.
runtime::Error inexact_key_error(std::string_view operation, const KeyPairs &pairs,
                                 std::span<const std::string> approximate_columns);

// The tuples of a multi-row INSERT, "(a, b), (c, d)", one per row, each value written by
// `literal`; appended to `sql`, so a caller builds one chunk's statement at a time.
void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(const Json &)> &literal);
// The same, `literal` also told the value's position in its row, for literals typed by their column.
void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(std::size_t, const Json &)> &literal);

// The type each of `columns` has in `types` (catalog type names by exact column name), by position;
// none for a name that `types` lacks. For import literals typed by their column.
std::vector<std::optional<std::string>> types_by_position(const std::unordered_map<std::string, std::string> &types,
                                                          std::span<const std::string> columns);

// One row's INSERT from quoted names and literals. A row that sets no column takes every default:
// "INSERT INTO t () VALUES ()" is no statement PostgreSQL or SQLite accepts.
std::string insert_row_statement(std::string_view table, std::span<const std::string> names,
                                 std::span<const std::string> values);

std::string expand_tilde(std::string_view path);
std::string url_host(std::string_view host);
// ASCII letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

}  // namespace morvex::util
