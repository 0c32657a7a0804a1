// Cells of PostgreSQL values: the texts PostgreSQL 15 writes for each built-in type under the
// session settings every connection starts with (DateStyle ISO, MDY; TimeZone UTC;
// extra_float_digits 2), and what each becomes in an answer.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/pg_common/values.hpp"
#include "made_reply.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ColumnSpec;
using testing::make_reply;

// Runs value texts through append_typed_text under a type's oid and compares the cell, written out
// as JSON, with a table's expectation. The tables share one pattern: a text in the form expected
// for its type becomes a number, a boolean or a normalised string, and another text comes out as a
// string with its characters kept. Numeric cells are also compared with the shared decimal rule
// over fixed and generated texts. The last test builds a reply of two rows and passes it through
// row_to_json, where the width of the target rows decides how many cells each row gets.
constexpr Oid text_oid = 25;
constexpr Oid json_oid = 114;
constexpr Oid jsonb_oid = 3802;

// The cell as the answer writes it (JSON text), so that a number and its text are told apart.
std::string written_cell(Oid type, std::string_view text) {
    // A width of one lets the single append fill the row, which end_row closes before the cell is
    // read back.
    records::ResultRows rows(1);
    append_typed_text(rows, type, text);
    rows.end_row();
    std::ostringstream out;
    // A string is streamed with its quotes and escapes, a number without: under int2_oid 32767
    // comes out bare, while 32768 comes out in quotes.
    out << rows[0][0];
    return out.str();
}

struct CellCase {
    const char *label;
    Oid type;
    std::string text;
    // JSON source, not the bare value, so an expected string carries its own quotes and doubled
    // backslashes: the bytea text \x00ff is expected as "\\x00ff".
    std::string written;
};

void expect_cells(const std::vector<CellCase> &cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the label and text
    // tell which one failed.
    for (const auto &c : cases) EXPECT_EQ(written_cell(c.type, c.text), c.written) << c.label << ": " << c.text;
}

TEST(PgCells, BooleansAndIntegers) {
    // The column's type sets the range, so 32768 stays a string under int2_oid though a wider
    // integer would hold it. For bigint the bound is not the type's own but 2^53-1 =
    // 9007199254740991, the end of the range in which a reader that keeps numbers as doubles can
    // tell neighbouring integers apart. One leading plus is accepted and dropped, so +5 gives 5.
    expect_cells({
        {"true", bool_oid, "t", "true"},
        {"false", bool_oid, "f", "false"},
        {"only the server's letters", bool_oid, "true", R"("true")"},
        {"upper case letter", bool_oid, "T", R"("T")"},
        {"smallint max", int2_oid, "32767", "32767"},
        {"smallint min", int2_oid, "-32768", "-32768"},
        {"beyond smallint", int2_oid, "32768", R"("32768")"},
        {"integer max", int4_oid, "2147483647", "2147483647"},
        {"integer min", int4_oid, "-2147483648", "-2147483648"},
        {"beyond integer", int4_oid, "2147483648", R"("2147483648")"},
        {"plus sign", int4_oid, "+5", "5"},
        {"two signs", int4_oid, "+-5", R"("+-5")"},
        {"a fraction is no integer", int4_oid, "1.0", R"("1.0")"},
        {"empty", int4_oid, "", R"("")"},
        {"bigint largest safe", int8_oid, "9007199254740991", "9007199254740991"},
        {"bigint smallest safe", int8_oid, "-9007199254740991", "-9007199254740991"},
        {"bigint past 2^53-1", int8_oid, "9007199254740992", R"("9007199254740992")"},
        {"bigint max", int8_oid, "9223372036854775807", R"("9223372036854775807")"},
        {"bigint min", int8_oid, "-9223372036854775808", R"("-9223372036854775808")"},
        {"beyond bigint", int8_oid, "9223372036854775808", R"("9223372036854775808")"},
    });
}

TEST(PgCells, FloatsAndExactDecimals) {
    // A real must not be widened to double before it is written: 0.1 would then read
    // 0.10000000149011612. 1e39 is past the largest real, about 3.4e38, and stays text. A whole
    // double gets a fraction (3 gives 3.0), whereas a numeric without a point stays an integer
    // (42) and one with a point loses surplus zeros (5.00 gives 5.0). A numeric is a number only
    // while no digits are lost: 9007199254740993 is 2^53+1, which a double cannot hold, so it
    // stays a string.
    expect_cells({
        {"real keeps its own digits", float4_oid, "0.1", "0.1"},
        {"real max", float4_oid, "3.4028235e+38", "3.4028235e+38"},
        {"real smallest subnormal", float4_oid, "1e-45", "1e-45"},
        {"real NaN", float4_oid, "NaN", R"("NaN")"},
        {"real infinity", float4_oid, "Infinity", R"("Infinity")"},
        {"real minus infinity", float4_oid, "-Infinity", R"("-Infinity")"},
        {"real beyond its range", float4_oid, "1e39", R"("1e39")"},
        {"C spelling of infinity", float4_oid, "inf", R"("inf")"},
        {"double", float8_oid, "0.1", "0.1"},
        {"double with fraction", float8_oid, "123456789.125", "123456789.125"},
        {"double large", float8_oid, "1e+300", "1e+300"},
        {"double smallest subnormal", float8_oid, "5e-324", "5e-324"},
        {"double whole", float8_oid, "3", "3.0"},
        {"double NaN", float8_oid, "NaN", R"("NaN")"},
        {"double infinity", float8_oid, "Infinity", R"("Infinity")"},
        {"double minus infinity", float8_oid, "-Infinity", R"("-Infinity")"},
        {"C spelling of NaN", float8_oid, "nan", R"("nan")"},
        {"numeric integer", numeric_oid, "42", "42"},
        {"numeric NaN", numeric_oid, "NaN", R"("NaN")"},
        {"numeric infinity", numeric_oid, "Infinity", R"("Infinity")"},
        {"numeric scale kept by the server", numeric_oid, "5.00", "5.0"},
        {"numeric small fraction", numeric_oid, "0.000001", "0.000001"},
        {"numeric past 2^53", numeric_oid, "9007199254740993", R"("9007199254740993")"},
        {"numeric 10^30", numeric_oid, "1000000000000000000000000000000", R"("1000000000000000000000000000000")"},
        {"numeric digits a double loses", numeric_oid, "0.12345678901234567890", R"("0.12345678901234567890")"},
    });
}

// The numeric cell takes a short cut for the common texts; it must answer exactly what the shared
// exact-decimal rule answers, for the server's texts and for any other.
TEST(PgCells, NumericAnswersAsTheSharedDecimalRule) {
    // The fixed texts sit on the borders where a short cut could part from the full rule: signed
    // zeros, leading zeros, 15 and 16 significant digits, 2^53, and nineteen nines, which overflow
    // a signed 64-bit integer. The long ones leave the normal range of a double: 320 zeros after
    // the point and then a 1 is 1e-321, a subnormal, and 1 followed by 400 zeros is beyond the
    // maximum. The last ones are malformed or not finite.
    std::vector<std::string> texts = {
        "0",
        "-0",
        "0.00",
        "-0.00",
        "007",
        "5.00",
        "-5.5",
        "0.1",
        "0.30000000000000004",
        "123456789012345",
        "123456789012.345",
        "1234567890123.456",
        "999999999999999.9",
        "100000000000000.0",
        "900719925474099.1",
        "9007199254740991",
        "9007199254740992",
        "-9007199254740993",
        "999999999999999999",
        "9999999999999999999",
        "99999999999999999999.5",
        "1000000000000000000.00",
        "0.000000000000001",
        "0." + std::string(320, '0') + "1",
        "0." + std::string(315, '0') + "123456789",
        "1" + std::string(400, '0') + ".0",
        "1.",
        ".5",
        "-.5",
        "+5",
        "1e5",
        " 5",
        "5 ",
        "NaN",
        "Infinity",
        "-",
        "",
        "1.2.3",
        "12a",
    };
    // The fixed seed gives the same sequence on each run, so a failing text turns up again.
    std::mt19937 random(17);
    // Captures the generator by reference, so each call moves the shared sequence on. The first
    // digit may be 0, which also yields integer parts with leading zeros.
    const auto digits = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + random() % 10));
        return out;
    };
    for (int i = 0; i < 2000; ++i) {
        std::string text = random() % 3 == 0 ? "-" : "";
        text += digits(1 + random() % 20);
        // About three texts in four get a fraction of 1 to 12 digits plus up to two more zeros, so
        // the handling of trailing zeros is exercised too. With up to 20 digits before the point,
        // the lengths fall on both sides of what a double can hold.
        if (random() % 4 != 0) text += "." + digits(1 + random() % 12) + std::string(random() % 3, '0');
        texts.push_back(text);
    }
    for (const auto &text : texts) {
        records::ResultRows shared(1);
        shared.append_value(util::sql::numeric_text_to_json(text));
        shared.end_row();
        std::ostringstream expected;
        // Both sides are compared as written text because JSON values would hide a difference: 5
        // and 5.0 are equal as numbers but are written differently.
        expected << shared[0][0];
        EXPECT_EQ(written_cell(numeric_oid, text), expected.str()) << text;
    }
}

TEST(PgCells, DatesAndTimes) {
    // A year of more than four digits gets a plus sign. A fraction of up to three digits is filled
    // to three and one of four to six digits to six, so .5 gives .500 and .1234 gives .123400; ten
    // digits leave the text as it was. A day the calendar lacks, such as 2023-02-29, is passed on
    // unchanged, not moved to March. Timestamps without a zone keep their blank, unlike the
    // instants with one.
    expect_cells({
        {"date", date_oid, "2024-01-15", R"("2024-01-15")"},
        {"first year", date_oid, "0001-01-01", R"("0001-01-01")"},
        {"last four-digit year", date_oid, "9999-12-31", R"("9999-12-31")"},
        {"year 10000 gets its sign", date_oid, "10000-01-01", R"("+10000-01-01")"},
        {"last date", date_oid, "5874897-12-31", R"("+5874897-12-31")"},
        {"leap day", date_oid, "2024-02-29", R"("2024-02-29")"},
        {"no such day", date_oid, "2023-02-29", R"("2023-02-29")"},
        {"before the year 1", date_oid, "0001-01-01 BC", R"("0001-01-01 BC")"},
        {"date infinity", date_oid, "infinity", R"("infinity")"},
        {"date minus infinity", date_oid, "-infinity", R"("-infinity")"},
        {"another DateStyle", date_oid, "01/15/2024", R"("01/15/2024")"},
        {"time", time_oid, "10:30:00", R"("10:30:00")"},
        {"half a second in milliseconds", time_oid, "10:30:00.5", R"("10:30:00.500")"},
        {"milliseconds", time_oid, "10:30:00.123", R"("10:30:00.123")"},
        {"four digits become microseconds", time_oid, "10:30:00.1234", R"("10:30:00.123400")"},
        {"one microsecond", time_oid, "00:00:00.000001", R"("00:00:00.000001")"},
        {"last microsecond", time_oid, "23:59:59.999999", R"("23:59:59.999999")"},
        {"nanoseconds", time_oid, "10:30:00.000000001", R"("10:30:00.000000001")"},
        {"ten fraction digits", time_oid, "10:30:00.1234567891", R"("10:30:00.1234567891")"},
        {"midnight at the end of the day", time_oid, "24:00:00", R"("24:00:00")"},
        {"timestamp", timestamp_oid, "2024-01-15 10:30:00", R"("2024-01-15 10:30:00")"},
        {"timestamp fraction", timestamp_oid, "2024-01-15 10:30:00.25", R"("2024-01-15 10:30:00.250")"},
        {"last timestamp", timestamp_oid, "294276-12-31 23:59:59.999999", R"("+294276-12-31 23:59:59.999999")"},
        {"timestamp BC", timestamp_oid, "4713-01-01 00:00:00 BC", R"("4713-01-01 00:00:00 BC")"},
        {"timestamp infinity", timestamp_oid, "infinity", R"("infinity")"},
        {"timestamp with a T", timestamp_oid, "2024-01-15T10:30:00", R"("2024-01-15T10:30:00")"},
    });
}

TEST(PgCells, InstantsComeInUtc) {
    // The offset is subtracted from the local time and the result ends in +00:00: 10:49:32 less
    // 00:19:32 is 10:30:00. The carry can cross several days: 23:30 on the 15th at -48:30 is 48
    // and a half hours earlier than UTC, which gives midnight on the 18th. Going back past year 1
    // yields year 0000, but a text marked BC stays as it is. An offset needs two-digit hours, so
    // +5 and Z are left alone.
    expect_cells({
        {"UTC session", timestamptz_oid, "2024-01-15 10:30:00.25+00", R"("2024-01-15T10:30:00.250+00:00")"},
        {"hours east", timestamptz_oid, "2024-01-15 12:30:00+02", R"("2024-01-15T10:30:00+00:00")"},
        {"hours and minutes", timestamptz_oid, "2024-01-15 16:00:00+05:30", R"("2024-01-15T10:30:00+00:00")"},
        {"hours west", timestamptz_oid, "2024-01-15 07:30:00-03", R"("2024-01-15T10:30:00+00:00")"},
        {"historical offset with seconds", timestamptz_oid, "1900-01-15 10:49:32+00:19:32",
         R"("1900-01-15T10:30:00+00:00")"},
        {"back over a leap day", timestamptz_oid, "2024-03-01 01:00:00+02", R"("2024-02-29T23:00:00+00:00")"},
        {"on into the next year", timestamptz_oid, "2023-12-31 22:00:00.000001-03",
         R"("2024-01-01T01:00:00.000001+00:00")"},
        {"an offset of more than a day east", timestamptz_oid, "2024-01-15 10:30:00+30",
         R"("2024-01-14T04:30:00+00:00")"},
        {"an offset of more than a day west", timestamptz_oid, "2024-01-15 23:30:00-48:30",
         R"("2024-01-18T00:00:00+00:00")"},
        {"back before the year 1", timestamptz_oid, "0001-01-01 00:00:00+05", R"("0000-12-31T19:00:00+00:00")"},
        {"BC", timestamptz_oid, "0001-01-01 00:19:32+00:19:32 BC", R"("0001-01-01 00:19:32+00:19:32 BC")"},
        {"no offset", timestamptz_oid, "2024-01-15 10:30:00", R"("2024-01-15 10:30:00")"},
        {"one-digit offset", timestamptz_oid, "2024-01-15 10:30:00+5", R"("2024-01-15 10:30:00+5")"},
        {"Z", timestamptz_oid, "2024-01-15 10:30:00Z", R"("2024-01-15 10:30:00Z")"},
        {"infinity", timestamptz_oid, "infinity", R"("infinity")"},
    });
}

TEST(PgCells, UuidJsonBytesAndTheRest) {
    // Lower-casing applies only to a well-formed value: a uuid with its hyphens in place, or bytea
    // as \x with paired hexadecimal digits. JSON columns become one string holding the server's
    // text, not a nested value, which is why blanks survive. The types given by bare numbers show
    // the plain text path, which also takes oids not known in advance, such as an enum's.
    expect_cells({
        {"uuid", uuid_oid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
        {"uuid upper case", uuid_oid, "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
         R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
        {"uuid without hyphens", uuid_oid, "a0eebc999c0b4ef8bb6d6bb9bd380a11", R"("a0eebc999c0b4ef8bb6d6bb9bd380a11")"},
        {"uuid not hexadecimal", uuid_oid, "g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
         R"("g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
        {"jsonb as the server wrote it", jsonb_oid, R"({"a": 1, "b": [1, 2]})", R"("{\"a\": 1, \"b\": [1, 2]}")"},
        {"json keeps its blanks", json_oid, R"({"a": 1,  "b":[1,2]})", R"("{\"a\": 1,  \"b\":[1,2]}")"},
        {"bytea", bytea_oid, R"(\x00ff)", R"("\\x00ff")"},
        {"empty bytea", bytea_oid, R"(\x)", R"("\\x")"},
        {"bytea upper digits", bytea_oid, R"(\x00FF)", R"("\\x00ff")"},
        {"bytea odd digits", bytea_oid, R"(\x0)", R"("\\x0")"},
        {"bytea escape format", bytea_oid, R"(\000\377A)", R"("\\000\\377A")"},
        {"interval", 1186, "1 day 02:00:00", R"("1 day 02:00:00")"},
        {"money", 790, "$12.50", R"("$12.50")"},
        {"inet", 869, "10.0.0.1/8", R"("10.0.0.1/8")"},
        {"text array", 1009, "{a,b}", R"("{a,b}")"},
        {"character(n) padding", 1042, "ab  ", R"("ab  ")"},
        {"an enum's oid", 16385, "happy", R"("happy")"},
        {"text", text_oid, "héllo", R"("héllo")"},
    });
}

TEST(PgCells, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // The first literal is split because a hexadecimal escape takes as many digits as follow, and
    // the b would become part of it. The byte c3 opens a two-byte character that the closing quote
    // breaks off. The boolean and date rows show that the replacement also covers texts their own
    // type could not read.
    expect_cells({
        {"text", text_oid,
         "a\xff"
         "b",
         R"("a�b")"},
        {"json", jsonb_oid, "\"\xc3\"", R"("\"�\"")"},
        {"unreadable boolean", bool_oid, "\xff", R"("�")"},
        {"unreadable date", date_oid, "2024-01-15\xff", R"("2024-01-15�")"},
    });
}

TEST(PgRows, NullAndTheColumnCountOfTheRows) {
    const std::vector<ColumnSpec> columns{{"j", jsonb_oid}, {"b", bytea_oid}, {"n", int4_oid}};
    // Between them the two rows put a null in each column, so null is checked for the string types
    // and for the integer.
    const auto reply = make_reply(PGRES_TUPLES_OK, columns,
                                  {{std::nullopt, std::nullopt, "7"}, {"{}", R"(\x01)", std::nullopt}});

    struct Case {
        const char *label;
        std::size_t width;
        // Parsed values instead of written text: nullptr stands for JSON null, and 7 differs from
        // the string "7".
        std::vector<std::vector<nlohmann::json>> expected;
    };
    const Case cases[] = {
        {"own width", 3, {{nullptr, nullptr, 7}, {"{}", "\\x01", nullptr}}},
        {"padded with null", 5, {{nullptr, nullptr, 7, nullptr, nullptr}, {"{}", "\\x01", nullptr, nullptr, nullptr}}},
        {"cut", 2, {{nullptr, nullptr}, {"{}", "\\x01"}}},
    };
    for (const auto &c : cases) {
        // The reply has three columns in each case; only this width changes. At 5 the two extra
        // cells are null, at 2 the integer column is dropped.
        records::ResultRows rows(c.width);
        // Both rows go into one ResultRows with no end_row here, so row_to_json has to fill and
        // close its row itself. A row left too short or too long would shift the cells of the
        // next.
        row_to_json(rows, reply.get(), 0);
        row_to_json(rows, reply.get(), 1);
        EXPECT_EQ(records::json_of(rows), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
