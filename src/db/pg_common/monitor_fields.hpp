// Lenient readers of the monitoring views' result columns: a value that is NULL or of another type
// than expected gives the view's fallback instead of failing its row. Invariant: only for views
// whose rows are never dropped; catalog listings read required fields with Rows::get.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/pool.hpp"
#include "db/pg_common/result.hpp"

namespace morvex::db::pg_common {

// The text of a text-like column; the empty text otherwise.
std::string text_or_empty(const Rows &rows, int row, std::string_view column);

// A session id as text: a text column's value as it is, an int4 or int8 column's in decimal (the
// whole 64 bits); the empty text for NULL or another type.
std::string session_id_or_empty(const Rows &rows, int row, std::string_view column);

// A computed statement duration in milliseconds, sent as float8 or (from PostgreSQL 14 on, where
// EXTRACT answers numeric) as numeric; none for NULL or a value of another type.
std::optional<double> statement_duration_ms(const Rows &rows, int row, std::string_view column);

// A view's statement, without parameters, on a connection of `pool`: every row at once, each mapped
// by `from_row`, which never fails; the client's error when the statement does.
template <class FromRow, class Record = std::invoke_result_t<FromRow, const Rows &, int>>
boost::asio::awaitable<Result<std::vector<Record>>> list_view(const Pool &pool, const char *sql, FromRow from_row) {
    return list_records(pool, sql, {},
                        [from_row](const Rows &rows, int row) { return Result<Record>(from_row(rows, row)); });
}

}  // namespace morvex::db::pg_common
