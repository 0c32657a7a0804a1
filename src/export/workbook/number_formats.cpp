// Date format detection. Invariant: the scan never reads past the code's end, whatever its quotes
// and brackets.
#include "export/workbook/number_formats.hpp"

#include <cctype>

namespace morvex::exporting::workbook {

bool is_builtin_date_format(std::uint32_t format_id) {
    return (format_id >= 14 && format_id <= 22) || (format_id >= 27 && format_id <= 36) ||
           (format_id >= 45 && format_id <= 47) || (format_id >= 50 && format_id <= 58);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t at = 0; at < code.size(); ++at) {
        const char c = code[at];
        switch (c) {
        case ';':
            return false;  // only the first section decides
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
            case 's':
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

}  // namespace morvex::exporting::workbook
