// T-SQL literals of JSON values, typed by their column or not, and the statements built from them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mssql/literals.hpp"
#include "records/exact_number.hpp"

namespace morvex::db::mssql {
namespace {

TEST(MssqlLiteral, WritesEachJsonKind) {
    struct Case {
        const char *label;
        Json value;
        const char *expected;
    };
    // Numbers made from a literal keep their digits as sent: the double 0.12345678901234568 has
    // lost the tail of the 25 decimals, yet all of them are written. The largest unsigned value
    // must not wrap to a negative one. In the text with a line break the backslash stands before
    // b, not right before the break, so nothing has to be changed there.
    const Case cases[] = {
        {"null", nullptr, "NULL"},
        {"true", true, "1"},
        {"false", false, "0"},
        {"negative integer", -5, "-5"},
        {"unsigned above the signed range", 18446744073709551615ULL, "18446744073709551615"},
        {"whole float", 1.0, "1.0"},
        {"fraction", 0.5, "0.5"},
        {"integer beyond 64 bits as sent",
         records::number_from_literal(1.2345678901234568e29, "-123456789012345678901234567890"),
         "-123456789012345678901234567890"},
        {"decimal beyond a double as sent",
         records::number_from_literal(0.12345678901234568, "0.1234567890123456789012345"),
         "0.1234567890123456789012345"},
        {"quotes doubled", "O'Brien", "N'O''Brien'"},
        {"line breaks and backslashes unchanged", "a\\b\nc", "N'a\\b\nc'"},
        {"empty text", "", "N''"},
        {"object as compact JSON", Json::parse(R"({"a":1})"), "N'{\"a\":1}'"},
        {"array with a quote inside", Json::parse(R"(["it's"])"), "N'[\"it''s\"]'"},
    };
    for (const auto &each : cases) EXPECT_EQ(mssql_literal(each.value), each.expected) << each.label;
}

TEST(MssqlLiteral, WritesLargeFloatsAsTheAnswersDo) {
    // The answers' own float form; T-SQL reads 1e+21 as the same float.
    EXPECT_EQ(mssql_literal(1e21), "1e+21");
    // The exponent has at least two digits, so e-8 is written e-08. A bare literal keeps its
    // exponent here, unlike a value for a decimal column of an import, where 1e21 is written out
    // in full.
    EXPECT_EQ(mssql_literal(-2.5e-8), "-2.5e-08");
}

// The column type matters for texts. A JSON number or null is written by its own kind whatever the
// type, so 7 for a varchar column stays a bare 7, where an import would write N'7'.
TEST(MssqlLiteralForColumn, LetsTheColumnTypeDecideForTexts) {
    struct Case {
        const char *label;
        std::optional<std::string> type;
        Json value;
        const char *expected;
    };
    // A text goes out unquoted only if all of it is a number: " 42 " is trimmed to 42, while
    // "12,50" stays a quoted text. A size is ignored for decimal(10,2), but varbinary(max) is not
    // taken for a binary type, and its text is quoted. "0x" has zero digits, an even count, and is
    // a valid empty value. For datetime and smalldatetime the blank becomes a T, because SQL
    // Server reads the form with a blank by the session's date settings; datetime2 has no such
    // problem and keeps it.
    const Case cases[] = {
        {"int, spaces trimmed", "int", " 42 ", "42"},
        {"INT, not a number", "INT", "abc", "N'abc'"},
        {"decimal with a size", "decimal(10,2)", "-1.5e3", "-1.5e3"},
        {"money", "money", "12.50", "12.50"},
        {"smallmoney", "SmallMoney", "1", "1"},
        {"money, not a number", "money", "12,50", "N'12,50'"},
        {"bit is no number type", "bit", "1", "N'1'"},
        {"varbinary hex, lower-cased", "varbinary", "0xABcd", "0xabcd"},
        {"varbinary empty hex", "varbinary", "0x", "0x"},
        {"binary hex with blanks", "binary", " 0X0F ", "0x0f"},
        {"image text as its bytes", "image", "abc", "0x616263"},
        {"varbinary text as its bytes", "varbinary", "abc", "0x616263"},
        {"varbinary(max) is compared whole", "varbinary(max)", "abc", "N'abc'"},
        {"datetime with a blank", "datetime", "2024-01-02 03:04:05", "N'2024-01-02T03:04:05'"},
        {"datetime with a fraction", "DateTime", "2024-01-02 03:04:05.123", "N'2024-01-02T03:04:05.123'"},
        {"smalldatetime", "smalldatetime", "2024-01-02 03:04:05", "N'2024-01-02T03:04:05'"},
        {"datetime date only", "datetime", "2024-01-02", "N'2024-01-02'"},
        {"datetime already ISO", "datetime", "2024-01-02T03:04:05", "N'2024-01-02T03:04:05'"},
        {"datetime2 keeps its blank", "datetime2", "2024-01-02 03:04:05", "N'2024-01-02 03:04:05'"},
        {"datetime with a quote", "datetime", "2024-01-02 03:04:05'x", "N'2024-01-02T03:04:05''x'"},
        {"any type with a number", "varchar", 7, "7"},
        {"any type with null", "int", nullptr, "NULL"},
        {"no type", std::nullopt, "x", "N'x'"},
    };
    for (const auto &each : cases) {
        const auto literal = mssql_literal_for_column(each.type, each.value);
        // The result may hold an error instead of a literal, so it is checked before it is
        // dereferenced.
        ASSERT_TRUE(literal) << each.label << ": " << literal.message();
        EXPECT_EQ(*literal, each.expected) << each.label;
    }
}

TEST(MssqlLiteralForColumn, RefusesAHexLiteralWithOddDigits) {
    // The 0x prefix marks the text as hex, so an odd count of digits is an error. It is neither
    // padded nor taken as plain bytes, as "abc" without the prefix is.
    const auto literal = mssql_literal_for_column("varbinary", "0x123");
    ASSERT_FALSE(literal);
    EXPECT_EQ(literal.message(), "Invalid binary value \"0x123\": a hex literal needs an even number of digits");
}

TEST(MssqlAssignments, TypeEachValueByItsColumn) {
    const ColumnTypes types{{"Data", "varbinary"}, {"n", "int"}};
    // The same text gets different literals: "5" is bare for the int column n, but N'5' for a]b,
    // which has no type. Unlike the import, this lookup does not accept a name in another case.
    const db::KeyPairs pairs{{"n", "5"}, {"Data", "0xFF"}, {"a]b", "5"}, {"data", "0xFF"}};
    const auto assignments = mssql_assignments(pairs, types);
    ASSERT_TRUE(assignments) << assignments.message();
    // The type map is read by exact name: "data" is not "Data".
    EXPECT_EQ(*assignments,
              (std::vector<std::string>{"[n] = 5", "[Data] = 0xff", "[a]]b] = N'5'", "[data] = N'0xFF'"}));

    // The literals alone equal the right-hand sides of the assignments and keep the order of the
    // pairs.
    const auto literals = mssql_literals_for_columns(pairs, types);
    ASSERT_TRUE(literals) << literals.message();
    EXPECT_EQ(*literals, (std::vector<std::string>{"5", "0xff", "N'5'", "N'0xFF'"}));
}

TEST(MssqlAssignments, TheFirstFailureIsTheAnswer) {
    const ColumnTypes types{{"a", "varbinary"}, {"b", "binary"}};
    // Both binary values have an odd count of digits. The pairs are taken in order, so the answer
    // names the value of a, and the good x before it does not show.
    const db::KeyPairs pairs{{"x", 1}, {"a", "0xABC"}, {"b", "0x1"}};
    const auto assignments = mssql_assignments(pairs, types);
    ASSERT_FALSE(assignments);
    EXPECT_NE(assignments.message().find("\"0xABC\""), std::string::npos) << assignments.message();
    const auto literals = mssql_literals_for_columns(pairs, types);
    ASSERT_FALSE(literals);
    // Both functions must report the same error for the same pairs.
    EXPECT_EQ(literals.message(), assignments.message());
}

TEST(MssqlInsertStatements, CutsTheRowsIntoChunks) {
    std::vector<std::vector<Json>> rows;
    // The row number is the id, which shows where a chunk starts: the third begins with 200 and
    // ends with 249.
    for (int i = 0; i < 250; ++i) rows.push_back({i, "it's"});
    // The table and the column list arrive as finished SQL and are inserted as they are, so the
    // caller must have quoted them. Further down the bare "t" and "a, b, c" stay bare.
    const auto written = mssql_insert_statements(rows, 100, "[db].[dbo].[t]", "[id], [name]", {});
    ASSERT_TRUE(written) << written.message();
    const auto &statements = *written;
    ASSERT_EQ(statements.size(), 3U);
    // Every tuple ends with its text value.
    const auto tuples = [](const std::string &statement) {
        std::size_t count = 0;
        // The search goes on one character after each hit, until none is left. A tuple holds this
        // literal once, so the hits are the rows of the statement.
        for (auto at = statement.find("N'it''s')"); at != std::string::npos; at = statement.find("N'it''s')", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(tuples(statements[0]), 100U);
    EXPECT_EQ(tuples(statements[1]), 100U);
    EXPECT_EQ(tuples(statements[2]), 50U);
    EXPECT_TRUE(statements[2].starts_with("INSERT INTO [db].[dbo].[t] ([id], [name]) VALUES (200, N'it''s'), (201, "))
        << statements[2];
    EXPECT_TRUE(statements[2].ends_with("(249, N'it''s')")) << statements[2];

    const std::vector<std::vector<Json>> mixed{{nullptr, true, Json::parse("[1]")}};
    EXPECT_EQ(*mssql_insert_statements(mixed, 100, "t", "a, b, c", {}),
              (std::vector<std::string>{"INSERT INTO t (a, b, c) VALUES (NULL, 1, N'[1]')"}));
    // No rows give no statement at all, since an INSERT with an empty VALUES list is not valid
    // T-SQL.
    EXPECT_TRUE(mssql_insert_statements({}, 100, "t", "a", {})->empty());
    // A chunk size of 0 would never use up the rows: each chunk takes one row at least.
    EXPECT_EQ(mssql_insert_statements(mixed, 0, "t", "a, b, c", {})->size(), 1U);
}

TEST(MssqlThrowStatement, CutsTheMessageBeforeDoublingQuotes) {
    EXPECT_EQ(mssql_throw_statement("it's gone"), "THROW 50000, N'it''s gone', 1;");

    // The cut falls exactly between the two letters: the 2000 a's stay and the 500 b's go.
    const auto long_message = std::string(2000, 'a') + std::string(500, 'b');
    EXPECT_EQ(mssql_throw_statement(long_message), "THROW 50000, N'" + std::string(2000, 'a') + "', 1;");

    // The limit counts the quotes before they are doubled, so all 2000 stay and fill 4000
    // characters of the literal. Cutting after the doubling would lose half of them, and could
    // split a pair and end the literal early.
    EXPECT_EQ(mssql_throw_statement(std::string(2000, '\'')), "THROW 50000, N'" + std::string(4000, '\'') + "', 1;");

    // Characters, not bytes: 2001 two-byte letters keep 2000 of them whole.
    std::string letters;
    // Each letter takes two bytes in UTF-8, so the 2000 kept letters are the first 4000 bytes. A
    // cut at 2000 bytes would keep only 1000 letters.
    for (int i = 0; i < 2001; ++i) letters += "é";
    EXPECT_EQ(mssql_throw_statement(letters), "THROW 50000, N'" + letters.substr(0, 4000) + "', 1;");
}

TEST(MssqlRowcountGuard, ThrowsTheNoMatchingRowMessage) {
    // The guard belongs directly after the statement it checks, because the next statement
    // replaces @@ROWCOUNT. In the message a text value stands in double quotes and a number does
    // not; the quote in O'Brien is doubled because the message is itself a string literal.
    EXPECT_EQ(mssql_rowcount_guard("update", {{"id", 5}, {"name", "O'Brien"}}),
              "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot update row (id = 5, name = \"O''Brien\"): no matching row was "
              "found. It may have been changed or deleted concurrently; refresh and try again. No changes were "
              "saved.', 1;");

    // A key this long pushes the message past its limit. The text holds no single quote, so
    // nothing is doubled and the length is the empty frame plus exactly 2000.
    const auto guard = mssql_rowcount_guard("delete", {{"k", std::string(3000, 'x')}});
    EXPECT_EQ(guard.size(), std::string("IF @@ROWCOUNT = 0 THROW 50000, N'', 1;").size() + 2000) << guard;
}

TEST(MssqlColumnDefinition, WritesNameTypeDefaultAndNullability) {
    struct Case {
        const char *label;
        records::ColumnDefinition column;
        const char *expected;
    };
    // The two flags are nullability and primary key, in that order. The type is trimmed, but the
    // default goes between parentheses as written: " GETDATE() " keeps its blanks. A default that
    // is empty or blank counts as none, which avoids an empty DEFAULT ().
    const Case cases[] = {
        {"trimmed type, default, not null",
         {"price", "  decimal(10,2) ", false, false, "0"},
         "[price] decimal(10,2) DEFAULT (0) NOT NULL"},
        {"nullable, no default", {"a]b", "int", true, false, std::nullopt}, "[a]]b] int NULL"},
        {"blank default is none", {"n", "int", true, false, "   "}, "[n] int NULL"},
        {"empty default is none", {"n", "int", false, false, ""}, "[n] int NOT NULL"},
        {"quoted default", {"s", "nvarchar(10)", false, false, "'x'"}, "[s] nvarchar(10) DEFAULT ('x') NOT NULL"},
        {"default kept as written",
         {"d", "datetime", false, false, " GETDATE() "},
         "[d] datetime DEFAULT ( GETDATE() ) NOT NULL"},
        {"primary key flag is not read here", {"id", "int", false, true, std::nullopt}, "[id] int NOT NULL"},
    };
    for (const auto &each : cases) {
        const auto definition = mssql_column_definition(each.column);
        ASSERT_TRUE(definition) << each.label << ": " << definition.message();
        EXPECT_EQ(*definition, each.expected) << each.label;
    }
}

TEST(MssqlColumnDefinition, RefusesMissingTypesAndStatementBreakers) {
    struct Case {
        const char *label;
        records::ColumnDefinition column;
        const char *expected;
    };
    // The type and the default enter the statement as raw SQL and can't be quoted like a name, so
    // texts that could end the statement or open a comment are refused. A single quote is refused
    // in a type only; a default may need it, as 'x' does above. The message shows the column name
    // untrimmed, hence the blanks around c in the first case.
    const Case cases[] = {
        {"blank type", {" c ", "   ", false, false, std::nullopt}, "Data type is required for column  c "},
        {"semicolon in type",
         {"c", "int; DROP TABLE t", false, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"comment in type", {"c", "int --", false, false, std::nullopt}, "Invalid character in data type for column c"},
        {"block comment in type",
         {"c", "int /* x", false, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"comment end in type",
         {"c", "int */", false, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"quote in type",
         {"c", "varchar(10) DEFAULT 'x'", false, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"semicolon in default",
         {"c", "int", false, false, "0; DROP TABLE t"},
         "Invalid character in default value for column c"},
        {"comment in default", {"c", "int", false, false, "0 -- x"}, "Invalid character in default value for column c"},
        {"block comment in default",
         {"c", "int", false, false, "/* x */ 0"},
         "Invalid character in default value for column c"},
    };
    for (const auto &each : cases) {
        const auto definition = mssql_column_definition(each.column);
        // The streamed definition is read only if the assertion fails, which is when the result
        // does hold one.
        ASSERT_FALSE(definition) << each.label << ": " << *definition;
        EXPECT_EQ(definition.message(), each.expected) << each.label;
    }
}

}  // namespace
}  // namespace morvex::db::mssql
