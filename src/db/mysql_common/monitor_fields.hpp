// Reading the rows of the monitoring views and small catalog listings into records, column by name:
// lenient reads that give none where a value is missing, NULL or of another type, and the listing of
// one statement's rows in the server's order.
// Invariant: a lenient read never fails its row; a listing fails only with the statement's own error
// or a mapper's.
#pragma once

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
#include "db/mysql_common/rows.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The text of a non-binary character column.
std::optional<std::string> text_field(const Rows &rows, std::size_t row, std::string_view column);
// The value of an integer column without the UNSIGNED flag.
std::optional<std::int64_t> signed_field(const Rows &rows, std::size_t row, std::string_view column);
// The value of an integer column of either signedness, as its 64 bits (an unsigned value above the
// signed range reads as its two's-complement image).
std::optional<std::uint64_t> integer_bits_field(const Rows &rows, std::size_t row, std::string_view column);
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
using RowRecord = typename detail::Unwrapped<std::invoke_result_t<FromRow, const Rows &, std::size_t>>::type;

// One statement on a session of `pool` (with `text_params`, a prepared statement), every row mapped
// by `from_row` in the server's order; the first failing mapper fails the listing.
template <class FromRow>
boost::asio::awaitable<Result<std::vector<RowRecord<FromRow>>>> list_rows(const Pool &pool, std::string sql,
                                                                          std::vector<std::string> text_params,
                                                                          FromRow from_row) {
    auto querying = query_on(pool, std::move(sql), std::move(text_params));
    auto rows = co_await std::move(querying);
    if (!rows) co_return std::move(rows).error();
    std::vector<RowRecord<FromRow>> records;
    records.reserve(rows->size());
    for (std::size_t row = 0; row < rows->size(); ++row) {
        auto record = from_row(*rows, row);
        if constexpr (std::is_same_v<decltype(record), RowRecord<FromRow>>) {
            records.push_back(std::move(record));
        } else {
            if (!record) co_return std::move(record).error();
            records.push_back(std::move(record).value());
        }
    }
    co_return records;
}

}  // namespace morvex::db::mysql_common
