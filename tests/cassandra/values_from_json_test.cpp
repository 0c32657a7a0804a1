// JSON cell values as CQL literals: without a type, by every column type, the refusals, and texts
// that try to end their literal early.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cassandra/values_from_json.hpp"

namespace morvex::db::cassandra {
namespace {

// Runs tables of JSON cell values through the conversion to CQL literal text and compares the
// exact characters that come out. A row names its column type as text, which parse_cql_type turns
// into the type that cql_literal_for_type receives along with the value and the user type
// definitions; cql_literal is tested on its own because it takes no type. Accepted values go
// through expect_typed, while refusals have their own loop that compares messages. The closing
// tests use texts full of quotes and statement marks, and scan the result with outside_quotes
// instead of listing an expected literal for every pair. The tests share no state, so they can run
// in any order.
struct TypedCase {
    const char *label;
    const char *type;
    // A plain string here is a JSON string even when its characters look like JSON, so "[1, 2]"
    // tests a list held in a text. A row needs Json::parse to supply a real array or object.
    Json value;
    const char *expected;
};

// Leaving out udts means that no user type is known, so the fields of such a type are written
// without a type. The helper returns void because the fatal assertions of GoogleTest need that.
void expect_typed(const std::vector<TypedCase> &cases, const UdtDefinitions &udts = {}) {
    for (const auto &each : cases) {
        const auto literal = cql_literal_for_type(parse_cql_type(each.type), each.value, udts);
        // The check must come before the dereference below, since a refusal holds a message and no
        // literal. A failure here returns from this helper only: the remaining rows are skipped,
        // but the calling test carries on after its call.
        ASSERT_TRUE(literal) << each.label << ": " << literal.message();
        // A mismatch is not fatal, so one run reports every differing row, told apart by its
        // label.
        EXPECT_EQ(*literal, each.expected) << each.label;
    }
}

// With no type to go by, the JSON kind alone picks the form: an array becomes a bracketed list and
// an object a map with single-quoted keys. The typed conversion gives this same form to an array
// or object that meets a scalar column.
TEST(CqlLiteral, WritesEachJsonKindWithoutAType) {
    struct Case {
        const char *label;
        Json value;
        const char *expected;
    };
    // The ULL suffix keeps 2^64 - 1 unsigned; read as a signed 64-bit number it would come out as
    // -1. The object row supplies b before a' and expects a' first, because the order follows the
    // keys and not the source text.
    const Case cases[] = {
        {"null", nullptr, "NULL"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"negative integer", -42, "-42"},
        {"unsigned above the signed range", 18446744073709551615ULL, "18446744073709551615"},
        {"float, shortest digits", 0.1, "0.1"},
        {"whole float stays a float", 2.0, "2.0"},
        {"text", "abc", "'abc'"},
        {"quote doubled", "it's", "'it''s'"},
        {"blanks kept", " a ", "' a '"},
        {"array", Json::parse(R"([1, "a", null, [true]])"), "[1, 'a', NULL, [true]]"},
        {"object in key order, keys quoted", Json::parse(R"({"b": 1, "a'": "x"})"), "{'a''': 'x', 'b': 1}"},
        {"empty array", Json::array(), "[]"},
        {"empty object", Json::object(), "{}"},
    };
    // cql_literal hands back its text directly and has no refusal to test for, so the rows need no
    // check before the comparison.
    for (const auto &each : cases) EXPECT_EQ(cql_literal(each.value), each.expected) << each.label;
}

// Null has to be recognised before the rules of the type apply: a list column refuses a value that
// is not an array, and a uuid column refuses a malformed text, yet both take null. Elements go
// through the same conversion as whole cells, which is why [1, null] gives [1, NULL].
TEST(CqlLiteralForType, NullIsNullForEveryTypeAndAtAnyDepth) {
    // No definitions are passed, so address is an unknown user type here, and its null is still
    // written as NULL.
    expect_typed({
        {"int", "int", nullptr, "NULL"},
        {"uuid", "uuid", nullptr, "NULL"},
        {"list", "list<int>", nullptr, "NULL"},
        {"user type", "address", nullptr, "NULL"},
        {"inside a list", "list<int>", Json::parse("[1, null]"), "[1, NULL]"},
        {"inside a map", "map<text, uuid>", Json::parse(R"({"a": null})"), "{'a': NULL}"},
        {"inside a tuple", "tuple<int, text>", Json::parse("[null, null]"), "(NULL, NULL)"},
    });
}

// Numeric text is carried over by its characters and not reformatted, so 007 and 1.50 keep their
// zeros; what changes is blanks, a leading plus and a bare point. Text that is no number is
// refused by the fixed-width integer types but quoted by varint and double, as later tests show.
TEST(CqlLiteralForType, WritesNumbersBareWhenTheTextIsOne) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that the digits never
    // pass through one. For 15E399 the scale is -399, or fffffe71 in 32 bits, and the unscaled 15
    // is 0f, giving 0xfffffe710f. In 0.0E2147483648 the one fraction digit raises the scale from
    // -2^31 to 1 - 2^31, hence 80000001 followed by 00.
    expect_typed({
        {"int, blanks trimmed", "int", " 42 ", "42"},
        // CQL has no unary plus, and a number does not begin with its point.
        {"int, plus sign", "int", " +5 ", "5"},
        {"decimal, bare point", "decimal", ".5", "0.5"},
        {"double, minus and bare point", "double", "-.25", "-0.25"},
        {"double, plus and bare point", "double", "+.25", "0.25"},
        {"int, number", "int", 42, "42"},
        {"bigint beyond 2^53 as text", "bigint", "9007199254740993", "9007199254740993"},
        {"varint beyond 64 bits", "varint", "-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"decimal with fraction", "decimal", "+1.50", "1.50"},
        // The node reads a point or an exponent through a double, and its exponent in 32 bits: a
        // decimal past either goes as its bytes, the 32-bit scale and the unscaled value.
        {"decimal of 1e307, which the node reads", "decimal", "1E307", "1E307"},
        {"decimal past the doubles", "decimal", "15E399", "blobAsDecimal(0xfffffe710f)"},
        {"decimal of scale -2^31", "decimal", "-1E2147483648", "blobAsDecimal(0x80000000ff)"},
        {"decimal of the largest scale, which the node reads", "decimal", "1E-2147483647", "1E-2147483647"},
        {"zero of scale -2^31", "decimal", "0E2147483648", "blobAsDecimal(0x8000000000)"},
        {"zero whose exponent is past 32 bits", "decimal", "0.0E2147483648", "blobAsDecimal(0x8000000100)"},
        {"zero of scale 1 - 2^31, which the node reads", "decimal", "0E2147483647", "0E2147483647"},
        {"zero past the doubles, which the node reads", "decimal", "0E400", "0E400"},
        {"tinyint", "tinyint", "-7", "-7"},
        {"int with leading zeros", "int", "007", "007"},
        {"the extremes of int", "int", "-2147483648", "-2147483648"},
        {"the extremes of bigint", "bigint", "9223372036854775807", "9223372036854775807"},
        {"smallint", "smallint", "7", "7"},
        {"counter", "counter", "12", "12"},
        {"number in a boolean column", "boolean", 1, "1"},
        {"float text", "float", "1.5", "1.5"},
        {"double NaN", "double", "NaN", "NaN"},
        {"double +Infinity", "double", " +Infinity ", "Infinity"},
        {"float Infinity", "float", "Infinity", "Infinity"},
        {"double -Infinity", "double", "-Infinity", "-Infinity"},
        // The grid takes the words in any case.
        {"double nan in lower case", "double", "nan", "NaN"},
        {"float inf", "float", "INF", "Infinity"},
        {"double -infinity", "double", " -infinity ", "-Infinity"},
        {"double number", "double", 2.5, "2.5"},
    });
}

// These types differ in what happens to text they do not recognise. A boolean column quotes it, as
// with 'yes', a blob column takes it as raw bytes, and uuid and duration columns refuse it.
TEST(CqlLiteralForType, WritesTruthValuesUuidsBlobsAndDurations) {
    // The 0x prefix alone does not make a blob text hexadecimal: 0xZZ has digits that are not hex,
    // so its four characters become 30 78 5a 5a. A lone 0x is the empty blob. An odd count of
    // valid digits, such as 0xABC, is refused instead, as the refusal table shows.
    expect_typed({
        {"boolean TRUE", "boolean", "TRUE", "true"},
        {"boolean False with blanks", "boolean", " False ", "false"},
        {"boolean yes", "boolean", "yes", "'yes'"},
        {"boolean value", "boolean", true, "true"},
        {"uuid upper case", "uuid", "123E4567-E89B-12D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000"},
        {"timeuuid with blanks", "timeuuid", " 50554d6e-29bb-11e5-b345-feff819cdc9f ",
         "50554d6e-29bb-11e5-b345-feff819cdc9f"},
        {"blob hex lower-cased", "blob", "0xABCD", "0xabcd"},
        {"blob text as its bytes", "blob", "hello", "0x68656c6c6f"},
        {"blob empty hex", "blob", "0x", "0x"},
        {"blob not hex is its bytes", "blob", "0xZZ", "0x30785a5a"},
        {"blob number", "blob", 5, "5"},
        {"duration units", "duration", "1h30m", "1h30m"},
        {"duration ISO", "duration", " P1DT2H ", "P1DT2H"},
        {"duration negative", "duration", "-3mo", "-3mo"},
    });
}

// Text kinds and inet turn numbers into quoted text, so 42 becomes '42', whereas a timestamp
// number stays bare. Text keeps its outer blanks because they belong to the value.
TEST(CqlLiteralForType, QuotesTextKindsAndLeavesTheRestToTheServer) {
    // A date loses its time part only when that time is exactly midnight and carries no zone; one
    // millisecond past midnight keeps the whole text. The timestamp -62167219200001 is one
    // millisecond before year 0 begins, at -62167219200000. The mapped address is written as 16
    // bytes: ten zeros, ffff, then 01020304. With 256 in the quad it is no address, so the text is
    // quoted as it came.
    expect_typed({
        {"text number", "text", 42, "'42'"},
        {"varchar true", "varchar", true, "'true'"},
        {"ascii float", "ascii", 1.5, "'1.5'"},
        {"inet number", "inet", 7, "'7'"},
        {"text quote doubled", "text", "it's", "'it''s'"},
        {"text keeps its blanks", "text", " a ", "' a '"},
        {"inet address", "inet", "::1", "'::1'"},
        // The server would read the text as the 4-byte address.
        {"inet IPv4-mapped", "inet", " ::FFFF:1.2.3.4 ", "blobAsInet(0x00000000000000000000ffff01020304)"},
        {"inet IPv4-mapped, bad quad", "inet", "::ffff:1.2.3.256", "'::ffff:1.2.3.256'"},
        {"date", "date", "2024-01-02", "'2024-01-02'"},
        // A workbook gives a day back as its midnight.
        {"date at midnight", "date", "2024-02-29T00:00:00", "'2024-02-29'"},
        {"date at midnight with milliseconds", "date", " 2024-02-29 00:00:00.000 ", "'2024-02-29'"},
        {"date at another time stays text", "date", "2024-02-29T00:00:00.001", "'2024-02-29T00:00:00.001'"},
        {"date at midnight with a zone stays text", "date", "2024-02-29T00:00:00Z", "'2024-02-29T00:00:00Z'"},
        {"time", "time", "01:02:03.5", "'01:02:03.5'"},
        {"timestamp", "timestamp", "2023-11-14 22:13:20.123Z", "'2023-11-14 22:13:20.123Z'"},
        {"timestamp number", "timestamp", 1700000000123, "1700000000123"},
        // Years the server does not read as text go as the instant's milliseconds.
        {"timestamp before year 1", "timestamp", "-0001-12-31 23:59:59.999Z", "-62167219200001"},
        {"timestamp in year 0", "timestamp", "0000-06-01 00:00:00.000Z", "-62154086400000"},
        {"timestamp after 9999", "timestamp", "+10000-01-01 00:00:00.000Z", "253402300800000"},
        {"timestamp of another form stays text", "timestamp", "-1 day", "'-1 day'"},
        {"timestamp beyond 64-bit milliseconds stays text", "timestamp", "+300000000-01-01 00:00:00.000Z",
         "'+300000000-01-01 00:00:00.000Z'"},
        {"custom type", "'org.example.Type'", "x", "'x'"},
        {"array for a scalar", "int", Json::parse("[1, 2]"), "[1, 2]"},
        {"object for a scalar", "text", Json::parse(R"({"a": 1})"), "{'a': 1}"},
    });
}

// The column type picks the brackets: square for lists and vectors, braces for sets, maps and user
// types, round for tuples. Elements are converted by their own type, and a string holding JSON is
// opened at inner levels too, so ["[1]", [2]] gives [[1], [2]].
TEST(CqlLiteralForType, WritesCollectionsTuplesAndNestedValues) {
    // JSON keys are strings, so a map key is converted from text by the key type, and "10" becomes
    // a bare 10. The order is that of the key texts and not of the numbers, which puts 10 before
    // 9. A tuple may have fewer items than its type, while more are refused.
    expect_typed({
        {"list", "list<int>", Json::parse("[1, \" 2 \"]"), "[1, 2]"},
        {"list held in a string", "list<int>", " [1, 2] ", "[1, 2]"},
        {"varints beyond 64 bits held in a string", "list<varint>", "[123456789012345678901234567890]",
         "[123456789012345678901234567890]"},
        {"decimals held in a string keep their digits", "list<decimal>", "[1.10, 2.500, 1e2]", "[1.10, 2.500, 1e2]"},
        {"so do a tuple's", "tuple<decimal, double>", "[1.10, 0.50]", "(1.10, 0.50)"},
        {"frozen list of text", "frozen<list<text>>", Json::parse(R"(["a", "b'c"])"), "['a', 'b''c']"},
        {"vector", "vector<float, 3>", Json::parse("[1.5, 2, \"NaN\"]"), "[1.5, 2, NaN]"},
        {"set", "set<uuid>", Json::parse(R"(["123E4567-E89B-12D3-A456-426614174000"])"),
         "{123e4567-e89b-12d3-a456-426614174000}"},
        {"empty set", "set<text>", Json::array(), "{}"},
        {"empty list", "list<text>", "[]", "[]"},
        {"map in key order, typed keys and values", "map<text, int>", Json::parse(R"({"b": 1, "a": "2"})"),
         "{'a': 2, 'b': 1}"},
        {"map with integer keys", "map<int, boolean>", Json::parse(R"({"10": "TRUE", "9": false})"),
         "{10: true, 9: false}"},
        {"map held in a string", "map<text, blob>", R"({"k": "0xFF"})", "{'k': 0xff}"},
        {"empty map", "map<text, int>", Json::object(), "{}"},
        {"tuple", "tuple<int, text>", Json::parse(R"([1, "a"])"), "(1, 'a')"},
        {"tuple with fewer items", "tuple<int, text>", Json::parse("[1]"), "(1)"},
        {"empty tuple value", "tuple<int, text>", Json::array(), "()"},
        {"frozen map of frozen lists", "frozen<map<text, frozen<list<int>>>>",
         Json::parse(R"({"x": [1, "2"], "w": "[3]"})"), "{'w': [3], 'x': [1, 2]}"},
        {"list of maps", "list<frozen<map<int, text>>>", Json::parse(R"([{"1": "a"}, {}])"), "[{1: 'a'}, {}]"},
        {"list of lists held in strings", "list<frozen<list<int>>>", Json::parse(R"(["[1]", [2]])"), "[[1], [2]]"},
        {"tuple in a set", "set<frozen<tuple<int, duration>>>", Json::parse(R"([[1, "2d"]])"), "{(1, 2d)}"},
    });
}

// Covers an integer too large for a double, held in a list that is itself a string. Reading the
// inner JSON through doubles would lose the number, since 10^400 is beyond their range of about
// 1.8 * 10^308.
TEST(CqlLiteralForType, WritesAVarintPastTheDoublesWhole) {
    const std::string digits = "-1" + std::string(400, '0');
    // Json receives the bracketed digits as a string and does not parse them, so opening the list
    // is left to the conversion under test.
    const auto literal = cql_literal_for_type(parse_cql_type("list<varint>"), Json("[" + digits + "]"), {});
    ASSERT_TRUE(literal) << literal.message();
    EXPECT_EQ(*literal, "[" + digits + "]");
}

// A field takes its type by exact name, and field names are written in double quotes because CQL
// folds unquoted names to lower case. Street does not match the declared street, so its 5 stays
// bare; as a text field it would have become '5'.
TEST(CqlLiteralForType, WritesUserTypesByTheirFieldTypes) {
    // The field at of Place refers to address by name alone, so its fields can be typed only if
    // the definitions are passed down to nested values. The nested zip "7" coming out as 7 shows
    // that they are.
    const UdtDefinitions udts = {
        {"address", {{"street", parse_cql_type("text")}, {"zip", parse_cql_type("int")}}},
        {"Place", {{"at", parse_cql_type("frozen<address>")}, {"tags", parse_cql_type("set<text>")}}},
    };
    expect_typed(
        {
            {"fields typed, names quoted, in name order", "frozen<address>",
             Json::parse(R"({"zip": "12345", "street": "Main"})"), R"({"street": 'Main', "zip": 12345})"},
            {"held in a string", "address", R"({"zip": 1})", R"({"zip": 1})"},
            {"a field the type does not declare is untyped", "address", Json::parse(R"({"Street": 5})"),
             R"({"Street": 5})"},
            {"nested user type, case-sensitive type name", "frozen<\"Place\">",
             Json::parse(R"({"at": {"zip": "7"}, "tags": ["a"]})"), R"({"at": {"zip": 7}, "tags": {'a'}})"},
            {"unknown type: every field untyped", "other", Json::parse(R"({"zip": "7"})"), R"({"zip": '7'})"},
            {"a quote in a field name is doubled", "other", Json::parse(R"({"a\"b": 1})"), R"({"a""b": 1})"},
            {"empty object", "address", Json::object(), "{}"},
        },
        udts);
    // Without definitions every field is written without a type.
    expect_typed({{"no definitions", "address", Json::parse(R"({"zip": "7"})"), R"({"zip": '7'})"}});
}

// A refusal must name the value that failed and the type it failed against, at whatever depth it
// sits. In [[1], 2] the message speaks of 2 and list<int>, not of the outer list.
TEST(CqlLiteralForType, RefusesValuesThatCannotBeTheirType) {
    // Like TypedCase, but the last member is the full refusal message, since these rows produce no
    // literal.
    struct Case {
        const char *label;
        const char *type;
        Json value;
        const char *message;
    };
    // Messages for collections show the value as JSON, with quotes around a text, and drop frozen
    // from the type. Messages for uuid, duration and integers show the text as received, blanks
    // included. Integer limits are tested one step outside, as with 128 for tinyint. The form
    // counts as well as the size: 1.0 and 1e3 are refused although both are whole numbers.
    const Case cases[] = {
        {"text for a list", "list<int>", "abc", R"(Invalid value "abc" for a list<int> column: expected a JSON array)"},
        {"object text for a list", "list<int>", R"({"a": 1})",
         R"(Invalid value "{\"a\": 1}" for a list<int> column: expected a JSON array)"},
        {"number for a list", "frozen<list<int>>", 5, "Invalid value 5 for a list<int> column: expected a JSON array"},
        {"object for a set", "set<text>", Json::parse(R"({"a": 1})"),
         R"(Invalid value {"a":1} for a set<text> column: expected a JSON array)"},
        {"array for a map", "map<text, int>", Json::parse("[1]"),
         "Invalid value [1] for a map<text, int> column: expected a JSON object"},
        {"true for a user type", "address", true, "Invalid value true for a address column: expected a JSON object"},
        {"too many tuple items", "tuple<int, text>", Json::parse(R"([1, "a", 3])"),
         R"(Invalid value [1,"a",3] for a tuple<int, text> column: expected at most 2 items)"},
        {"tuple held in a string, too long", "tuple<int>", "[1, 2]",
         R"(Invalid value "[1, 2]" for a tuple<int> column: expected at most 1 items)"},
        {"uuid without hyphens", "uuid", "123e4567e89b12d3a456426614174000",
         "Invalid uuid value 123e4567e89b12d3a456426614174000"},
        {"timeuuid, as received", "timeuuid", " x ", "Invalid timeuuid value  x "},
        {"uuid with a non-hex digit", "uuid", "123e4567-e89b-12d3-a456-42661417400g",
         "Invalid uuid value 123e4567-e89b-12d3-a456-42661417400g"},
        {"duration without unit", "duration", "90",
         "Invalid duration 90: expected e.g. 1h30m, 2d or ISO 8601 (P1DT2H)"},
        {"blob with an odd number of digits", "blob", "0xABC",
         R"(Invalid binary value "0xABC": a hex literal needs an even number of digits)"},
        {"the first bad element ends the list", "list<uuid>", Json::parse(R"(["bad", "worse"])"),
         "Invalid uuid value bad"},
        {"a bad map key", "map<uuid, int>", Json::parse(R"({"k": 1})"), "Invalid uuid value k"},
        {"a bad user type field", "address", Json::parse(R"({"id": "x"})"), "Invalid uuid value x"},
        {"inner collection", "list<frozen<list<int>>>", Json::parse("[[1], 2]"),
         "Invalid value 2 for a list<int> column: expected a JSON array"},
        // The node refuses every one of these, in a refusal that does not say which row held it.
        {"int, exponent", "int", "1e3", "Invalid int value 1e3: expected an integer from -2147483648 to 2147483647"},
        {"int, a word as received", "int", " abc ",
         "Invalid int value  abc : expected an integer from -2147483648 to 2147483647"},
        {"tinyint past its width", "tinyint", "128", "Invalid tinyint value 128: expected an integer from -128 to 127"},
        {"tinyint with a fraction", "tinyint", "1.0",
         "Invalid tinyint value 1.0: expected an integer from -128 to 127"},
        {"smallint past its width", "smallint", "-32769",
         "Invalid smallint value -32769: expected an integer from -32768 to 32767"},
        {"bigint past its width", "bigint", "9223372036854775808",
         "Invalid bigint value 9223372036854775808: expected an integer from -9223372036854775808 to "
         "9223372036854775807"},
        {"a JSON fraction for an int", "int", 2.5,
         "Invalid int value 2.5: expected an integer from -2147483648 to 2147483647"},
        {"a tuple's int field of a bigint's value", "tuple<int, text>", "[9999999999, \"a\"]",
         "Invalid int value 9999999999: expected an integer from -2147483648 to 2147483647"},
    };
    // The one declared field is a uuid, so a bad id fails inside the user type. The row that
    // passes true fails earlier, because true is no object.
    const UdtDefinitions udts = {{"address", {{"id", parse_cql_type("uuid")}}}};
    for (const auto &each : cases) {
        const auto literal = cql_literal_for_type(parse_cql_type(each.type), each.value, udts);
        // An unexpected literal is printed and ends the test, because message() below is meant for
        // a refusal.
        ASSERT_FALSE(literal) << each.label << " gave " << *literal;
        EXPECT_EQ(literal.message(), each.message) << each.label;
    }
}

// A literal that a text cannot end early: the quotes it holds are doubled, and every bare literal
// is made only of characters that cannot close a string, a name or the statement.
TEST(CqlLiteralForType, KeepsHostileTextsInsideTheirLiteral) {
    // Copied unchanged between single quotes, this text would close its string right after x, end
    // the statement and turn the rest into a comment. Doubling the quote makes x'' an ordinary
    // part of the string.
    const char *hostile = "x'); DROP TABLE ks.t; --";
    // Which quote is doubled depends on what surrounds the text: single quotes in strings and map
    // keys, double quotes in user type field names. The blob row needs neither, since 0x00'; -- is
    // not hex and becomes the bytes 30 78 30 30 27 3b 20 2d 2d.
    expect_typed({
        {"text", "text", hostile, "'x''); DROP TABLE ks.t; --'"},
        {"varint falls back to a quoted text", "varint", hostile, "'x''); DROP TABLE ks.t; --'"},
        {"double falls back to a quoted text", "double", "1; DROP TABLE t", "'1; DROP TABLE t'"},
        {"boolean falls back to a quoted text", "boolean", "true'--", "'true''--'"},
        {"inet", "inet", "1.2.3.4' OR '1'='1", "'1.2.3.4'' OR ''1''=''1'"},
        {"date", "date", "2024-01-01'); --", "'2024-01-01''); --'"},
        {"blob becomes digits", "blob", "0x00'; --", "0x30783030273b202d2d"},
        {"map key and value", "map<text, text>", Json::parse(R"({"k'": "v'"})"), "{'k''': 'v'''}"},
        {"user type field name", "address", Json::parse(R"({"a\": 1}; --": "v"})"), R"({"a"": 1}; --": 'v'})"},
        {"untyped object key", "int", Json::parse(R"({"k'); --": 1})"), "{'k''); --': 1}"},
        {"text held in a list string", "list<text>", R"(["a'); --"])", "['a''); --']"},
    });
    // The text has the length and hyphens of a uuid and differs only in its last character, so a
    // check of the shape alone would let it through. A uuid is written without quotes, so a stray
    // quote must lead to a refusal.
    const auto uuid = cql_literal_for_type(parse_cql_type("uuid"), "00000000-0000-0000-0000-00000000000'", {});
    EXPECT_FALSE(uuid);
    // The text opens with the valid duration 1h, so the match has to cover the whole text and not
    // just its start.
    const auto duration = cql_literal_for_type(parse_cql_type("duration"), "1h; DROP TABLE t", {});
    EXPECT_FALSE(duration);
}

// What a literal leaves outside its quoted strings and names; empty when a quote is left open.
std::optional<std::string> outside_quotes(std::string_view literal) {
    std::string outside;
    // Holds the quote character that opened the current section, or 0 outside one. Remembering
    // which character it was makes the other kind plain content, so the double quote in 'a"b'
    // opens nothing.
    char open = 0;
    for (std::size_t at = 0; at < literal.size(); ++at) {
        const char c = literal[at];
        if (open == 0) {
            if (c == '\'' || c == '"') {
                open = c;
            } else {
                outside += c;
            }
        } else if (c == open) {
            // A quote followed by its twin is content, and stepping over both keeps the section
            // open. In 'it''s' the pair after it is skipped and the last quote closes. The length
            // is tested first so that a closing quote at the very end does not read past the view.
            if (at + 1 < literal.size() && literal[at + 1] == open) {
                ++at;  // a doubled quote stays inside
            } else {
                open = 0;
            }
        }
    }
    // An unclosed quote must stay distinct from a literal that is quoted throughout: 'abc' gives
    // an empty string that is present, while 'abc without its end gives no value.
    if (open != 0) return std::nullopt;
    return outside;
}

// Pairs every listed type with every value and checks a property of the result, not its exact
// text. This reaches combinations that the tables above do not spell out, such as object text in a
// scalar column.
TEST(CqlLiteralForType, NeverLetsAValueEndTheStatementWhateverTheType) {
    const char *types[] = {"ascii",
                           "bigint",
                           "blob",
                           "boolean",
                           "counter",
                           "date",
                           "decimal",
                           "double",
                           "duration",
                           "float",
                           "inet",
                           "int",
                           "smallint",
                           "text",
                           "time",
                           "timestamp",
                           "timeuuid",
                           "tinyint",
                           "uuid",
                           "varchar",
                           "varint",
                           "'org.example.Custom'",
                           "list<text>",
                           "set<int>",
                           "map<text, text>",
                           "map<int, boolean>",
                           "tuple<text, int>",
                           "frozen<address>",
                           "vector<float, 2>",
                           "list<frozen<map<text, address>>>"};
    // The raw strings with brackets or braces are JSON strings, so collection types have to open
    // them first, while the last two values are already parsed. Quotes of both kinds appear in
    // keys and in values, since the two are quoted differently in user types.
    const std::vector<Json> values = {
        "x'; DROP TABLE ks.t; --",
        "1; DROP TABLE t",
        "\"; --",
        "' /* ",
        "// '",
        "$$; --",
        " 1 ' ",
        "0x00';",
        "true' OR '1",
        R"(["a'; --", "b\"; --"])",
        R"({"k'; --": "v\"; --"})",
        Json::parse(R"(["'; --", {"\"; --": "'; --"}])"),
        Json::parse(R"({"'); --": ["\"); --"], "a\"b": "c'd"})"),
    };
    // The field names hold quotes and statement marks themselves. One matches the key k'; -- among
    // the values, so a declared field is written under such a name, and outside_quotes should
    // leave just {: } of the result.
    const UdtDefinitions udts = {{"address", {{"k'; --", parse_cql_type("text")}, {"\"; --", parse_cql_type("int")}}}};
    for (const char *type : types) {
        for (const auto &value : values) {
            const auto literal = cql_literal_for_type(parse_cql_type(type), value, udts);
            // Skipping also guards the dereference below, as a refusal has no literal to scan.
            if (!literal) continue;  // a refusal writes nothing
            const auto outside = outside_quotes(*literal);
            // Fatal, because the search below reads through outside, which is empty when a quote
            // never closes.
            ASSERT_TRUE(outside) << type << " left a quote open: " << *literal;
            // In CQL a semicolon ends a statement, the next three marks start comments and $$
            // opens a string. Inside quotes they are harmless content, so the search covers just
            // what lies outside. A single minus is allowed, which lets negative numbers and
            // hyphenated uuids pass.
            for (const char *breaker : {";", "--", "//", "/*", "$$"})
                EXPECT_EQ(outside->find(breaker), std::string::npos) << type << ": " << *literal;
        }
    }
}

TEST(InvalidValueError, NamesTheValueTheTypeAndTheExpectedForm) {
    // Builds the error directly, with no conversion involved. The text abc appears in its JSON
    // quotes, frozen is dropped from the type, and the caller's wording follows "expected"
    // unchanged; the collection refusals above have this same layout.
    EXPECT_EQ(invalid_value_error("abc", parse_cql_type("frozen<set<int>>"), "a JSON array").message,
              R"(Invalid value "abc" for a set<int> column: expected a JSON array)");
}

}  // namespace
}  // namespace morvex::db::cassandra
