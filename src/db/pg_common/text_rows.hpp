// Rows of a text-format result kept as the server sent them, for an export: each value's bytes or
// NULL, with the column types, turned into cells by convert() as row_to_json would have turned the
// replies; its text cells point into the values' bytes, which they keep alive. Invariant: every row
// holds the same number of values, min(width, the result's columns), convert() pads each row with
// null up to width, and no row is appended once convert() has shared the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "db/stream.hpp"

namespace morvex::db::pg_common {

class ServerTextRows final : public UnconvertedRows {
public:
    // `width` cells a converted row has; `expected_bytes` of values reserved up front.
    ServerTextRows(std::size_t width, std::size_t expected_bytes);

    // Row `row` of `reply`, a row of the same result set as the rows taken before.
    void append(const PGresult &reply, int row = 0);

    std::size_t size() const override { return rows_; }
    std::size_t value_bytes() const { return bytes_->size(); }
    records::ResultRows convert() const override;

private:
    static constexpr std::uint32_t null_value = UINT32_MAX;  // a value's size is at most 1 GB

    std::size_t width_;
    std::size_t values_per_row_ = 0;  // taken from the first row
    std::vector<Oid> types_;
    std::shared_ptr<std::string> bytes_ = std::make_shared<std::string>();
    std::vector<std::uint32_t> sizes_;  // per value, in row order; null_value for NULL
    std::size_t rows_ = 0;
};

}  // namespace morvex::db::pg_common
