// Numeric texts: what counts as a plain number, its canonical form, when an exact decimal may
// cross as a JSON number, and which column types are numeric.
#include <gtest/gtest.h>

#include <string>

#include "util/sql/numeric.hpp"

namespace morvex::util::sql {
namespace {

using Json = nlohmann::json;

// The label only names the row in a failure message. The input is the text exactly as passed in,
// without any trimming beforehand.
struct LiteralCase {
    const char *label;
    std::string input;
    bool accepted;
};

// One digit on either side of the point is enough, so "1." and ".5" pass while "." and ".e5" fail.
// An exponent mark must be followed by at least one digit, after an optional sign.
TEST(NumericLiteral, AcceptsOnlyPlainDecimals) {
    const LiteralCase cases[] = {
        {"trailing point", "1.", true},
        {"leading point", ".5", true},
        {"plus sign", "+7", true},
        {"signed exponent", "-0.0e-3", true},
        {"capital exponent", "1E5", true},
        {"empty", "", false},
        {"point alone", ".", false},
        {"sign alone", "+", false},
        {"exponent without digits", "1e", false},
        {"exponent sign alone", "1e+", false},
        {"hex", "0x1F", false},
        {"comma", "1,5", false},
        {"inner blank", "1 000", false},
        {"not a number", "NaN", false},
        {"infinity", "Infinity", false},
        {"two signs", "+-1", false},
        {"two points", "1.2.3", false},
        {"point before exponent only", ".e5", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto literal = numeric_literal(c.input);
        // Only acceptance is checked here; the text handed back is compared in the next test.
        EXPECT_EQ(literal.has_value(), c.accepted);
    }
}

TEST(NumericLiteral, AnswersTheTextTrimmedOfUnicodeBlanks) {
    // Sign, fraction and exponent come back as written, because trimming does not normalise.
    // Comparing the optional directly makes a rejected input fail the check instead of being
    // dereferenced.
    EXPECT_EQ(numeric_literal(" \t-12.5e3\n"), "-12.5e3");
    EXPECT_EQ(numeric_literal("\u00a0"
                              "42\u3000"),
              "42");  // no-break space, ideographic space
}

TEST(CanonicalDecimal, NormalisesDigitsSignAndExponent) {
    // The fields are digits, negative sign and power of ten, so this is -123 x 10^-2, or -1.23.
    const CanonicalDecimal minus_123_e_minus_2{"123", true, -2};
    // Without the point the digits are 12300 with exponent -4; dropping two trailing zeros raises
    // it to -2.
    EXPECT_EQ(canonical_decimal("-001.2300"), minus_123_e_minus_2);
    // The one fraction digit lowers the written exponent from -1 to -2, so both spellings of -1.23
    // compare equal.
    EXPECT_EQ(canonical_decimal("-12.3e-1"), minus_123_e_minus_2);
    EXPECT_EQ(canonical_decimal("+1500"), (CanonicalDecimal{"15", false, 2}));
    EXPECT_EQ(canonical_decimal("2.5E+3"), (CanonicalDecimal{"25", false, 2}));
    // Every zero gives the default value: its sign and exponent are dropped, or equal zeros would
    // compare unequal.
    for (const char *zero : {"0", "-0.000", "0e5", "-.0e-99"}) {
        SCOPED_TRACE(zero);
        EXPECT_EQ(canonical_decimal(zero), CanonicalDecimal{});
    }
}

TEST(CanonicalDecimal, HasNoFormOutsideTheExponentRange) {
    EXPECT_FALSE(canonical_decimal("1e"));
    // The exponent itself does not fit in 64 bits.
    EXPECT_FALSE(canonical_decimal("1e99999999999999999999"));
    EXPECT_FALSE(canonical_decimal("abc"));
    // In range as written, but the shift by the fraction or by trailing zeros would leave it.
    EXPECT_FALSE(canonical_decimal("0.5e-9223372036854775808"));
    // Dropping the zero of 10 would need INT64_MAX + 1. The next case needs no shift, so INT64_MIN
    // itself is still allowed.
    EXPECT_FALSE(canonical_decimal("10e9223372036854775807"));
    EXPECT_EQ(canonical_decimal("1e-9223372036854775808"), (CanonicalDecimal{"1", false, INT64_MIN}));
}

struct JsonCase {
    const char *label;
    std::string input;
    // The kind of JSON value matters as much as its content: a string here means the text must not
    // become a number.
    Json expected;
};

// Whole numbers become integers only up to 9007199254740991 (2^53 - 1) either way, although int64
// holds more. Text that stays a string is still trimmed, and a large integer also loses its plus
// sign and leading zeros. "1e20" stays text although a double holds it exactly.
TEST(NumericTextToJson, NumberOnlyWhenNoDigitIsLost) {
    const JsonCase cases[] = {
        {"blanks around", " 42 ", Json(std::int64_t{42})},
        {"negative zero", "-0", Json(std::int64_t{0})},
        {"leading zeros", "007", Json(std::int64_t{7})},
        {"largest safe", "9007199254740991", Json(std::int64_t{9007199254740991})},
        {"smallest safe", "-9007199254740991", Json(std::int64_t{-9007199254740991})},
        {"beyond safe", "9007199254740992", Json("9007199254740992")},
        {"below safe", "-9007199254740992", Json("-9007199254740992")},
        {"plus and zeros beyond safe", "+00009007199254740993", Json("9007199254740993")},
        {"int64 max", "9223372036854775807", Json("9223372036854775807")},
        {"beyond int64", "9223372036854775808", Json("9223372036854775808")},
        {"trailing zero", "1.50", Json(1.5)},
        {"exponent", "1e3", Json(1000.0)},
        {"tenth", "0.1", Json(0.1)},
        {"sum of tenths", "0.30000000000000004", Json(0.30000000000000004)},
        {"plus sign", "+2.25", Json(2.25)},
        {"more digits than the float", "0.1000000000000000055511151231257827",
         Json("0.1000000000000000055511151231257827")},
        {"thirty digits", "123456789012345678901234567890", Json("123456789012345678901234567890")},
        {"overflow", "1e400", Json("1e400")},
        {"underflow", "1e-400", Json("1e-400")},
        {"big whole float", "1e20", Json("1e20")},
        {"seventeen digits and a half", "12345678901234567.5", Json("12345678901234567.5")},
        {"not a number", "NaN", Json("NaN")},
        {"empty", "", Json("")},
        {"word, trimmed", " abc ", Json("abc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto value = numeric_text_to_json(c.input);
        // The JSON library treats an integer and a float of equal value as equal, so comparing
        // values alone would let 1000 pass for 1000.0.
        EXPECT_EQ(value.type(), c.expected.type());
        EXPECT_EQ(value, c.expected);
    }
}

// Case, outer blanks, a length in parentheses and a sign suffix do not matter, but suffix order
// does: "unsigned zerofill" passes and "zerofill unsigned" does not.
TEST(IsNumericType, ReadsTheBaseTypeName) {
    const struct {
        const char *type_name;
        bool numeric;
    } cases[] = {
        {"INT(11) UNSIGNED ZEROFILL", true},
        {"decimal(10,2)", true},
        {"Double Precision", true},
        {"bigint unsigned", true},
        {"tinyint signed", true},
        {" smallserial ", true},
        {"counter", true},
        {"bit", false},
        {"money", false},
        {"boolean", false},
        {"year", false},
        {"int zerofill unsigned", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type_name);
        EXPECT_EQ(is_numeric_type(c.type_name), c.numeric);
    }
}

}  // namespace
}  // namespace morvex::util::sql
