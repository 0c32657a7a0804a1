// Reading the rows of the MySQL-family catalog and monitoring statements into records: columns
// found by their result name, texts only from character columns, integers only from integer columns
// of the expected signedness, one record per row in row order.
// Invariant: a required column that is missing, NULL or of another type fails the whole listing;
// an optional one gives none instead, and never fails it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The column's text; fails when the column is missing, NULL, or not a character column.
Result<std::string> required_text(const Rows &rows, std::size_t row, std::string_view column);
// The column's signed integer; fails when the column is missing, NULL, or not a signed integer column.
Result<std::int64_t> required_integer(const Rows &rows, std::size_t row, std::string_view column);

// The named text columns of one row, in the order asked; the first that cannot be read fails.
template <std::size_t N>
Result<std::array<std::string, N>> required_texts(const Rows &rows, std::size_t row,
                                                  const std::array<std::string_view, N> &columns) {
    std::array<std::string, N> texts;
    for (std::size_t at = 0; at < N; ++at) {
        auto text = required_text(rows, row, columns[at]);
        if (!text) return std::move(text).error();
        texts[at] = std::move(text).value();
    }
    return texts;
}

// None for a missing column, NULL, or a column of another type.
std::optional<std::string> optional_text(const Rows &rows, std::size_t row, std::string_view column);
std::optional<std::int64_t> optional_integer(const Rows &rows, std::size_t row, std::string_view column);
// A signed integer column's value, or an unsigned one's when it fits in 64 signed bits.
std::optional<std::int64_t> optional_count(const Rows &rows, std::size_t row, std::string_view column);
// The value of an integer column of either signedness, as its 64 bits (an unsigned value above the
// signed range reads as its two's-complement image).
std::optional<std::uint64_t> integer_bits_field(const Rows &rows, std::size_t row, std::string_view column);
// The value of an integer column of either signedness in decimal, whole (a minus sign only for a
// signed column's negative value).
std::optional<std::string> integer_text_field(const Rows &rows, std::size_t row, std::string_view column);
// The whole number of an integer column of either signedness, as a float.
std::optional<double> whole_number_field(const Rows &rows, std::size_t row, std::string_view column);

namespace detail {
template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<Result<T>> {
    using type = T;
};
}  // namespace detail

// The record a mapper makes of one row, whether it answers the record or a Result of it.
template <class FromRow>
using RecordOf = typename detail::Unwrapped<std::invoke_result_t<FromRow, const Rows &, std::size_t>>::type;

// Every row mapped by `from_row` in row order; the first failing mapper fails the whole.
template <class FromRow>
Result<std::vector<RecordOf<FromRow>>> records_from_rows(const Rows &rows, FromRow from_row) {
    std::vector<RecordOf<FromRow>> records;
    records.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto record = from_row(rows, row);
        if constexpr (std::is_same_v<decltype(record), RecordOf<FromRow>>) {
            records.push_back(std::move(record));
        } else {
            if (!record) return std::move(record).error();
            records.push_back(std::move(record).value());
        }
    }
    return records;
}

// One statement on a session of `pool` (with `params`, a prepared statement), its rows mapped in
// row order.
template <class FromRow>
boost::asio::awaitable<Result<std::vector<RecordOf<FromRow>>>> list_records(const Pool &pool, std::string sql,
                                                                            std::vector<std::string> params,
                                                                            FromRow from_row) {
    auto listing = query_on(pool, std::move(sql), std::move(params));
    auto rows = co_await std::move(listing);
    if (!rows) co_return std::move(rows).error();
    co_return records_from_rows(*rows, from_row);
}

}  // namespace morvex::db::mysql_common
