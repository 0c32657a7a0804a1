// Unicode classes come from ICU; the UTF-8 walking is our own so that malformed input degrades to
// U+FFFD instead of being rejected.
#include "util/sql/text_model.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace morvex::util::sql {
namespace {

// Decodes and encodes UTF-8 and builds trimming, tokenizing and upper-casing on top. Every scan
// goes through next_code_point, which moves at least one byte each time, so loops over malformed
// text still end. A byte that fits no valid sequence reads as this value. ASCII is classified by
// plain comparisons and ICU is asked only from U+0080 up. The trimming and splitting functions
// return views, which stay valid only as long as the caller's text.
constexpr char32_t replacement = 0xFFFD;

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t &pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value this length may encode. It exposes overlong forms: C0 AF yields 0x2F,
    // below 0x80, so C0 is replaced, and then AF on its own.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return replacement;
    }
    // A sequence cut off by the end of the text. This test also keeps the loop below from reading
    // past the end.
    if (pos + length > text.size()) {
        ++pos;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed, because the byte that broke the sequence may itself
            // start a valid character.
            ++pos;
            return replacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return replacement;
    }
    pos += length;
    return value;
}

// Steps back over at most three continuation bytes to a possible lead byte, then decodes forwards
// from there.
char32_t code_point_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t end = start;
    const char32_t cp = next_code_point(text, end);
    // The decoded sequence must end exactly at pos. For "a" followed by a stray 0x80, decoding
    // from "a" stops one byte short, so the stray byte reads as U+FFFD.
    return end == pos ? cp : replacement;
}

CodePoints decode_utf8(std::string_view text) {
    CodePoints out;
    // An upper bound, since each code point takes at least one byte.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
    return out;
}

// Expects a value no greater than U+10FFFF and checks nothing. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

bool is_whitespace(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_word_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
    }
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    // Numeric: the code points with a numeric type (decimal, digit or numeric).
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_whitespace(next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Walk forwards remembering where the last non-whitespace code point ended: UTF-8 cannot be
    // decoded backwards safely when it is malformed.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = next_code_point(text, pos);
        // Inner blanks are kept because a later non-blank moves the end past them: "a b " ends at
        // 3. Text of only blanks leaves it at 0.
        if (!is_whitespace(cp)) end = pos;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split_tokens(std::string_view text, bool (*is_separator)(char32_t), std::size_t limit) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size() && tokens.size() < limit;) {
        const std::size_t at = pos;
        if (is_separator(next_code_point(text, pos))) {
            // Adjacent separators leave an empty run, which is skipped. With limit 2, "a  b c"
            // split at spaces gives "a" and "b", and the rest is dropped.
            if (at > start) tokens.push_back(text.substr(start, at - start));
            start = pos;
        }
    }
    if (tokens.size() < limit && start < text.size()) tokens.push_back(text.substr(start));
    return tokens;
}

std::string unicode_upper(std::string_view text) {
    // Re-encode first so that malformed bytes reach ICU as U+FFFD rather than being dropped.
    const std::string clean = encode_utf8(decode_utf8(text));
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(clean);
    // The root locale keeps the result the same on every machine; Turkish rules, for one, would
    // turn "i" into a dotted capital.
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace morvex::util::sql
