// Structural scanning of JSON text; see json_scan.hpp.
#include "records/json_scan.hpp"

#include <cstring>

namespace morvex::records {
namespace {

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte after the string whose opening quote is at `at`: the first quote after it that an even
// run of backslashes (each pair one escaped backslash) or none precedes. Found by memchr, since an
// import's rows are mostly the texts of strings.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
    for (std::size_t from = at + 1; from < text.size();) {
        const void *found = std::memchr(text.data() + from, '"', text.size() - from);
        if (found == nullptr) return std::nullopt;
        const auto quote = static_cast<std::size_t>(static_cast<const char *>(found) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> json_unicode_escape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const char c = text[k];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

std::size_t skip_json_whitespace(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_whitespace(text[at])) ++at;
    return at;
}

std::optional<std::size_t> json_value_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '"') return string_end(text, at);
    if (text[at] != '[' && text[at] != '{') {
        // A number or a literal: up to the next delimiter.
        std::size_t i = at;
        while (i < text.size() && !is_json_whitespace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}')
            ++i;
        return i;
    }
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            auto end = string_end(text, i);
            if (!end) return std::nullopt;
            i = *end - 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

std::optional<JsonSpan> json_member(std::string_view text, std::size_t at, std::string_view key) {
    at = skip_json_whitespace(text, at);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    std::optional<JsonSpan> found;
    std::size_t i = skip_json_whitespace(text, at + 1);
    while (i < text.size() && text[i] == '"') {
        const auto name_end = string_end(text, i);
        if (!name_end) return std::nullopt;
        const auto name = text.substr(i + 1, *name_end - i - 2);
        // A name with escapes may decode to `key` (or to another member's name), which only a
        // parser can tell: such an object is left to one.
        if (name.find('\\') != std::string_view::npos) return std::nullopt;
        i = skip_json_whitespace(text, *name_end);
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        const std::size_t value = skip_json_whitespace(text, i + 1);
        const auto value_end = json_value_end(text, value);
        if (!value_end) return std::nullopt;
        if (name == key) found = JsonSpan{value, *value_end};
        i = skip_json_whitespace(text, *value_end);
        if (i < text.size() && text[i] == ',') i = skip_json_whitespace(text, i + 1);
        else break;
    }
    return found;
}

}  // namespace morvex::records
