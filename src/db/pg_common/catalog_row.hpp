// Reading the rows of the catalog listings into records: one record per row in row order, or
// grouped by the row's table_name for the schema-wide listings. A field the mapping treats as
// optional is absent when it is NULL or of another type than expected.
// Invariant: only optional fields go through optional_field; a required field is read with
// Rows::get, and a row whose required field cannot be read fails its whole listing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/pg_common/result.hpp"

namespace morvex::db::pg_common {

template <ColumnValue T>
std::optional<T> optional_field(const Rows &rows, int row, std::string_view column) {
    auto value = rows.get_optional<T>(row, column);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// The named text columns of one row, in the order asked; the first that cannot be read fails.
template <std::size_t N>
Result<std::array<std::string, N>> required_texts(const Rows &rows, int row,
                                                  const std::array<const char *, N> &columns) {
    std::array<std::string, N> texts;
    for (std::size_t at = 0; at < N; ++at) {
        auto text = rows.get<std::string>(row, columns[at]);
        if (!text) return std::move(text).error();
        texts[at] = std::move(text).value();
    }
    return texts;
}

template <class FromRow>
using RecordOf = typename std::invoke_result_t<FromRow, const Rows &, int>::value_type;

template <class FromRow>
Result<std::vector<RecordOf<FromRow>>> records_from_rows(const Rows &rows, FromRow from_row) {
    std::vector<RecordOf<FromRow>> records;
    records.reserve(static_cast<std::size_t>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        auto record = from_row(rows, row);
        if (!record) return std::move(record).error();
        records.push_back(std::move(record).value());
    }
    return records;
}

template <class FromRow>
using RecordsByTable = std::unordered_map<std::string, std::vector<RecordOf<FromRow>>>;

template <class FromRow>
Result<RecordsByTable<FromRow>> records_by_table(const Rows &rows, FromRow from_row) {
    RecordsByTable<FromRow> tables;
    for (int row = 0; row < rows.size(); ++row) {
        auto table = rows.get<std::string>(row, "table_name");
        if (!table) return std::move(table).error();
        auto record = from_row(rows, row);
        if (!record) return std::move(record).error();
        tables[std::move(table).value()].push_back(std::move(record).value());
    }
    return tables;
}

// One catalog query on a connection of `pool`, its rows mapped in row order.
template <class FromRow>
boost::asio::awaitable<Result<std::vector<RecordOf<FromRow>>>> list_records(const Pool &pool, std::string sql,
                                                                            Parameters params, FromRow from_row) {
    auto listing = query_on(pool, std::move(sql), std::move(params));
    auto rows = co_await std::move(listing);
    if (!rows) co_return std::move(rows).error();
    co_return records_from_rows(*rows, from_row);
}

// The schema-wide form: the rows grouped by their table_name.
template <class FromRow>
boost::asio::awaitable<Result<RecordsByTable<FromRow>>> list_records_by_table(const Pool &pool, std::string sql,
                                                                              const std::string &schema,
                                                                              FromRow from_row) {
    auto listing = query_on(pool, std::move(sql), {schema});
    auto rows = co_await std::move(listing);
    if (!rows) co_return std::move(rows).error();
    co_return records_by_table(*rows, from_row);
}

}  // namespace morvex::db::pg_common
