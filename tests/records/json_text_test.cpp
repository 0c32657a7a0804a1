// Parsing outside JSON text: nesting cap, positions without excerpts, what parses, and numbers no
// 64-bit integer or double holds, kept whole when asked.
#include <gtest/gtest.h>

#include "records/exact_number.hpp"
#include "records/json_read.hpp"
#include "records/json_text.hpp"
#include "records/json_write.hpp"

namespace morvex::records {
namespace {

// For example, nested(2) gives "[[]]", so the depth equals the number of opening brackets.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, ParsesOrRefusesWithPositionOnly) {
    struct Case {
        const char *label;
        std::string text;
        const char *outcome;
    };
    // Columns count from 1 and point at the offending character or just past the end: the
    // truncated object has 21 characters and fails at column 22, and hunter2 starts at column 15
    // of its line. The cap is tested at its edge and one level beyond. The string of 500 brackets
    // ends in an escaped quote, so a depth count that took that quote for the string's end would
    // go wrong.
    const Case cases[] = {
        {"object", R"({"a":[1,2.5,"x"]})", "ok"},
        {"depth at the cap", nested(max_json_depth), "ok"},
        {"depth beyond the cap", nested(max_json_depth + 1), "invalid JSON: nested deeper than 128 levels"},
        {"very deep", nested(100000), "invalid JSON: nested deeper than 128 levels"},
        {"brackets inside strings do not count", "[\"" + std::string(500, '[') + "\\\"\"]", "ok"},
        {"truncated", "{\"password\":\"hunter2\"", "invalid JSON at line 1 column 22"},
        {"bad token on line 2", "{\n  \"password\": hunter2}", "invalid JSON at line 2 column 15"},
        {"empty", "", "invalid JSON at line 1 column 1"},
        {"number beyond double", "[1,3.5e999]", "invalid JSON: a number is out of range"},
        {"trailing text", "{} x", "invalid JSON at line 1 column 4"},
    };
    for (const auto &c : cases) {
        // Keeping long numbers must not change what is accepted, so each text has one outcome for
        // both readings.
        for (const auto long_numbers : {LongNumbers::nearest_double, LongNumbers::kept_whole}) {
            auto parsed = parse_json_text(c.text, long_numbers);
            EXPECT_EQ(parsed ? "ok" : parsed.message(), c.outcome) << c.label;
        }
    }
}

// Turns a refusal into text as well, so two readings can be compared whether or not the value
// fits.
std::string as_u64(const Json &value) {
    auto read = decode<std::uint64_t>(value);
    return read ? std::to_string(*read) : read.message();
}

// Each number as the answer writer writes it back after either reading; a kept literal is no
// text, and a refusal names it as the float it was read as before.
TEST(JsonText, NumbersBeyondIntegersAndDoublesAreKeptWholeWhenAsked) {
    // nearest and kept are the texts expected once each reading is written back, not the stored
    // values.
    struct Case {
        const char *label;
        const char *text;
        const char *nearest;
        const char *kept;
    };
    // A literal is kept only where the double would lose something. 1.50 becomes 1.5 because the
    // zero adds no digit, and 2.5E-7 is respelled because the double reads back the same. 2.5e-400
    // is kept because it is not zero but would round to it, while 0.000e-400 really is zero.
    // 100000000000000000000 fits a double exactly, yet is kept because the double would be written
    // with ".0".
    const Case cases[] = {
        {"integer beyond 64 bits", "123456789012345678901234567890", "1.2345678901234568e+29",
         "123456789012345678901234567890"},
        {"negative integer beyond 64 bits", "-123456789012345678901234567890", "-1.2345678901234568e+29",
         "-123456789012345678901234567890"},
        {"one past the unsigned range", "18446744073709551616", "18446744073709552000.0", "18446744073709551616"},
        {"one past the signed range", "-9223372036854775809", "-9223372036854776000.0", "-9223372036854775809"},
        {"integer a double holds exactly stays an integer", "100000000000000000000", "100000000000000000000.0",
         "100000000000000000000"},
        {"unsigned maximum", "18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {"signed minimum", "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {"decimal with more digits than a double", "0.1234567890123456789012345", "0.12345678901234568",
         "0.1234567890123456789012345"},
        {"fraction a double cannot hold", "12345678901234567.5", "12345678901234568.0", "12345678901234567.5"},
        {"exponent form with many digits", "-1.23456789012345678901E+40", "-1.2345678901234568e+40",
         "-1.23456789012345678901E+40"},
        {"decimal a double reads back", "0.1", "0.1", "0.1"},
        {"trailing zeros add no digit", "1.50", "1.5", "1.5"},
        {"exponent a double reads back", "2.5E-7", "0.00000025", "0.00000025"},
        {"largest double", "1.7976931348623157e308", "1.7976931348623157e+308", "1.7976931348623157e+308"},
        {"underflow below the doubles", "2.5e-400", "0.0", "2.5e-400"},
        {"negative underflow", "-1e-400", "-0.0", "-1e-400"},
        {"zero with any exponent stays zero", "0.000e-400", "0.0", "0.0"},
        {"signed zero stays the double", "-0.0", "-0.0", "-0.0"},
        {"subnormal stays the double", "4.9406564584124654e-324", "5e-324", "5e-324"},
        {"digits in a string stay a string", R"("123456789012345678901234567890")",
         R"("123456789012345678901234567890")", R"("123456789012345678901234567890")"},
        {"inside documents", R"([{"v":[123456789012345678901234567890]}])", R"([{"v":[1.2345678901234568e+29]}])",
         R"([{"v":[123456789012345678901234567890]}])"},
    };
    for (const auto &c : cases) {
        // Without a second argument the reading takes the nearest double.
        auto nearest = parse_json_text(c.text);
        auto kept = parse_json_text(c.text, LongNumbers::kept_whole);
        ASSERT_TRUE(nearest && kept) << c.label;
        EXPECT_EQ(to_json_text(*nearest), c.nearest) << c.label;
        EXPECT_EQ(to_json_text(*kept), c.kept) << c.label;
        // Descriptions and integer refusals have to match between the readings, so keeping
        // literals leaves refusal texts as they were.
        EXPECT_EQ(describe_value(*kept), describe_value(*nearest)) << c.label;
        EXPECT_EQ(as_u64(*kept), as_u64(*nearest)) << c.label;
        // The string_view makes this compare characters; two plain char pointers would be compared
        // by address.
        const bool whole = std::string_view(c.nearest) != c.kept;
        // Differing texts mean that a literal was kept. In the array case it lies inside, so the
        // outer value itself has none.
        EXPECT_EQ(exact_number_literal(*kept).has_value(), whole && !kept->is_array()) << c.label;
        // is_json_number has to count a kept literal as a number too.
        EXPECT_EQ(is_json_number(*kept), nearest->is_number()) << c.label;
        EXPECT_FALSE(kept->is_string() && !nearest->is_string()) << c.label;
    }
}

TEST(JsonText, AsWrittenKeepsEveryFractionAndNumbersPastTheDoubles) {
    // 1 followed by 400 zeros, far past the largest double of about 1.8e308.
    const std::string wide = "1" + std::string(400, '0');
    // Here 1.10 keeps its zero, which kept_whole would drop. Only the spacing between elements
    // changes, and the quoted "-9e999" stays a string.
    const struct {
        const char *label;
        std::string text;
        std::string written;
    } cases[] = {
        {"fractions keep their zeros", "[1.10, 2.500, 1e2, -0.0]", "[1.10,2.500,1e2,-0.0]"},
        {"integers stay integers", "[7, -3, 18446744073709551615]", "[7,-3,18446744073709551615]"},
        {"past the doubles, beside a string of digits and nested",
         "[" + wide + R"(, "-9e999", {"k": [-)" + wide + ".5e9, 2]}, 1e400]",
         "[" + wide + R"(,"-9e999",{"k":[-)" + wide + ".5e9,2]},1e400]"},
    };
    for (const auto &c : cases) {
        auto read = parse_json_text(c.text, LongNumbers::as_written);
        ASSERT_TRUE(read) << c.label << ": " << read.message();
        EXPECT_EQ(to_json_text(*read), c.written) << c.label;
    }
    // A refusal names its place in the text as given, as for numbers of the same length within range.
    EXPECT_EQ(parse_json_text("[1e999, 1e999 x", LongNumbers::as_written).message(),
              parse_json_text("[1e300, 1e300 x").message());
    // The texts break off after the second number. 1e999 and 1e300 are both five characters long,
    // so equal messages mean equal columns.
    EXPECT_EQ(parse_json_text("[1e999, 1e999", LongNumbers::as_written).message(),
              parse_json_text("[1e300, 1e300").message());
    // A leading zero is not valid JSON, and a number being past the doubles does not excuse it.
    EXPECT_FALSE(parse_json_text("[01e999]", LongNumbers::as_written));
}

TEST(JsonText, DuplicateKeysKeepTheLastAndKeysSortByBytes) {
    auto parsed = parse_json_text(R"({"b":1,"_":2,"B":3,"a":4,"b":5})");
    ASSERT_TRUE(parsed);
    std::string keys;
    // Walks the object in its stored key order, which is also the order in which record reading
    // meets wrong values.
    for (const auto &entry : parsed->get_ref<const Json::object_t &>()) keys += entry.first;
    // By byte value B is 0x42, _ is 0x5F, a is 0x61 and b is 0x62, so capitals come before the
    // underscore and small letters after it. The repeated b appears once.
    EXPECT_EQ(keys, "B_ab");
    EXPECT_EQ((*parsed)["b"], 5);
}

}  // namespace
}  // namespace morvex::records
