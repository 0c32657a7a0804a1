// The record layer of the parts of an .xlsb workbook: records of a variable-length type and size,
// and the wide strings inside them. Invariant: a record's body is a view that lies wholly inside
// the part; a size running past the part's end stops the walk with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "workbook/byte_cursor.hpp"

namespace morvex::workbook::xlsb {

namespace record_type {
inline constexpr std::uint32_t row_header = 0;
inline constexpr std::uint32_t cell_blank = 1;
inline constexpr std::uint32_t cell_rk = 2;
inline constexpr std::uint32_t cell_error = 3;
inline constexpr std::uint32_t cell_bool = 4;
inline constexpr std::uint32_t cell_real = 5;
inline constexpr std::uint32_t cell_text = 6;
inline constexpr std::uint32_t cell_shared_text = 7;
inline constexpr std::uint32_t formula_text = 8;
inline constexpr std::uint32_t formula_number = 9;
inline constexpr std::uint32_t formula_bool = 10;
inline constexpr std::uint32_t formula_error = 11;
// The short forms carry no column: each sits in the column after the row's previous cell.
inline constexpr std::uint32_t short_blank = 12;
inline constexpr std::uint32_t short_rk = 13;
inline constexpr std::uint32_t short_error = 14;
inline constexpr std::uint32_t short_bool = 15;
inline constexpr std::uint32_t short_real = 16;
inline constexpr std::uint32_t short_text = 17;
inline constexpr std::uint32_t short_shared_text = 18;
inline constexpr std::uint32_t shared_string_item = 19;
inline constexpr std::uint32_t number_format = 44;
inline constexpr std::uint32_t extended_format = 47;
inline constexpr std::uint32_t cell_rich_text = 62;
inline constexpr std::uint32_t workbook_properties = 153;
inline constexpr std::uint32_t sheet = 156;
inline constexpr std::uint32_t begin_cell_formats = 617;
inline constexpr std::uint32_t end_cell_formats = 618;
}  // namespace record_type

struct Record {
    std::uint32_t type = 0;
    std::span<const std::byte> body;
};

class RecordReader {
public:
    explicit RecordReader(std::string_view part) : cursor_(std::as_bytes(std::span(part.data(), part.size()))) {}

    // The next record; none at the part's end; an error when a header or body is cut short.
    Result<std::optional<Record>> next();
    // Whether the bytes left hold a whole record, so that next() gives it.
    bool next_is_complete() const;
    std::size_t position() const { return cursor_.position(); }

private:
    ByteCursor cursor_;
};

// XLWideString: a 32-bit character count and that many UTF-16 units; none when cut short.
std::optional<std::string> wide_string(ByteCursor &cursor);
// XLNullableWideString: the same, where a count of 0xFFFFFFFF stands for no string (read as empty).
std::optional<std::string> nullable_wide_string(ByteCursor &cursor);

}  // namespace morvex::workbook::xlsb
