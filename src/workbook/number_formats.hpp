// Which number formats show a date or time, shared by every Excel format (the built-in format
// numbers and the format codes a workbook defines). Invariant: a format that is not clearly a date
// or time counts as a plain number, so no number is ever turned into a date by doubt.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::workbook {

// The built-in formats 14-22 and 45-47, and the East Asian date formats 27-36 and 50-58.
bool is_builtin_date_format(std::uint32_t format_id);
// A format code whose first section holds a day, month, year, hour or second token outside quoted
// text, escapes and bracketed colours or conditions ("[h]" and the like count as time).
bool is_date_format_code(std::string_view code);

// A workbook's number formats and cell formats, read into whether each cell format shows a date.
// A format's code is judged as it is read and never kept, and what is kept is charged against the
// memory bound of a read, as cells are: a small archive may claim millions of formats.
class DateStyleTable {
public:
    // A later format of the same id replaces the earlier one.
    Result<void> add_number_format(std::uint32_t id, std::string_view code);
    Result<void> add_cell_format(std::uint32_t number_format_id);
    // One flag per cell format, in the order added: whether it shows a date or time.
    std::vector<bool> date_flags() &&;

private:
    // Fails with too_much_memory() when one more entry would take the table past the bound.
    Result<void> make_room(std::size_t size, std::size_t capacity, std::size_t entry_bytes) const;
    std::uint64_t held_bytes() const;

    std::vector<std::pair<std::uint32_t, bool>> number_formats_;  // id, shows a date; in the order read
    std::vector<std::uint32_t> cell_formats_;                     // the number format id of each
};

}  // namespace morvex::workbook
