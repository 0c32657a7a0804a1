// The cells of values the real server sends for each type, through a whole script run: what the
// interface receives is the JSON written here, numbers and texts told apart.
#include <nlohmann/json.hpp>

#include "pg/script_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ScriptTest;

// The expression goes into the SELECT as it stands. A cell that is a JSON string keeps its quotes
// here, so 42 and "42" are different expectations.
struct ValueCase {
    const char *expression;
    const char *cell;  // the cell's JSON text
};

class LiveValuesTest : public ScriptTest {
protected:
    // Every expression as one column of a single row; the cells as JSON texts, in order.
    std::vector<std::string> cells_of(const std::vector<ValueCase> &cases, const std::string &before = "") {
        // Two cases, true and false, give "SELECT true AS c0, false AS c1". The numbered aliases
        // keep the column names distinct, and one expression the server refuses fails the whole
        // table of cases.
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < cases.size(); ++i)
            select += fmt::format("{}{} AS c{}", i == 0 ? "" : ", ", cases[i].expression, i);
        // The text in before runs in the same script as the SELECT and has to end with its own
        // semicolon.
        auto result = execute(before + select);
        std::vector<std::string> cells;
        if (!result) {
            ADD_FAILURE() << result.message();
            return cells;
        }
        // Parsing and dumping again settles the spelling of numbers: 3.4028235e38 comes out as
        // 3.4028235e+38.
        const auto rows = nlohmann::json::parse(records::to_json_text(*result)).at("rows");
        if (rows.size() != 1) ADD_FAILURE() << "expected one row: " << rows.dump();
        for (const auto &cell : rows.at(0)) cells.push_back(cell.dump());
        return cells;
    }

    void expect_cells(const std::vector<ValueCase> &cases, const std::string &before = "") {
        const auto cells = cells_of(cases, before);
        // A failed run yields no cells, so this stops the test before the loop indexes past the
        // end.
        ASSERT_EQ(cells.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cells[i], cases[i].cell) << cases[i].expression;
    }
};

// Integers stay JSON numbers up to 9007199254740991 (2^53 - 1) either side of zero; one further,
// 9007199254740992, becomes a text. A numeric with more digits than a double holds is a text too,
// as are NaN and the infinities. The negative limits stand in parentheses because :: binds tighter
// than the minus sign: without them 2147483648 would be cast to int4 first and overflow.
TEST_F(LiveValuesTest, BooleansAndNumbers) {
    expect_cells({
        {"true", "true"},
        {"false", "false"},
        {"32767::int2", "32767"},
        {"(-2147483648)::int4", "-2147483648"},
        {"9007199254740991::int8", "9007199254740991"},
        {"(-9007199254740991)::int8", "-9007199254740991"},
        {"9007199254740992::int8", R"("9007199254740992")"},
        {"(-9223372036854775808)::int8", R"("-9223372036854775808")"},
        {"0.1::float4", "0.1"},
        {"3.4028235e38::float4", "3.4028235e+38"},
        {"1.5::float8", "1.5"},
        {"0.1::float8", "0.1"},
        {"'NaN'::float8", R"("NaN")"},
        {"'Infinity'::float8", R"("Infinity")"},
        {"'-Infinity'::float4", R"("-Infinity")"},
        {"42::numeric", "42"},
        {"0.1::numeric", "0.1"},
        {"(-12.250)::numeric", "-12.25"},
        {"9007199254740993::numeric", R"("9007199254740993")"},
        {"12345678901234567890.123::numeric", R"("12345678901234567890.123")"},
        {"'NaN'::numeric", R"("NaN")"},
        {"'Infinity'::numeric", R"("Infinity")"},
    });
}

// A fraction takes three digits when milliseconds are enough (.5 becomes .500), six when they are
// not, and is left out when zero. Only timestamptz gets the T and the offset, and a five-digit
// year gets a plus sign.
TEST_F(LiveValuesTest, DatesAndTimes) {
    expect_cells({
        {"'2024-01-15'::date", R"("2024-01-15")"},
        {"'10:30:00.5'::time", R"("10:30:00.500")"},
        {"'10:30'::time", R"("10:30:00")"},
        {"'00:00:00.000001'::time", R"("00:00:00.000001")"},
        {"'2024-01-15 10:30:00'::timestamp", R"("2024-01-15 10:30:00")"},
        {"'2024-01-15 10:30:00.123456'::timestamp", R"("2024-01-15 10:30:00.123456")"},
        {"'2024-01-15 10:30:00.25+00'::timestamptz", R"("2024-01-15T10:30:00.250+00:00")"},
        {"'2024-01-15 12:30:00+02'::timestamptz", R"("2024-01-15T10:30:00+00:00")"},
        {"'12345-06-07 08:09:10'::timestamp", R"("+12345-06-07 08:09:10")"},
        // Texts that read as no date or time keep the server's text.
        {"'infinity'::date", R"("infinity")"},
        {"'-infinity'::timestamptz", R"("-infinity")"},
        {"'0044-03-15 BC'::date", R"("0044-03-15 BC")"},
        {"'24:00:00'::time", R"("24:00:00")"},
        {"'10:30:00+05'::timetz", R"("10:30:00+05")"},
    });
}

// Both zones are off UTC by a half hour, so a local time slipping through would show in the
// minutes. The current_setting cell proves the SET took effect in the run that produced the other
// cells.
TEST_F(LiveValuesTest, TimestampsWithTimeZoneAreUtcWhateverTheSessionsZone) {
    expect_cells(
        {
            {"'2024-01-15 12:30:00+02'::timestamptz", R"("2024-01-15T10:30:00+00:00")"},
            {"'2024-07-01 00:00:00.5+00'::timestamptz", R"("2024-07-01T00:00:00.500+00:00")"},
            {"current_setting('TimeZone')", R"("America/St_Johns")"},
        },
        "SET TimeZone = 'America/St_Johns'; ");
    expect_cells({{"'2024-01-15 12:30:00+02'::timestamptz", R"("2024-01-15T10:30:00+00:00")"}},
                 "SET TimeZone = 'Asia/Kolkata'; ");
}

// The json text keeps its spacing and key order while jsonb comes back in the server's normal
// form. Arrays of numbers stay texts as well. The ROW cell is an ordinary literal because its text
// contains the two characters that would end a raw string.
TEST_F(LiveValuesTest, TextLikeTypesKeepTheServersText) {
    prepare("CREATE TYPE mood AS ENUM ('happy', 'sad')");
    expect_cells({
        {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid", R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")"},
        {R"('{"b": [1, 2],  "a": 1}'::jsonb)", R"("{\"a\": 1, \"b\": [1, 2]}")"},
        {R"('{"b" : 1,  "a": 1}'::json)", R"("{\"b\" : 1,  \"a\": 1}")"},
        {"'\\x00ff'::bytea", R"("\\x00ff")"},
        {"''::bytea", R"("\\x")"},
        {"ARRAY['a', 'b c']", R"("{a,\"b c\"}")"},
        {"ARRAY[1, 2]", R"("{1,2}")"},
        {"'1 day 02:00'::interval", R"("1 day 02:00:00")"},
        {"12.5::money", R"("$12.50")"},
        {"'10.0.0.1/8'::inet", R"("10.0.0.1/8")"},
        {"'ab'::char(4)", R"("ab  ")"},
        {"'happy'::mood", R"("happy")"},
        {"ROW(1, 'x')", "\"(1,x)\""},
        {"'Zürich'::text", R"("Zürich")"},
        {"'tab\there'::varchar", R"("tab\there")"},
    });
}

// Each cell must be the bare JSON null, not an empty string or the text "null", whichever type the
// column has.
TEST_F(LiveValuesTest, NullIsNullForEveryType) {
    expect_cells({
        {"NULL::bool", "null"},
        {"NULL::int8", "null"},
        {"NULL::float8", "null"},
        {"NULL::numeric", "null"},
        {"NULL::timestamptz", "null"},
        {"NULL::uuid", "null"},
        {"NULL::json", "null"},
        {"NULL::jsonb", "null"},
        {"NULL::bytea", "null"},
        {"NULL::text", "null"},
        {"NULL", "null"},
    });
}

}  // namespace
}  // namespace morvex::db::pg_common
