// See text_rows.hpp.
#include "db/pg_common/text_rows.hpp"

#include <algorithm>
#include <string_view>

#include "db/pg_common/values.hpp"

namespace morvex::db::pg_common {

ServerTextRows::ServerTextRows(std::size_t width, std::size_t expected_bytes) : width_(width) {
    bytes_->reserve(expected_bytes);
    sizes_.reserve(export_batch_rows * width);
}

void ServerTextRows::append(const PGresult &reply, int row) {
    // The first row fixes the column count and types for all later ones. The inner max keeps a
    // negative count from turning into a huge unsigned number.
    if (rows_ == 0) {
        values_per_row_ = std::min(width_, static_cast<std::size_t>(std::max(PQnfields(&reply), 0)));
        for (std::size_t column = 0; column < values_per_row_; ++column)
            types_.push_back(PQftype(&reply, static_cast<int>(column)));
    }
    for (int column = 0; column < static_cast<int>(values_per_row_); ++column) {
        const auto size = static_cast<std::uint32_t>(PQgetlength(&reply, row, column));
        // Only an empty value can be NULL, which saves a call per value on the producer's side.
        if (size == 0 && PQgetisnull(&reply, row, column)) {
            sizes_.push_back(null_value);
            continue;
        }
        // Values are joined without separators, and only sizes_ tells them apart: ab, NULL, an
        // empty text and c give the bytes abc with sizes 2, null_value, 0 and 1.
        bytes_->append(PQgetvalue(&reply, row, column), size);
        sizes_.push_back(size);
    }
    ++rows_;
}

records::ResultRows ServerTextRows::convert() const {
    records::ResultRows rows(width_);
    rows.reserve(rows_);
    // Shares the buffer with the result, whose text cells point into it; a later append could move
    // the bytes away from under them.
    rows.keep_alive(bytes_);
    const char *next = bytes_->data();
    auto size = sizes_.begin();
    for (std::size_t row = 0; row < rows_; ++row) {
        for (std::size_t column = 0; column < values_per_row_; ++column, ++size) {
            // A NULL has no bytes, so `next` stays put while `size` moves on.
            if (*size == null_value) {
                rows.append_null();
                continue;
            }
            append_typed_kept_text(rows, types_[column], std::string_view(next, *size));
            next += *size;
        }
        rows.end_row();
    }
    return rows;
}

}  // namespace morvex::db::pg_common
