// Hex digits and literals; see hex.hpp. Invariant: pure, and no input throws.
#include "util/hex.hpp"

#include <fmt/format.h>

#include "records/quoted_text.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util {

// Converts bytes to lower-case hex and recognises typed hex literals. blob_hex_from_text ties the
// two together: it returns a literal's own digits, passes on its error, or encodes the text's
// bytes when it is no literal.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    hex_encode_into(bytes, out.data());
    return out;
}

// Writes no terminator; `out` must hold twice as many characters as there are bytes. The high half
// comes first, so 0x0A becomes "0a".
void hex_encode_into(std::span<const std::uint8_t> bytes, char *out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const auto byte : bytes) {
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0x0F];
    }
}

HexLiteral parse_hex_literal(std::string_view text, bool quoted_form) {
    const auto trimmed = sql::trim(text);
    std::string_view digits;
    if (quoted_form) {
        // At least three characters, so the quote in "x'" cannot serve as both opening and closing
        // one. "X''" passes as an empty literal.
        if (trimmed.size() < 3 || !(trimmed.starts_with("X'") || trimmed.starts_with("x'")) || !trimmed.ends_with('\''))
            return NotHexLiteral{};
        digits = trimmed.substr(2, trimmed.size() - 3);
    } else {
        if (!(trimmed.starts_with("0x") || trimmed.starts_with("0X"))) return NotHexLiteral{};
        digits = trimmed.substr(2);
    }
    std::string lowered;
    lowered.reserve(digits.size());
    for (const char c : digits) {
        if (!is_hex_digit(c)) return NotHexLiteral{};
        lowered.push_back(ascii_lower(c));
    }
    // Tested only once all digits are valid: "0xabc" is an error, while "0xabg" is no literal.
    if (lowered.size() % 2 != 0)
        return runtime::make_error(fmt::format("Invalid binary value {}: a hex literal needs an even number of digits",
                                               records::quoted_text(text)));
    return lowered;
}

runtime::Result<std::string> blob_hex_from_text(std::string_view text, bool quoted_form) {
    auto literal = parse_hex_literal(text, quoted_form);
    if (auto *error = std::get_if<runtime::Error>(&literal)) return std::move(*error);
    if (auto *digits = std::get_if<std::string>(&literal)) return std::move(*digits);
    // Encodes the untrimmed text, so surrounding blanks count as bytes; "hi" gives "6869".
    return hex_encode({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

}  // namespace morvex::util
