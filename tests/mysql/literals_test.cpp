// Identifiers and literals of MySQL-family statements: quoting that keeps every name and value one
// token of the statement, under both ways a session can read backslashes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/mysql_common/literals.hpp"
#include "records/json_text.hpp"

namespace morvex::db::mysql_common {
namespace {

using nlohmann::json;

// Quoting doubles each backtick and wraps the result in two more, so a name cannot end its own
// quotes. Everything else passes through byte for byte, including a NUL or a newline.
TEST(MySqlIdentifiers, BackticksDoubledAndNothingElseChanged) {
    struct Case {
        std::string name;
        std::string quoted;
    };
    // Two backticks become four, and the wrapping pair makes six. The name with a NUL is built
    // with an explicit length, because a std::string made from the bare literal would stop at the
    // NUL. Its four bytes become six once quoted.
    const Case cases[] = {
        {"a`b", "`a``b`"},
        {"my table", "`my table`"},
        {"", "``"},
        {"``", "``````"},
        {R"(a\'"b.c)", R"(`a\'"b.c`)"},
        {std::string("a\0b\n", 4), std::string("`a\0b\n`", 6)},
        {"Ünïcode", "`Ünïcode`"},
    };
    for (const auto &c : cases) EXPECT_EQ(quote_mysql_ident(c.name), c.quoted) << c.name;
}

// Under NO_BACKSLASH_ESCAPES a doubled backslash would be stored as two: the server status tells
// which reading the session has, and only quotes are doubled in both.
TEST(MySqlStringLiterals, BackslashesDoubledOnlyWhereTheyEscape) {
    // Each text carries its expected literal for both readings, so one row shows where they
    // differ: escaping is for a session that reads backslashes as escapes, plain for one that does
    // not.
    struct Case {
        std::string text;
        std::string escaping;
        std::string plain;
    };
    // For a backslash followed by a quote, the escaping form doubles both characters, while the
    // plain form doubles only the quote. Doubling the quote rather than putting a backslash before
    // it is what keeps the literal closed properly in either mode.
    const Case cases[] = {
        {"O'Reilly", "'O''Reilly'", "'O''Reilly'"},
        {R"(\)", R"('\\')", R"('\')"},
        {R"(\')", R"('\\''')", R"('\''')"},
        {R"(a\\b)", R"('a\\\\b')", R"('a\\b')"},
        {"line\nbreak", "'line\nbreak'", "'line\nbreak'"},
        {std::string("nul\0", 4), std::string("'nul\0'", 6), std::string("'nul\0'", 6)},
        {R"("double")", R"('"double"')", R"('"double"')"},
        {"", "''", "''"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mysql_string_literal(c.text, Backslashes::escape), c.escaping) << c.text;
        EXPECT_EQ(mysql_string_literal(c.text, Backslashes::plain), c.plain) << c.text;
    }
    // The two statuses differ only in bit 0x0200, so that bit alone selects the plain reading and
    // the other bits must not affect it.
    EXPECT_EQ(backslashes_of(0x0002), Backslashes::escape);  // autocommit alone
    EXPECT_EQ(backslashes_of(0x0202), Backslashes::plain);
}

// With no column type to go by, the JSON kind decides: null, booleans and numbers go in bare,
// strings are quoted, and arrays and objects become quoted JSON text.
TEST(MySqlLiterals, ByTheKindOfTheJsonValue) {
    struct Case {
        json value;
        std::string literal;
    };
    // The object's value a\b is escaped twice, first by JSON to a\\b and then by the SQL literal
    // to a\\\\b. The lone byte 0xff is not valid UTF-8, so the JSON text holds the replacement
    // character, bytes EF BF BD, instead of failing. 100.0 keeps its fraction and does not turn
    // into an integer.
    const Case cases[] = {
        {nullptr, "NULL"},
        {true, "true"},
        {false, "false"},
        {-42, "-42"},
        {18446744073709551615ULL, "18446744073709551615"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {"it's", "'it''s'"},
        {json::array({1, "a"}), R"('[1,"a"]')"},
        {json::object({{"k", R"(a\b)"}}), R"('{"k":"a\\\\b"}')"},
        {json::array({std::string("\xff")}), "'[\"\xef\xbf\xbd\"]'"},
    };
    for (const auto &c : cases) EXPECT_EQ(mysql_literal(c.value, Backslashes::escape), c.literal) << c.value;
    // In the plain reading only JSON's own doubling remains; a second one would be stored and
    // change the value.
    EXPECT_EQ(mysql_literal(json::object({{"k", R"(a\b)"}}), Backslashes::plain), R"('{"k":"a\\b"}')");
}

// A number no double holds goes in plainly where the server's DECIMAL reading keeps its leading
// digits (81 before the point, the first within 72 after it), and with an exponent elsewhere; a
// numeric string for a numeric column alike, unless a double holds it.
TEST(MySqlLiterals, NumbersNoDoubleHoldsAsTheServerReadsThem) {
    // The first nonzero digit stands at place 72 here and at place 73 in the next string, one on
    // each side of the limit.
    const std::string fraction_at_72 = "0." + std::string(71, '0') + "1000000000000000000001";
    const std::string fraction_at_73 = "0." + std::string(72, '0') + "1000000000000000000001";
    struct Case {
        std::string number;
        std::string literal;
    };
    // Moving the point in 1.2345678901234567890123e20 leaves 21 digits before it and 2 after. At
    // the upper limit, 1.00000000000000000000001e80 expands to 1 + 22 + 1 + 57 = 81 digits and is
    // written out, while e81 would need 82 and keeps its exponent. A number already written
    // plainly but too long gets e0 appended, which changes how it is read but not its value.
    const Case cases[] = {
        {"1.2345678901234567890123e20", "123456789012345678901.23"},
        {"-1.234567890123456789E18", "-1234567890123456789"},
        {"2.50000000000000000001e0", "2.50000000000000000001"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {std::string(81, '9'), std::string(81, '9')},
        {"1" + std::string(81, '0'), "1" + std::string(81, '0') + "e0"},
        {"1.00000000000000000000001e80", "1" + std::string(22, '0') + "1" + std::string(57, '0')},
        {"1.00000000000000000000001e81", "1.00000000000000000000001e81"},
        {fraction_at_72, fraction_at_72},
        {fraction_at_73, fraction_at_73 + "e0"},
        {"1.00000000000000000000001e-72", "0." + std::string(71, '0') + "100000000000000000000001"},
        {"1e-400", "1e-400"},
    };
    for (const auto &c : cases) {
        // Parsing must keep long numbers whole, or digits would be lost before the literal is
        // built. The same text then goes in as a string for a decimal column, and both routes must
        // give one literal.
        const auto value = records::parse_json_text(c.number, records::LongNumbers::kept_whole);
        ASSERT_TRUE(value) << c.number;
        EXPECT_EQ(mysql_literal(*value, Backslashes::escape), c.literal) << c.number;
        EXPECT_EQ(*mysql_literal_for_column("decimal(65,30)", c.number, Backslashes::escape), c.literal) << c.number;
    }
    // Numeric strings that a double holds are not rewritten: the plus sign and the capital E stay
    // as given.
    for (const std::string_view held : {"1.5e3", "2.5E0", "+1e-5"})
        EXPECT_EQ(*mysql_literal_for_column("double", std::string(held), Backslashes::escape), held);
    // A rewritten number loses its surrounding blanks and its plus sign.
    EXPECT_EQ(*mysql_literal_for_column("decimal(65,30)", " +1.2345678901234567890123e20 ", Backslashes::escape),
              "123456789012345678901.23");
}

// The column type matters only for string values here; a JSON number or null keeps its usual
// literal even for a binary column.
TEST(MySqlLiterals, ForColumnsByTheirType) {
    struct Case {
        const char *label;
        std::optional<std::string_view> type;
        json value;
        std::string literal;
    };
    // Text for a binary column becomes hex of its bytes unless it already has the 0x form, so
    // X'4142' is seven characters of text, not two bytes. Empty bytes are written X'', since 0x
    // without digits is no hex literal in MySQL. A BIT column takes only unsigned digits bare;
    // b'11' and -1 stay quoted. Type names match whole, so bits is not BIT.
    const Case cases[] = {
        {"numeric string unquoted", "int(11) unsigned", "42", "42"},
        {"not a number stays a string", "int(11) unsigned", "4,2", "'4,2'"},
        {"exponent", "decimal(10,2)", "1e3", "1e3"},
        {"padded decimal trimmed", "decimal(10,2)", "  12.50 ", "12.50"},
        {"hex for a binary column", "varbinary(16)", "0xAB", "0xab"},
        {"hex with blanks", "varbinary(16)", " 0Xab ", "0xab"},
        {"empty hex", "varbinary(16)", "0x", "X''"},
        {"text as its bytes", "varbinary(16)", "abc", "0x616263"},
        {"empty string is the empty binary", "blob", "", "X''"},
        {"quoted hex form is text", "blob", "X'4142'", "0x58273431343227"},
        {"upper-case type", "BLOB", "a", "0x61"},
        {"text type is no binary", "tinytext", R"(a\b)", R"('a\\b')"},
        {"no column type", std::nullopt, "42", "'42'"},
        {"number for a binary column", "varbinary(16)", 5, "5"},
        {"null for a numeric column", "int", nullptr, "NULL"},
        {"digits for a BIT column as that number", "bit(8)", "3", "3"},
        {"the largest BIT(64), trimmed", "BIT(64)", " 18446744073709551615 ", "18446744073709551615"},
        {"a bit-value text for a BIT column stays a string", "bit(8)", "b'11'", "'b''11'''"},
        {"a signed number for a BIT column stays a string", "bit(8)", "-1", "'-1'"},
        {"digits for a type that only starts like BIT", "bits", "3", "'3'"},
        {"a spatial cell as its bytes", "point", "0x000000000101000000000000000000F03F",
         "0x000000000101000000000000000000f03f"},
        {"any spatial type", "GeomCollection", "0x00", "0x00"},
    };
    for (const auto &c : cases) {
        const auto literal = mysql_literal_for_column(c.type, c.value, Backslashes::escape);
        ASSERT_TRUE(literal.ok()) << c.label << ": " << literal.message();
        EXPECT_EQ(*literal, c.literal) << c.label;
    }

    // Three digits spell one and a half bytes. The value is refused with an error rather than
    // padded or stored as text, and the message quotes it as given.
    const auto odd = mysql_literal_for_column("varbinary(16)", "0xABC", Backslashes::escape);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.message(), R"(Invalid binary value "0xABC": a hex literal needs an even number of digits)");
    EXPECT_EQ(*mysql_literal_for_column("text", R"(a\b)", Backslashes::plain), R"('a\b')");
}

// An import keeps the plain literal of every value but a BIT column's digits and a binary or spatial
// column's text.
TEST(MySqlLiterals, ImportedValuesForBitColumnsAsNumbersAndForByteColumnsAsBytes) {
    // The int(11) row marks the difference from mysql_literal_for_column: an import leaves '42'
    // quoted, where the other function writes it bare. Without a known type even 0xab stays quoted
    // text, as nothing says it stands for bytes.
    const struct {
        std::optional<std::string_view> type;
        json value;
        std::string literal;
    } cases[] = {
        {"bit(1)", "1", "1"},
        {"bit(64)", "9223372036854775808", "9223372036854775808"},
        {"bit(8)", 5, "5"},
        {"bit(8)", "x", "'x'"},
        {"int(11)", "42", "'42'"},
        {"varbinary(4)", "0xab", "0xab"},
        {std::nullopt, "3", "'3'"},
        {"bit(8)", nullptr, "NULL"},
        {"blob", "0x", "X''"},
        {"varbinary(4)", "ab", "0x6162"},
        {"geometry", "0x00FF", "0x00ff"},
        {"blob", nullptr, "NULL"},
        {std::nullopt, "0xab", "'0xab'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mysql_import_literal(c.type, c.value, Backslashes::escape).value(), c.literal) << c.value;
    EXPECT_EQ(mysql_import_literal("point", "0xabc", Backslashes::escape).message(),
              R"(Invalid binary value "0xabc": a hex literal needs an even number of digits)");
}

// Both checks compare the whole type name, ignoring case, outer blanks and a length in
// parentheses.
TEST(MySqlLiterals, BinaryColumnTypes) {
    for (const std::string_view type :
         {"blob", "BLOB", " varbinary(16) ", "binary(4)", "tinyblob", "LongBlob", "mediumblob", "varbinary (8)"})
        EXPECT_TRUE(is_binary_column_type(type)) << type;
    // A type counts by its full name, so blobs and tinytext fail, and (blob) has no name before
    // its parenthesis. BIT is not binary here either, as its digits mean a number and not bytes.
    for (const std::string_view type : {"tinytext", "char(4)", "text", "varchar(16)", "bit(8)", "blobs", "", "(blob)"})
        EXPECT_FALSE(is_binary_column_type(type)) << type;
    for (const std::string_view type : {"geometry", "POINT", " linestring ", "polygon", "multipoint", "multilinestring",
                                        "multipolygon", "geometrycollection", "geomcollection"})
        EXPECT_TRUE(is_spatial_column_type(type)) << type;
    // The two families stay apart: blob is not spatial, although cells of both kinds are written
    // as bytes.
    for (const std::string_view type : {"points", "blob", "varchar(8)", "", "(point)"})
        EXPECT_FALSE(is_spatial_column_type(type)) << type;
}

}  // namespace
}  // namespace morvex::db::mysql_common
