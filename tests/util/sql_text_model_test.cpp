// The text model under the SQL helpers: Unicode blanks and word characters, malformed UTF-8 that
// decodes to U+FFFD one byte at a time, and trimming that views the argument.
#include <gtest/gtest.h>

#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

// U+FFFD must not be a blank, because malformed bytes decode to it and trimming would otherwise
// drop them.
TEST(SqlTextModel, UnicodeBlanksAreWhitespace) {
    for (char32_t cp :
         {U'\t', U'\n', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2003', U'\u2028', U'\u202F', U'\u3000'}) {
        EXPECT_TRUE(is_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    // A zero-width space has no White_Space property.
    for (char32_t cp : {U'a', U'_', U'\u200B', U'\uFFFD', U'\0'}) {
        EXPECT_FALSE(is_whitespace(cp)) << std::hex << static_cast<unsigned>(cp);
    }
}

// Letters and numbers of any script count, including letter-like numerals and fractions. The
// dollar does not, so code that treats it as part of a name has to test for it separately.
TEST(SqlTextModel, WordCharacters) {
    const struct {
        const char *label;
        char32_t cp;
        bool word;
    } cases[] = {
        {"ASCII letter", U'q', true},
        {"ASCII digit", U'7', true},
        {"underscore", U'_', true},
        {"e acute", U'\u00E9', true},
        {"Arabic-Indic digit", U'\u0661', true},
        {"CJK ideograph", U'\u4E2D', true},
        {"Roman numeral", U'\u216B', true},
        {"vulgar fraction", U'\u00BD', true},
        {"dollar", U'$', false},
        {"at sign", U'@', false},
        {"hyphen", U'-', false},
        {"no-break space", U'\u00A0', false},
        {"replacement character", U'\uFFFD', false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_word_char(c.cp), c.word) << c.label;
}

// Decoding resumes at the byte after a bad one, so in "\xC3(" the parenthesis survives. A sequence
// rejected as a whole gives one U+FFFD per byte: the three-byte surrogate gives three. The NUL row
// passes explicit lengths, since a plain literal would stop at the NUL.
TEST(SqlTextModel, MalformedUtf8DecodesOneReplacementPerBadByte) {
    const struct {
        const char *label;
        std::string bytes;
        CodePoints expected;
    } cases[] = {
        {"valid mix", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"a\u00E9\u4E2D\U0001F600"},
        {"lone lead byte", "a\xC3(", U"a\uFFFD("},
        {"truncated at the end", "\xE2\x82", U"\uFFFD\uFFFD"},
        {"stray continuation", "\x80x", U"\uFFFDx"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF\xFE", U"\uFFFD\uFFFD"},
        {"embedded NUL", std::string("a\0b", 3), CodePoints(U"a\0b", 3)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.expected) << c.label;
    }
    // The round trip holds for valid input only; a bad byte would come back as the three bytes of
    // U+FFFD.
    const std::string valid = "SELECT '\xC3\xA9\xF0\x9F\x98\x80'";
    EXPECT_EQ(encode_utf8(decode_utf8(valid)), valid);
}

TEST(SqlTextModel, TrimRemovesUnicodeBlanksAndKeepsBadBytes) {
    EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80 SELECT 1 \xE3\x80\x80\n"), "SELECT 1");
    EXPECT_EQ(trim_start("\xE3\x80\x80 x \xC2\xA0"), "x \xC2\xA0");
    EXPECT_EQ(trim(" \xFF "), "\xFF");
    // A bad byte that merely looks like the tail of U+00A0 is no blank.
    EXPECT_EQ(trim("x\xA0"), "x\xA0");
    EXPECT_EQ(trim("\xE2\x80\xA8\t"), "");
    const std::string_view text = "  a  ";
    // The result points into the argument, here past its two leading blanks, so it must not
    // outlive the text it was cut from.
    EXPECT_EQ(trim(text).data(), text.data() + 2);
}

// The limit stops the scan: with 2, "c" is dropped and not appended to the second token. A limit
// of 0 gives no tokens.
TEST(SqlTextModel, SplitTokensDropsSeparatorsAndEmptyRuns) {
    EXPECT_EQ(split_tokens("  a\xE3\x80\x80 b\tc ", is_whitespace), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_EQ(split_tokens("a b c", is_whitespace, 2), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(split_tokens(" \n ", is_whitespace).empty());
    EXPECT_TRUE(split_tokens("a b", is_whitespace, 0).empty());
}

TEST(SqlTextModel, CaseMappings) {
    // The literals are broken before "e" because it is a hex digit and would be read as part of
    // the \x escape.
    EXPECT_EQ(ascii_upper("stra\xC3\x9F"
                          "e \xC3\xA9 select"),
              "STRA\xC3\x9F"
              "E \xC3\xA9 SELECT");
    EXPECT_EQ(ascii_lower("SELECT \xC3\x89"), "select \xC3\x89");
    EXPECT_TRUE(ascii_iequals("Go", "gO"));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(ascii_iequals("GO", "GOO"));
    // The full mapping: one code point may become several, and the long s becomes S.
    EXPECT_EQ(unicode_upper("stra\xC3\x9F"
                            "e \xC5\xBF"
                            "elect"),
              "STRASSE SELECT");
    // unicode_upper works on decoded text, so a bad byte returns as an encoded U+FFFD and the
    // length may change.
    EXPECT_EQ(unicode_upper("a\xFF"), "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace morvex::util::sql
