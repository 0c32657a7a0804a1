// Date format detection. Invariant: the scan never reads past the code's end, whatever its quotes
// and brackets.
#include "workbook/number_formats.hpp"

#include <algorithm>
#include <cctype>

#include "workbook/range_builder.hpp"

namespace morvex::workbook {

bool is_builtin_date_format(std::uint32_t format_id) {
    return (format_id >= 14 && format_id <= 22) || (format_id >= 27 && format_id <= 36) ||
           (format_id >= 45 && format_id <= 47) || (format_id >= 50 && format_id <= 58);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t at = 0; at < code.size(); ++at) {
        const char c = code[at];
        switch (c) {
        case ';': return false;  // only the first section decides
        case '"': {
            const auto close = code.find('"', at + 1);
            if (close == std::string_view::npos) return false;
            at = close;
            break;
        }
        case '\\':
        case '_':
        case '*':
            ++at;  // the next character is shown literally or only sets spacing
            break;
        case '[': {
            const auto close = code.find(']', at + 1);
            if (close == std::string_view::npos) return false;
            const auto inside = code.substr(at + 1, close - at - 1);
            // Elapsed time ([h], [mm], [ss]) is a time; colours, conditions and locales are not.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
            at = close;
            break;
        }
        default:
            switch (std::tolower(static_cast<unsigned char>(c))) {
            case 'd':
            case 'm':
            case 'y':
            case 'h':
            case 's': return true;
            default: break;
            }
        }
    }
    return false;
}

std::uint64_t DateStyleTable::held_bytes() const {
    return number_formats_.capacity() * sizeof(number_formats_[0]) +
           cell_formats_.capacity() * sizeof(cell_formats_[0]);
}

Result<void> DateStyleTable::make_room(std::size_t size, std::size_t capacity, std::size_t entry_bytes) const {
    if (size < capacity) return runtime::ok();
    // While a list grows, its old block and its new one of twice the size are both held.
    const std::uint64_t grown = std::max<std::uint64_t>(capacity * 2, 16) * entry_bytes;
    if (held_bytes() + grown > max_sheet_memory_bytes) return too_much_memory();
    return runtime::ok();
}

Result<void> DateStyleTable::add_number_format(std::uint32_t id, std::string_view code) {
    if (auto room = make_room(number_formats_.size(), number_formats_.capacity(), sizeof(number_formats_[0])); !room)
        return room;
    number_formats_.emplace_back(id, is_date_format_code(code));
    return runtime::ok();
}

Result<void> DateStyleTable::add_cell_format(std::uint32_t number_format_id) {
    if (auto room = make_room(cell_formats_.size(), cell_formats_.capacity(), sizeof(cell_formats_[0])); !room)
        return room;
    cell_formats_.push_back(number_format_id);
    return runtime::ok();
}

std::vector<bool> DateStyleTable::date_flags() && {
    // By id, each id's formats in the order read: the last one read is the one that counts.
    std::stable_sort(number_formats_.begin(), number_formats_.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<bool> flags;
    flags.reserve(cell_formats_.size());
    for (const auto id : cell_formats_) {
        const auto after = std::upper_bound(number_formats_.begin(), number_formats_.end(), id,
                                            [](std::uint32_t value, const auto &entry) { return value < entry.first; });
        const bool custom = after != number_formats_.begin() && std::prev(after)->first == id;
        flags.push_back(custom ? std::prev(after)->second : is_builtin_date_format(id));
    }
    return flags;
}

}  // namespace morvex::workbook
