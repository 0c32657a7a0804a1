// Cells of the values MariaDB really sends: every column type of a table read back through the
// client's text protocol, with the column definitions the server gives, each written as the answer
// writes it.
#include <sstream>
#include <string>
#include <vector>

#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

// Converts every row of every result set into the answer's cells, one written line per row.
class WrittenRows final : public ResponseReader {
public:
    // Works out the rule of each column once, for reuse by the rows that follow, so it has to run
    // before row(). Rules and names start afresh with a new result set, while lines keeps growing:
    // rows of several sets end up one after another.
    void result_set(std::span<const ResultColumn> columns) override {
        rules_.clear();
        names.clear();
        for (const auto &column : columns) {
            rules_.push_back(cell_rule(column.definition));
            names.push_back(column.name);
        }
    }
    void row(const RowCells &cells) override {
        // As wide as the current rules, so no cell is cut off and no null is added as filling. A
        // fresh object per row keeps the converted row at index 0.
        records::ResultRows rows(rules_.size());
        mysql_row_to_json(rows, rules_, cells);
        std::vector<std::string> written;
        for (const auto &cell : rows[0]) {
            std::ostringstream out;
            // Streaming gives the cell's JSON text, in which a string keeps its quotes: the number
            // 1 comes out as 1, the text as "1".
            out << cell;
            written.push_back(out.str());
        }
        lines.push_back(std::move(written));
    }
    void end_of_result(std::uint64_t) override {}

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> lines;

private:
    // Matched to a row's cells by position, in the column order of the result set.
    std::vector<CellRule> rules_;
};

// One table gets a column per case, named c0, c1 and so on, and a single row holds all the
// literals, so the cell at position i belongs to cases[i].
TEST_F(MysqlServerTest, EveryColumnTypeAsTheServerSendsIt) {
    struct Case {
        const char *type;
        const char *stored;  // a literal of the column's type
        const char *written;
    };
    // Integers beyond 2^53 - 1 are expected in quotes, since a reader that holds JSON numbers as
    // doubles would round them: 9007199254740993 is text, -9007199254740991 a number. The ten bits
    // 1000000001 make 512 + 1 = 513, and a fraction of .120000 is shortened to .120.
    const std::vector<Case> cases = {
        {"TINYINT(1)", "1", "1"},
        {"BOOLEAN", "TRUE", "1"},
        {"SMALLINT", "-32768", "-32768"},
        {"INT UNSIGNED", "4294967295", "4294967295"},
        {"BIGINT", "-9007199254740991", "-9007199254740991"},
        {"BIGINT", "9007199254740993", "\"9007199254740993\""},
        {"BIGINT UNSIGNED", "18446744073709551615", "\"18446744073709551615\""},
        {"DECIMAL(12,2)", "12.50", "12.5"},
        {"DECIMAL(30,0)", "123456789012345678901234567890", "\"123456789012345678901234567890\""},
        {"FLOAT", "1.5", "1.5"},
        {"DOUBLE", "-0.25", "-0.25"},
        {"YEAR", "2024", "2024"},
        {"DATE", "'2024-02-29'", "\"2024-02-29\""},
        {"TIME(3)", "'-838:59:59.000'", "\"-838:59:59.000\""},
        {"TIME", "'12:30:05'", "\"12:30:05\""},
        {"DATETIME(6)", "'2024-03-05 10:20:30.120000'", "\"2024-03-05 10:20:30.120\""},
        {"DATETIME", "'2024-03-05 10:20:30'", "\"2024-03-05 10:20:30\""},
        {"TIMESTAMP NULL", "'2024-03-05 10:20:30'", "\"2024-03-05 10:20:30\""},
        {"BIT(10)", "b'1000000001'", "513"},
        {"BIT(64)", "b'1111111111111111111111111111111111111111111111111111111111111111'", "\"18446744073709551615\""},
        {"CHAR(3)", "'abc'", "\"abc\""},
        {"VARCHAR(20)", "'Zürich \"x\"'", "\"Zürich \\\"x\\\"\""},
        {"TEXT", "'line\\nbreak'", "\"line\\nbreak\""},
        {"VARCHAR(10) COLLATE utf8mb4_bin", "'Bin'", "\"Bin\""},
        {"BINARY(3)", "0x00ff10", "\"0x00ff10\""},
        {"VARBINARY(8)", "'ab'", "\"0x6162\""},
        {"BLOB", "0xdeadbeef", "\"0xdeadbeef\""},
        {"JSON", "'{\"a\": [1, 2.5, \"x\"]}'", "\"{\\\"a\\\": [1, 2.5, \\\"x\\\"]}\""},
        {"ENUM('small','large')", "'large'", "\"large\""},
        {"SET('a','b','c')", "'a,c'", "\"a,c\""},
        {"POINT", "POINT(1, 2)", "\"0x000000000101000000000000000000f03f0000000000000040\""},
        {"INT", "NULL", "null"},
    };
    std::string columns, values;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        columns += (i ? ", " : "") + fmt::format("c{} {}", i, cases[i].type);
        // The std::string is needed because two plain character pointers cannot be added; the line
        // above gets its string from fmt::format.
        values += (i ? ", " : "") + std::string(cases[i].stored);
    }
    prepare("CREATE TABLE t (" + columns + ") CHARACTER SET utf8mb4");
    prepare("INSERT INTO t VALUES (" + values + ")");

    auto connection = open_connection(database_).value();
    WrittenRows reader;
    ASSERT_TRUE(connection.read_response("SELECT * FROM t", reader));
    ASSERT_EQ(reader.lines.size(), 1u);
    // Both size checks must stop the test, because the loop below indexes the first line by case
    // number.
    ASSERT_EQ(reader.lines[0].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reader.lines[0][i], cases[i].written) << cases[i].type << " holding " << cases[i].stored;
}

TEST_F(MysqlServerTest, ComputedValuesKeepTheirTypes) {
    // Expressions have no table column behind them: the server types them itself.
    struct Case {
        const char *expression;
        const char *written;
    };
    // The result types come from the expressions: 1 / 3 is a decimal with four fraction digits,
    // the comparison an integer, and the latin1 byte e9 reaches the client as UTF-8 text, while
    // the binary conversion of c3 stays a byte string and is written in hex.
    const Case cases[] = {
        {"1 + 1", "2"},
        {"CAST(18446744073709551615 AS UNSIGNED)", "\"18446744073709551615\""},
        {"1 / 3", "0.3333"},
        {"CAST('2024-01-02' AS DATE)", "\"2024-01-02\""},
        {"NOW(6) > '2000-01-01'", "1"},
        {"UNHEX('FF00')", "\"0xff00\""},
        {"_latin1 x'e9'", "\"é\""},
        {"CONVERT(x'c3' USING binary)", "\"0xc3\""},
        {"JSON_OBJECT('k', 1)", "\"{\\\"k\\\": 1}\""},
        {"NULL", "null"},
    };
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < std::size(cases); ++i) select += (i ? ", " : "") + std::string(cases[i].expression);
    auto connection = open_connection(database_).value();
    WrittenRows reader;
    // Kept in a variable so that a refused SELECT fails with its error message.
    auto read = connection.read_response(select, reader);
    ASSERT_TRUE(read) << read.error().message;
    // A SELECT without FROM yields exactly one row, and the loop below relies on it being there.
    ASSERT_EQ(reader.lines.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(reader.lines[0][i], cases[i].written) << cases[i].expression;
}

}  // namespace
}  // namespace morvex::db::mysql_common
