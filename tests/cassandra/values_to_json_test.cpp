// Decoded CQL cells as JSON cell values, every kind, and the rows of a result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/values_to_json.hpp"

namespace morvex::db::cassandra {
namespace {

using namespace cql;

// `expected` is matched by JSON kind as well as by value: a row that wants the text
// "9007199254740992" fails on the number, and an integer row fails on a float or an unsigned
// number.
struct ValueCase {
    const char *label;
    CqlValue value;
    Json expected;
};

void expect_values(const std::vector<ValueCase> &cases) {
    for (const auto &each : cases) {
        const auto json = cql_value_to_json(each.value);
        EXPECT_EQ(json, each.expected) << each.label;
        // nlohmann compares 5 and 5.0 as equal; the kind must match too.
        EXPECT_EQ(json.type(), each.expected.type()) << each.label;
    }
}

// The bytes stand in the order of the UUID's text, no group swapped. The 1 that opens the group
// 12d3 is the version digit of a time-based UUID, so the same bytes serve for timeuuid.
constexpr std::array<std::uint8_t, 16> sample_uuid = {0x12, 0x3E, 0x45, 0x67, 0xE8, 0x9B, 0x12, 0xD3,
                                                      0xA4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};

TEST(CqlValueToJson, KeepsIntegersExactWithinTheJsonRange) {
    // 2^53 - 1. A double holds 2^53 too, but 2^53 + 1 rounds to it, so from there on a number
    // could stand for its neighbour and a text is expected instead.
    constexpr std::int64_t limit = 9'007'199'254'740'991;
    // Varint bytes are big-endian two's complement: FF is -1, 1F and six FF are 53 one bits (5 +
    // 48), and FF and eight zeros are -2^64, which no int64 holds. A varint of no bytes counts as
    // 0.
    expect_values({
        {"tinyint", {TinyInt{-128}}, -128},
        {"smallint", {SmallInt{32767}}, 32767},
        {"int", {Int{std::numeric_limits<std::int32_t>::min()}}, -2147483648LL},
        {"bigint 2^53 - 1", {BigInt{limit}}, limit},
        {"bigint -(2^53 - 1)", {BigInt{-limit}}, -limit},
        {"bigint 2^53", {BigInt{limit + 1}}, "9007199254740992"},
        {"bigint -2^53", {BigInt{-limit - 1}}, "-9007199254740992"},
        {"counter 2^53 - 1", {Counter{limit}}, limit},
        {"counter 2^53", {Counter{limit + 1}}, "9007199254740992"},
        {"counter smallest", {Counter{std::numeric_limits<std::int64_t>::min()}}, "-9223372036854775808"},
        {"varint small", {Varint{{0xFF}}}, -1},
        {"varint no bytes", {Varint{{}}}, 0},
        {"varint 2^53 - 1", {Varint{{0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}, limit},
        {"varint 2^53", {Varint{{0x20, 0, 0, 0, 0, 0, 0}}}, "9007199254740992"},
        {"varint beyond 64 bits", {Varint{{0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}}, "-18446744073709551616"},
    });
}

// A fraction's trailing zeros are digits too: Cassandra keys 1.10 and 1.1 apart.
TEST(CqlValueToJson, WritesDecimalsAsNumbersOnlyWhenNoDigitIsLost) {
    // A decimal is its unscaled integer times 10^-scale: 30 39 is 12345, so scale 2 gives 123.45,
    // while 6E is 110 and gives 1.10, which a number would shorten to 1.1. A negative scale is
    // written as an exponent, 7E3 and not 7000. 01 and eight zeros are 2^64, twenty digits, more
    // than a double keeps.
    expect_values({
        {"fraction", {Decimal{{0x30, 0x39}, 2}}, 123.45},
        {"zero with scale 5", {Decimal{{0x00}, 5}}, "0.00000"},
        {"trailing zero of a fraction", {Decimal{{0x6E}, 2}}, "1.10"},
        {"zero with a negative scale", {Decimal{{0x00}, -3}}, "0E3"},
        {"negative scale", {Decimal{{0x07}, -3}}, "7E3"},
        {"integer beyond 2^53", {Decimal{{0x20, 0, 0, 0, 0, 0, 1}, 0}}, "9007199254740993"},
        {"too many digits for a float", {Decimal{{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 4}}, "1844674407370955.1616"},
        {"negative fraction", {Decimal{{0xFB}, 3}}, -0.005},
    });
}

// The bytes of a value in two's complement: the fewest that hold it, or `length` sign-extended.
std::vector<std::uint8_t> twos_complement(std::int64_t value, std::size_t length = 0) {
    // 128 comes out as 00 80, because 80 alone would read as -128; -1 shrinks to one FF and 0 to
    // one 00, as the loop leaves at least one byte. A `length` below what the value needs changes
    // nothing, since it only adds bytes.
    std::vector<std::uint8_t> bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    // The eight bytes less the leading sign bytes the next byte repeats.
    while (bytes.size() > 1 && (bytes[0] == 0x00 || bytes[0] == 0xFF) && (bytes[0] & 0x80) == (bytes[1] & 0x80))
        bytes.erase(bytes.begin());
    while (bytes.size() < length) bytes.insert(bytes.begin(), value < 0 ? 0xFF : 0x00);
    return bytes;
}

// Values of at most eight bytes take a shorter way than longer ones; the same value sign-extended to
// twelve bytes takes the longer, and both must give the same cell (kind and digits) at the edges of
// the integer range, of the float digits and of the scales.
TEST(CqlValueToJson, ShortDecimalsAndVarintsGiveTheCellsOfTheirLongForms) {
    constexpr std::int64_t safe = 9'007'199'254'740'991;
    // The int64 minimum matters on its own: its magnitude does not fit an int64, so code that
    // negates it before writing the digits would overflow.
    std::vector<std::int64_t> unscaled_values = {0,
                                                 1,
                                                 -1,
                                                 5,
                                                 -5,
                                                 7,
                                                 10,
                                                 -10,
                                                 11,
                                                 110,
                                                 12345,
                                                 -12345,
                                                 314159265,
                                                 safe,
                                                 -safe,
                                                 safe + 1,
                                                 -safe - 1,
                                                 safe + 2,
                                                 -safe - 2,
                                                 std::numeric_limits<std::int64_t>::max(),
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max() - 1,
                                                 std::numeric_limits<std::int64_t>::min() + 1};
    // 10^1 to 10^18 and their neighbours.
    for (std::int64_t power = 10; power <= 1'000'000'000'000'000'000; power *= 10) {
        // For 100 these are 99, 100, 101 and 103: all nines, trailing zeros, and digits with no
        // zero to strip. Values already in the list only repeat a comparison.
        for (const std::int64_t near : {power - 1, power, power + 1, power + 3}) {
            unscaled_values.push_back(near);
            unscaled_values.push_back(-near);
        }
        // Leaves before the loop's own `power *= 10`, which would take 10^18 to 10^19, past the
        // int64 maximum of about 9.22 * 10^18. Signed overflow is undefined, and the loop
        // condition is tested only after the multiplication.
        if (power == 1'000'000'000'000'000'000) break;
    }
    // Sixteen and seventeen digits that a double keeps or not, and 15 nines.
    for (const std::int64_t digits : {std::int64_t{1'234'567'890'123'456}, std::int64_t{9'999'999'999'999'999},
                                      std::int64_t{12'345'678'901'234'567}, std::int64_t{999'999'999'999'999},
                                      std::int64_t{1'000'000'000'000'001}, std::int64_t{4'503'599'627'370'497}}) {
        unscaled_values.push_back(digits);
        unscaled_values.push_back(-digits);
    }
    // The int32 minimum has no positive counterpart in 32 bits, so it shows up a scale that is
    // negated too narrowly.
    std::vector<std::int32_t> scales = {
        4095, 4096, 4097, 5000, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
        -1000};
    for (std::int32_t scale = -40; scale <= 40; ++scale) scales.push_back(scale);
    std::size_t numbers = 0;
    for (const std::int64_t unscaled : unscaled_values) {
        // For -5 these are FB, then seven FF and FB, then eleven FF and FB. The twelve-byte form
        // is the reference the other two are held against.
        const auto short_bytes = twos_complement(unscaled), eight_bytes = twos_complement(unscaled, 8),
                   long_bytes = twos_complement(unscaled, 12);
        // Guards the test itself: a short form of more than eight bytes would take the longer way,
        // which would then be compared with itself.
        ASSERT_LE(short_bytes.size(), 8U);
        const auto label = std::to_string(unscaled);
        const auto long_varint = cql_value_to_json(CqlValue{Varint{long_bytes}});
        for (const auto &bytes : {short_bytes, eight_bytes}) {
            const auto varint = cql_value_to_json(CqlValue{Varint{bytes}});
            EXPECT_EQ(varint, long_varint) << label;
            EXPECT_EQ(varint.type(), long_varint.type()) << label;
        }
        for (const std::int32_t scale : scales) {
            const auto long_decimal = cql_value_to_json(CqlValue{Decimal{long_bytes, scale}});
            // Counted once per value and scale, from the long form, so the two shorter encodings
            // do not inflate the total.
            if (long_decimal.is_number()) ++numbers;
            for (const auto &bytes : {short_bytes, eight_bytes}) {
                const auto decimal = cql_value_to_json(CqlValue{Decimal{bytes, scale}});
                EXPECT_EQ(decimal, long_decimal) << label << " scale " << scale;
                EXPECT_EQ(decimal.type(), long_decimal.type()) << label << " scale " << scale;
                // 0.0 and -0.0 compare equal, so the comparison above cannot see a lost sign; the
                // sign bit can. Both must be floats first, as get<double>() throws on a text.
                if (decimal.is_number_float() && long_decimal.is_number_float()) {
                    EXPECT_EQ(std::signbit(decimal.get<double>()), std::signbit(long_decimal.get<double>()));
                }
            }
        }
    }
    // Both kinds of cell are among the cases, not texts only.
    EXPECT_GT(numbers, 1000U);
}

TEST(CqlValueToJson, WritesFloatsWithTheirShortestDigitsAndNonFiniteAsTexts) {
    // 0.1F widened to a double is 0.10000000149011612, so the first row passes only if the float's
    // own shortest digits are used. JSON has no NaN or infinity, hence the texts, which also make
    // NaN comparable, as it is unequal to itself.
    expect_values({
        {"float 0.1 keeps its digits", {Float{0.1F}}, 0.1},
        {"float NaN", {Float{std::numeric_limits<float>::quiet_NaN()}}, "NaN"},
        {"float -infinity", {Float{-std::numeric_limits<float>::infinity()}}, "-Infinity"},
        {"double", {Double{2.5}}, 2.5},
        {"double NaN", {Double{std::numeric_limits<double>::quiet_NaN()}}, "NaN"},
        {"double infinity", {Double{std::numeric_limits<double>::infinity()}}, "Infinity"},
        {"double -infinity", {Double{-std::numeric_limits<double>::infinity()}}, "-Infinity"},
    });
    // Kept out of the table above, where -0.0 would equal 0.0 and a lost sign would pass.
    const auto negative_zero = cql_value_to_json(CqlValue{Double{-0.0}});
    ASSERT_TRUE(negative_zero.is_number_float());
    EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
}

TEST(CqlValueToJson, WritesTextsBytesAndIdentifiers) {
    // Values without bytes differ by kind: an empty blob keeps its bare 0x prefix, while Empty
    // becomes null.
    expect_values({
        {"ascii", {Ascii{"abc"}}, "abc"},
        {"text", {Text{"h\u00e9 \"quoted\""}}, "h\u00e9 \"quoted\""},
        {"boolean", {Boolean{true}}, true},
        {"blob", {Blob{{0xDE, 0xAD, 0x00}}}, "0xdead00"},
        {"empty blob", {Blob{{}}}, "0x"},
        {"uuid", {Uuid{sample_uuid}}, "123e4567-e89b-12d3-a456-426614174000"},
        {"timeuuid", {TimeUuid{sample_uuid}}, "123e4567-e89b-12d3-a456-426614174000"},
        {"inet v4", {Inet{{10, 0, 0, 1}}}, "10.0.0.1"},
        {"inet v6", {Inet{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}}, "::1"},
        {"empty value", {Empty{}}, nullptr},
    });
}

TEST(CqlValueToJson, WritesDatesTimesTimestampsAndDurationsAsTexts) {
    // A date counts days, unsigned, with 1970-01-01 at 2^31. Date 0 lies 2^31 days earlier, and
    // 86400000000000 ns is one past the last moment of a day; both fall back to the raw number as
    // a text. In the duration, 14 months become 1y2mo and 3723 seconds 1h2m3s, while the 3 days
    // stay apart from both.
    expect_values({
        {"date epoch", {Date{2'147'483'648U}}, "1970-01-01"},
        {"date before 1970", {Date{2'147'483'648U - 1}}, "1969-12-31"},
        {"date 0, outside the calendar", {Date{0}}, "0"},
        {"time", {Time{3'723'500'000'000}}, "01:02:03.5"},
        {"time of a whole day", {Time{86'400'000'000'000}}, "86400000000000"},
        {"timestamp", {Timestamp{1'700'000'000'123}}, "2023-11-14 22:13:20.123Z"},
        {"timestamp before 1970", {Timestamp{-1}}, "1969-12-31 23:59:59.999Z"},
        {"duration", {Duration{14, 3, 3'723'000'000'000}}, "1y2mo3d1h2m3s"},
        {"zero duration", {Duration{0, 0, 0}}, "0s"},
    });
}

TEST(CqlValueToJson, WritesCollectionsTuplesAndUserTypes) {
    const auto map_of = [](std::vector<std::pair<CqlValue, CqlValue>> entries) {
        return CqlValue{Map{std::move(entries)}};
    };
    // JSON objects take only texts as keys, so a key of another kind is written as its compact
    // JSON, [1,2] without a space. A missing tuple component or user type field stays as null
    // rather than being dropped, so positions and field names hold.
    expect_values({
        {"list", {List{{{Int{1}}, {Int{2}}}}}, Json::parse("[1, 2]")},
        {"set", {Set{{{Text{"a"}}}}}, Json::parse(R"(["a"])")},
        {"vector", {Vector{{{Float{0.5F}}, {Float{1.5F}}}}}, Json::parse("[0.5, 1.5]")},
        {"empty list", {List{}}, Json::array()},
        {"nested list", {List{{{List{{{BigInt{1}}}}}, {List{}}}}}, Json::parse("[[1], []]")},
        {"map keyed by integers: byte order of the key texts",
         map_of({{{Int{9}}, {Text{"nine"}}}, {{Int{10}}, {Text{"ten"}}}}),
         Json::parse(R"({"10": "ten", "9": "nine"})")},
        {"map keyed by text, no quotes added", map_of({{{Text{"b"}}, {Int{2}}}, {{Text{"a"}}, {Int{1}}}}),
         Json::parse(R"({"a": 1, "b": 2})")},
        {"later duplicate key wins", map_of({{{Text{"k"}}, {Int{1}}}, {{Text{"k"}}, {Int{2}}}}),
         Json::parse(R"({"k": 2})")},
        {"keys of other kinds as their JSON text",
         map_of({{{Double{1.5}}, {Boolean{true}}},
                 {{Boolean{false}}, {Empty{}}},
                 {{List{{{Int{1}}, {Int{2}}}}}, {Int{3}}}}),
         Json::parse(R"({"1.5": true, "false": null, "[1,2]": 3})")},
        {"keys that become texts", map_of({{{Uuid{sample_uuid}}, {Int{1}}}, {{Date{2'147'483'648U}}, {Int{2}}}}),
         Json::parse(R"({"123e4567-e89b-12d3-a456-426614174000": 1, "1970-01-01": 2})")},
        {"map of lists", map_of({{{Text{"x"}}, {List{{{Int{1}}}}}}}), Json::parse(R"({"x": [1]})")},
        {"empty map", map_of({}), Json::object()},
        {"tuple with a missing component", {Tuple{{CqlValue{Int{1}}, std::nullopt}}}, Json::parse("[1, null]")},
        {"user type in field-name order",
         {Udt{"ks", "address", {{"b", CqlValue{Text{"x"}}}, {"a", std::nullopt}, {"c", CqlValue{List{}}}}}},
         Json::parse(R"({"a": null, "b": "x", "c": []})")},
    });
}

TEST(CqlValueToText, IsTheStringItselfOrTheCompactJsonText) {
    // A text comes without quotes, so 2^53, a text cell in JSON, reads here like any number. Empty
    // gives the same four letters as a Text of "null" would: the kind cannot be told from the
    // result.
    EXPECT_EQ(cql_value_to_text(CqlValue{Text{"a b"}}), "a b");
    EXPECT_EQ(cql_value_to_text(CqlValue{Int{5}}), "5");
    EXPECT_EQ(cql_value_to_text(CqlValue{Double{1.5}}), "1.5");
    EXPECT_EQ(cql_value_to_text(CqlValue{Boolean{true}}), "true");
    EXPECT_EQ(cql_value_to_text(CqlValue{Empty{}}), "null");
    EXPECT_EQ(cql_value_to_text(CqlValue{List{{{Int{1}}, {Int{2}}}}}), "[1,2]");
    EXPECT_EQ(cql_value_to_text(CqlValue{BigInt{9'007'199'254'740'992}}), "9007199254740992");
}

// The rows of a RESULT message as the client decodes them from a frame.
Rows rows_of(const testing::cql::Bytes &message) {
    // The buffer is shared and handed over together with its bytes, so that the decoder can keep
    // it alive for rows that outlast this function.
    auto body = std::make_shared<const testing::cql::Bytes>(message);
    auto result = decode_result(body, *body);
    // EXPECT because gtest's ASSERT returns no value and cannot stand in a function that returns
    // Rows.
    EXPECT_TRUE(result) << result.message();
    auto rows = std::move(result).value().into_rows();
    EXPECT_TRUE(rows) << rows.message();
    return std::move(rows).value();
}

// id int, name text, data blob, tags list<int>: a row of each cell form, a row whose int has three
// bytes (unreadable), then a row of nulls, zero-byte cells (empty text and blob, the empty int) and
// an empty list.
Rows sample_rows() {
    using testing::cql::hex;
    using testing::cql::list_option;
    using testing::cql::option;
    // The first tags cell reads as a count of 1, an element length of 4, then the int 4. The first
    // name is é, a quote and a newline.
    return rows_of(
        testing::cql::rows_result({{"id", option(0x0009)},
                                   {"name", option(0x000D)},
                                   {"data", option(0x0003)},
                                   {"tags", list_option(option(0x0009))}},
                                  {{hex("00000001"), hex("c3a9 22 0a"), hex("00ff"), hex("00000001 00000004 00000004")},
                                   {hex("000002"), hex("61"), hex("00"), hex("00000000")},
                                   {std::nullopt, hex(""), hex(""), hex("00000000")},
                                   {hex(""), std::nullopt, std::nullopt, std::nullopt}}));
}

TEST(CqlRowsToJson, ConvertsEveryDecodableRowAndSkipsTheOthers) {
    const auto result = cql_rows_to_json(sample_rows());
    EXPECT_EQ(result.columns, (std::vector<std::string>{"id", "name", "data", "tags"}));
    // The second row is dropped whole, its readable cells included. The id is null in the last two
    // rows for different reasons, a null cell and then an int of zero bytes, whereas a text and a
    // blob of zero bytes stay "" and "0x".
    EXPECT_EQ(result.rows, (std::vector<std::vector<Json>>{{1, "\u00e9\"\n", "0x00ff", Json::parse("[4]")},
                                                           {nullptr, "", "0x", Json::array()},
                                                           {nullptr, nullptr, nullptr, nullptr}}));
    EXPECT_EQ(result.decodable, 3U);
}

TEST(CqlRowsToJson, KeepsTheFirstRowsUpToTheCapAndCountsTheOthers) {
    const StopCheck never;
    const auto capped = cql_rows_to_json(sample_rows(), 1, never);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->rows, (std::vector<std::vector<Json>>{{1, "\u00e9\"\n", "0x00ff", Json::parse("[4]")}}));
    // The cap limits what is kept, not what is checked: 1 row is kept, 3 are decodable, and the
    // row with the three-byte int is in neither figure.
    EXPECT_EQ(capped->decodable, 3U);
}

TEST(CqlRowsToJson, AnswersNothingOnceAskedToStop) {
    // Asks to stop from the first check. The cap of 10 exceeds the four rows and cannot be the
    // cause; the answer is nothing at all, not the rows so far.
    const StopCheck stop = [] { return true; };
    EXPECT_FALSE(cql_rows_to_json(sample_rows(), 10, stop));
}

TEST(CqlRowsToJson, KeepsTheColumnNamesWithoutRows) {
    // Names and width come from the result's metadata, so a result without rows still has its one
    // column.
    const auto result = cql_rows_to_json(
        rows_of(testing::cql::rows_result({{"id", testing::cql::option(0x0009)}}, {})));
    EXPECT_EQ(result.columns, (std::vector<std::string>{"id"}));
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.rows.width(), 1U);
}

}  // namespace
}  // namespace morvex::db::cassandra
