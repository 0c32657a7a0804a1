// The owned libpq reply (PGresult) and Rows, a whole result set read by column name as one expected
// type. Invariant: a Rows reader never guesses: a column of another type, a NULL where a value is
// required or a text that does not parse fails with a decoding message naming the column.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "runtime/result.hpp"

namespace morvex::db::pg_common {

struct ReplyDeleter {
    void operator()(PGresult *reply) const noexcept { PQclear(reply); }
};
using Reply = std::unique_ptr<PGresult, ReplyDeleter>;

// A command's count of affected rows as PQcmdTuples writes it: "" (no count) is 0, and a count too
// large for 64 bits is as many as can be told.
std::uint64_t affected_count(std::string_view text);

// A one-dimensional array of texts without NULL elements, in element order.
using TextList = std::vector<std::string>;

// The types a column can be read as. Text accepts text, name, character, character varying and
// unknown; Int32 only int4; Int64 only int8; Float64 only float8; Bool only bool; TextList the
// arrays of the text types.
template <class T>
concept ColumnValue = std::same_as<T, std::string> || std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
    std::same_as<T, double> || std::same_as<T, bool> || std::same_as<T, TextList>;

// Every row of one result set, all in memory (the extended-protocol queries: catalog listings,
// counts). Rows and columns are numbered from 0 as libpq numbers them.
class Rows {
public:
    explicit Rows(Reply reply) : reply_(std::move(reply)) {}

    int size() const { return PQntuples(reply_.get()); }
    bool empty() const { return size() == 0; }
    std::vector<std::string> column_names() const;
    // The rows the command changed or returned, as the server counted them; 0 when it gave no count.
    std::uint64_t affected_rows() const;

    // The value of `column` (matched exactly, case included) in `row`. NULL fails.
    template <ColumnValue T>
    Result<T> get(int row, std::string_view column) const;
    // The same, with NULL read as nullopt.
    template <ColumnValue T>
    Result<std::optional<T>> get_optional(int row, std::string_view column) const;

    const PGresult &reply() const { return *reply_; }

private:
    Reply reply_;
};

extern template Result<std::string> Rows::get(int, std::string_view) const;
extern template Result<std::int32_t> Rows::get(int, std::string_view) const;
extern template Result<std::int64_t> Rows::get(int, std::string_view) const;
extern template Result<double> Rows::get(int, std::string_view) const;
extern template Result<bool> Rows::get(int, std::string_view) const;
extern template Result<TextList> Rows::get(int, std::string_view) const;
extern template Result<std::optional<std::string>> Rows::get_optional(int, std::string_view) const;
extern template Result<std::optional<std::int32_t>> Rows::get_optional(int, std::string_view) const;
extern template Result<std::optional<std::int64_t>> Rows::get_optional(int, std::string_view) const;
extern template Result<std::optional<double>> Rows::get_optional(int, std::string_view) const;
extern template Result<std::optional<bool>> Rows::get_optional(int, std::string_view) const;
extern template Result<std::optional<TextList>> Rows::get_optional(int, std::string_view) const;

}  // namespace morvex::db::pg_common
