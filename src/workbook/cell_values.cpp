// Number parsing and OOXML string escapes. Invariant: parsing never depends on the locale.
#include "workbook/cell_values.hpp"

#include <charconv>
#include <cstdint>

namespace morvex::workbook {
namespace {

// Reads numbers and decodes escaped characters from stored texts. number_cell tries an integer
// first and falls back to number_value for everything else, and both accept a text only when the
// whole of it was consumed. The escape decoder rewrites its string in place, reading ahead of
// where it writes.
std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Writes one to three bytes, enough for codes up to 0xFFFF, the largest that four hex digits can
// give; 0xE9 becomes C3 A9.
void append_utf8(std::string &out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text must hold at least four characters, as its length is not checked. All four must be
// digits: "00G1" stops early and gives none.
std::optional<std::uint32_t> hex4(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 4, value, 16);
    if (error != std::errc{} || end != text.data() + 4) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> number_value(std::string_view text) {
    text = trim_blanks(text);
    // std::from_chars takes a minus sign but no plus sign.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Cell> number_cell(std::string_view text) {
    const auto trimmed = trim_blanks(text);
    std::int64_t integer = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), integer);
    // "-0" is the negative zero a writer stored, which an integer would make positive.
    const bool negative_zero = integer == 0 && trimmed.starts_with('-');
    // "12.0" and "1e3" stop before the end, and a number too large for 64 bits reports an error;
    // all of these go on to number_value.
    if (!trimmed.empty() && error == std::errc{} && end == trimmed.data() + trimmed.size() && !negative_zero)
        return Cell{integer};
    if (auto value = number_value(trimmed)) return Cell{*value};
    return std::nullopt;
}

std::string decode_ooxml_escapes(std::string_view text) { return decode_ooxml_escapes(std::string(text)); }

std::string decode_ooxml_escapes(std::string &&text) {
    if (text.find("_x") == std::string::npos) return std::move(text);
    // In place: an escape of seven characters decodes to at most three bytes.
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '_' && at + 6 < text.size() && text[at + 1] == 'x' && text[at + 6] == '_') {
            // A surrogate code is left as written, since half a pair has no valid UTF-8 form.
            if (auto code = hex4(std::string_view(text).substr(at + 2, 4));
                code && (*code < 0xD800 || *code > 0xDFFF)) {
                std::string encoded;
                append_utf8(encoded, *code);
                for (const char byte : encoded) text[written++] = byte;
                // Decoded characters are not scanned again: "_x005F_x0041_" gives "_x0041_", not
                // "A".
                at += 7;
                continue;
            }
        }
        text[written++] = text[at++];
    }
    text.resize(written);
    return std::move(text);
}

}  // namespace morvex::workbook
