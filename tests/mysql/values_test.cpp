// Cells of MySQL, MariaDB and TiDB values: the column definitions the client hands over (type code,
// flags, display length, collation) with the texts and bytes the servers send, and what each
// becomes in an answer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "db/mysql_common/values.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::mysql_common {
namespace {

constexpr std::uint32_t utf8mb4_collation = 45;
// Compares byte by byte but still marks text, so a column with this collation must not be written
// as hex even when its binary flag is set.
constexpr std::uint32_t utf8mb4_bin_collation = 46;

// Takes the length before the collation, while ColumnDefinition stores the collation first. Cases
// that write the braces themselves have to follow the order of the struct. Without a fourth
// argument the column has the binary collation, so a string type then counts as bytes unless its
// type says otherwise.
ColumnDefinition column(std::uint32_t type, std::uint32_t flags = 0, std::uint64_t length = 11,
                        std::uint32_t collation = binary_collation) {
    return {type, flags, collation, length};
}

// Leaves the flags at 0 and sets a text collation, so valid UTF-8 values are expected back as JSON
// strings and not as hex.
ColumnDefinition text_column(std::uint32_t type, std::uint32_t collation = utf8mb4_collation) {
    return {type, 0, collation, 1020};
}

// The cell as the answer writes it (JSON text), so that a number and its text are told apart.
std::string written_cell(const ColumnDefinition &definition, std::optional<std::string_view> value) {
    records::ResultRows rows(1);
    mysql_value_to_json(rows, definition, value);
    // mysql_value_to_json only adds a cell; the row has to be ended before rows[0] is read.
    rows.end_row();
    std::ostringstream out;
    out << rows[0][0];
    return out.str();
}

// The value is a std::string so that it can carry NUL bytes with an explicit length. It cannot
// express SQL NULL, which is why the NULL checks call written_cell directly with std::nullopt.
struct CellCase {
    const char *label;
    ColumnDefinition definition;
    std::string value;
    std::string written;
};

void expect_cells(const std::vector<CellCase> &cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the label tells which one failed.
    for (const auto &c : cases) EXPECT_EQ(written_cell(c.definition, c.value), c.written) << c.label << ": " << c.value;
}

TEST(MySqlTypeNames, FromTypeCodeFlagsAndLength) {
    struct Case {
        ColumnDefinition definition;
        std::string_view name;
    };
    // A tiny_type of length 1 is BOOLEAN whether or not it is unsigned; other lengths give
    // TINYINT. The binary flag, not the collation, separates BLOB from TEXT here: both cases have
    // the binary collation. It also wins over the enum flag, giving BINARY. Type codes without a
    // name give an empty string.
    const Case cases[] = {
        {column(decimal_type), "DECIMAL"},
        {column(newdecimal_type), "DECIMAL"},
        {column(tiny_type, 0, 1), "BOOLEAN"},
        {column(tiny_type, unsigned_flag, 1), "BOOLEAN"},
        {column(tiny_type, 0, 4), "TINYINT"},
        {column(tiny_type, unsigned_flag, 3), "TINYINT UNSIGNED"},
        {column(short_type, unsigned_flag), "SMALLINT UNSIGNED"},
        {column(long_type), "INT"},
        {column(int24_type, unsigned_flag), "MEDIUMINT UNSIGNED"},
        {column(longlong_type, unsigned_flag), "BIGINT UNSIGNED"},
        {column(null_type), "NULL"},
        {column(year_type), "YEAR"},
        {column(var_string_type, binary_flag), "VARBINARY"},
        {column(varchar_type), "VARCHAR"},
        {column(json_type), "JSON"},
        {column(blob_type, binary_flag), "BLOB"},
        {column(blob_type), "TEXT"},
        {column(long_blob_type), "LONGTEXT"},
        {column(string_type, binary_flag | enum_flag), "BINARY"},
        {column(string_type, enum_flag), "ENUM"},
        {column(string_type), "CHAR"},
        {column(geometry_type), "GEOMETRY"},
        {column(14), ""},
        {column(244), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mysql_type_name(c.definition), c.name) << c.definition.type << " flags " << c.definition.flags;
}

TEST(MySqlCells, IntegersStayExactBeyondTwoToTheFiftyThird) {
    // The limit is 2^53 - 1 = 9007199254740991 on both sides of zero: that value is a number, the
    // next one outward is quoted. 9223372036854775808 is one more than a signed 64-bit integer can
    // hold, so it keeps its text, as do 12a and the empty string, which are not integers at all.
    expect_cells({
        {"TINYINT(1) is BOOLEAN but stays a number", column(tiny_type, 0, 1), "1", "1"},
        {"tinyint negative", column(tiny_type, 0, 4), "-128", "-128"},
        {"bigint largest safe", column(longlong_type, 0, 20), "9007199254740991", "9007199254740991"},
        {"bigint past 2^53-1", column(longlong_type, 0, 20), "9007199254740992", R"("9007199254740992")"},
        {"bigint smallest safe", column(longlong_type, 0, 20), "-9007199254740991", "-9007199254740991"},
        {"bigint below -(2^53-1)", column(longlong_type, 0, 20), "-9007199254740992", R"("-9007199254740992")"},
        {"bigint min", column(longlong_type, 0, 20), "-9223372036854775808", R"("-9223372036854775808")"},
        {"unsigned bigint max", column(longlong_type, unsigned_flag, 20), "18446744073709551615",
         R"("18446744073709551615")"},
        {"unsigned bigint largest safe", column(longlong_type, unsigned_flag, 20), "9007199254740991",
         "9007199254740991"},
        {"int unsigned max", column(long_type, unsigned_flag, 10), "4294967295", "4294967295"},
        {"signed read refuses past int64", column(longlong_type, 0, 20), "9223372036854775808",
         R"("9223372036854775808")"},
        {"not a number keeps its text", column(long_type), "12a", R"("12a")"},
        {"empty keeps its text", column(long_type), "", R"("")"},
    });
}

TEST(MySqlCells, FloatsDecimalsAndYears) {
    // A whole double is written with its fraction, 3 as 3.0, while a year is an integer, so 0000
    // becomes 0. Blanks around a year and one leading plus are accepted; a second sign, a fraction
    // or a value of blanks alone leaves the text exactly as it came, blanks included. 1e400 is too
    // large for a double and stays text too.
    expect_cells({
        {"double", column(double_type, 0, 22), "1.5", "1.5"},
        {"float read as a double from its text", column(float_type, 0, 12), "0.1", "0.1"},
        {"double whole", column(double_type, 0, 22), "3", "3.0"},
        {"double large", column(double_type, 0, 22), "1e300", "1e+300"},
        {"double beyond its range keeps its text", column(double_type, 0, 22), "1e400", R"("1e400")"},
        {"year", column(year_type, unsigned_flag, 4), "2024", "2024"},
        {"year padded", column(year_type, 0, 4), " 2024\t", "2024"},
        {"year with plus", column(year_type, 0, 4), "+2024", "2024"},
        {"year zero", column(year_type, 0, 4), "0000", "0"},
        {"year with two signs", column(year_type, 0, 4), "+-5", R"("+-5")"},
        {"year with a fraction", column(year_type, 0, 4), "20.5", R"("20.5")"},
        {"year blank", column(year_type, 0, 4), " ", R"(" ")"},
    });
    // DECIMAL cells answer what the shared exact-decimal rule answers for the server's text.
    for (const std::string text : {"12.50", "0.00", "-5.5", "99999999999999999999.5", "9007199254740993", "1"}) {
        records::ResultRows rows(1);
        mysql_value_to_json(rows, column(newdecimal_type, 0, 22), text);
        rows.end_row();
        // Compares JSON values instead of written text, with the expectation taken from the shared
        // function, so a change to the decimal rule needs no edit here.
        EXPECT_EQ(records::json_of(rows[0][0]), util::sql::numeric_text_to_json(text)) << text;
    }
}

TEST(MySqlCells, DatesAndTimesInTheFixedForms) {
    // A six-digit fraction ending in three zeros is cut to three digits, .500000 to .500, while
    // .123456 keeps all six. Values that are no calendar date or time of day, such as 0000-00-00,
    // 838:59:59 or 2023-02-29, must come through unchanged and neither fail nor turn into null.
    expect_cells({
        {"datetime", column(datetime_type, 0, 19), "2024-01-15 12:00:00", R"("2024-01-15 12:00:00")"},
        {"datetime(6) half a second", column(datetime_type, 0, 26), "2024-01-15 12:00:00.500000",
         R"("2024-01-15 12:00:00.500")"},
        {"timestamp as datetime", column(timestamp_type, 0, 19), "2024-01-15 12:00:00", R"("2024-01-15 12:00:00")"},
        {"timestamp(6) microseconds", column(timestamp_type, 0, 26), "2024-01-15 12:00:00.123456",
         R"("2024-01-15 12:00:00.123456")"},
        {"date", column(date_type, 0, 10), "2024-02-29", R"("2024-02-29")"},
        {"time", column(time_type, 0, 10), "10:30:00", R"("10:30:00")"},
        {"time(3)", column(time_type, 0, 14), "10:30:00.250", R"("10:30:00.250")"},
        {"zero date keeps the server's text", column(date_type, 0, 10), "0000-00-00", R"("0000-00-00")"},
        {"zero datetime", column(datetime_type, 0, 19), "0000-00-00 00:00:00", R"("0000-00-00 00:00:00")"},
        {"time beyond one day", column(time_type, 0, 10), "838:59:59", R"("838:59:59")"},
        {"negative time", column(time_type, 0, 10), "-01:00:00", R"("-01:00:00")"},
        {"no such day", column(date_type, 0, 10), "2023-02-29", R"("2023-02-29")"},
    });
}

TEST(MySqlCells, BitsAsNumbersAndLongBitsAsBytes) {
    // Bytes are read most significant first: 01 00 is 1 * 256 + 0 = 256, and no bytes at all give
    // 0. Five bits of 1f and six full bytes make 53 set bits, 2^53 - 1, still a number; 64 set
    // bits are quoted. Nine bytes no longer fit 64 bits and are written as hex. Values containing
    // a zero byte pass their length, since a plain literal would end at it.
    expect_cells({
        {"one byte", column(bit_type, unsigned_flag, 8), std::string(1, '\x05'), "5"},
        {"no bytes", column(bit_type, unsigned_flag, 1), "", "0"},
        {"big-endian", column(bit_type, unsigned_flag, 16), std::string("\x01\x00", 2), "256"},
        {"64 bits set", column(bit_type, unsigned_flag, 64), std::string(8, '\xff'), R"("18446744073709551615")"},
        {"53 bits set", column(bit_type, unsigned_flag, 64), std::string("\x00\x1f\xff\xff\xff\xff\xff\xff", 8),
         "9007199254740991"},
        {"nine bytes", column(bit_type, unsigned_flag, 72), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
         R"("0x010203040506070809")"},
    });
}

TEST(MySqlCells, ByteStringsByCollationAndTextByUtf8) {
    // Set on columns that come out as bytes and on others that come out as text, so the flag alone
    // does not decide how a cell is written.
    const std::uint32_t binary_text = binary_flag;
    // For string types the binary collation selects hex, even for readable bytes: abc becomes
    // 0x616263, and an empty blob 0x, distinct from an empty text. Geometry is hex under either
    // collation, and JSON is text despite the binary one. Text that is not valid UTF-8 falls back
    // to hex, because a JSON string cannot hold it.
    expect_cells({
        {"varbinary shows bytes even when UTF-8", column(var_string_type, binary_text, 16), "abc", R"("0x616263")"},
        {"binary(4) with NUL padding", column(string_type, binary_text, 4), std::string("ab\0\0", 4),
         R"("0x61620000")"},
        {"empty blob", column(blob_type, binary_text, 65535), "", R"("0x")"},
        {"long blob", column(long_blob_type, binary_text, 4294967295), "\x01\xff", R"("0x01ff")"},
        {"byte-comparing text collation is text",
         {var_string_type, binary_text, utf8mb4_bin_collation, 64},
         "abc",
         R"("abc")"},
        {"geometry always bytes", {geometry_type, binary_text, binary_collation, 0}, "\x01\x02", R"("0x0102")"},
        {"geometry of any collation", {geometry_type, 0, utf8mb4_collation, 0}, "ab", R"("0x6162")"},
        {"text", text_column(blob_type), "héllo", R"("héllo")"},
        {"text not UTF-8", text_column(blob_type), "\xff", R"("0xff")"},
        {"varchar with quotes", text_column(var_string_type), R"(say "hi")", R"("say \"hi\"")"},
        {"enum", column(string_type, enum_flag, 4, utf8mb4_collation), "red", R"("red")"},
        {"set", text_column(set_type), "a,b", R"("a,b")"},
        // MySQL sends JSON as its own type in the binary collation; MariaDB as a LONGTEXT.
        {"JSON document stays text", column(json_type, binary_text, 4294967295), R"({"a": 1})", R"("{\"a\": 1}")"},
        {"MariaDB JSON is text", text_column(long_blob_type), R"([1, 2])", R"("[1, 2]")"},
        {"JSON not UTF-8", column(json_type, binary_text, 4294967295), "\xfe", R"("0xfe")"},
        {"unnamed type code", column(14, 0, 10), "2024-01-15", R"("2024-01-15")"},
        {"null type", column(null_type, binary_text, 0), "x", R"("x")"},
    });
}

TEST(MySqlCells, NullAndRowsOfTheTableWidth) {
    // NULL is decided before the type matters: neither the JSON nor the blob column turns it into
    // an empty string or 0x.
    EXPECT_EQ(written_cell(column(json_type), std::nullopt), "null");
    EXPECT_EQ(written_cell(column(blob_type, binary_flag), std::nullopt), "null");

    const std::vector<ColumnDefinition> columns = {column(long_type), text_column(var_string_type),
                                                   column(var_string_type, binary_flag, 8)};
    std::vector<CellRule> rules;
    // The rules stand in column order, because mysql_row_to_json pairs them with the cells by
    // position.
    for (const auto &definition : columns) rules.push_back(cell_rule(definition));
    // A null pointer stands for SQL NULL; its length of 0 alone would not tell it from an empty
    // string.
    const char *values[] = {"7", nullptr, "ab"};
    const unsigned long lengths[] = {1, 0, 2};
    const RowCells row{values, lengths};

    // Three cells go into a row five wide, so the last two places are filled with null. The ab of
    // the third column has the binary collation and becomes 0x6162. No end_row() follows, as
    // mysql_row_to_json completes the row itself.
    records::ResultRows wide(5);
    mysql_row_to_json(wide, rules, row);
    EXPECT_EQ(wide, (std::vector<std::vector<nlohmann::json>>{{7, nullptr, "0x6162", nullptr, nullptr}}));

    // With room for two cells the third is dropped, and the row still compares as complete.
    records::ResultRows narrow(2);
    mysql_row_to_json(narrow, rules, row);
    EXPECT_EQ(narrow, (std::vector<std::vector<nlohmann::json>>{{7, nullptr}}));

    // A value with an embedded NUL is read by its length, not cut at the NUL.
    const char with_nul[] = {'a', '\0', 'b'};
    // The same three bytes go through a text column and a binary one. The array has no terminator
    // after the b, so a reader that ignored the length would either stop after the a or run past
    // the end.
    const char *nul_values[] = {"1", with_nul, with_nul};
    const unsigned long nul_lengths[] = {1, 3, 3};
    records::ResultRows cells(3);
    mysql_row_to_json(cells, rules, {nul_values, nul_lengths});
    // The expected string passes its length of 3, as a plain literal would be cut to a single a.
    // In the binary column the NUL shows up as the 00 in 0x610062.
    EXPECT_EQ(cells, (std::vector<std::vector<nlohmann::json>>{{1, std::string("a\0b", 3), "0x610062"}}));
}

}  // namespace
}  // namespace morvex::db::mysql_common
