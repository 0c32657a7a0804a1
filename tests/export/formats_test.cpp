// The export text formats: CSV fields and the formula guard, SQL identifiers and literals of each
// dialect, the value kinds of type names, unique JSON keys and the JSON layout, and the whole texts
// of rows at hand.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "export/cell_text.hpp"
#include "export/export_format.hpp"
#include "export/rows_at_hand.hpp"
#include "export/sql_literals.hpp"

namespace morvex::exporting {
namespace {

using Json = nlohmann::json;
using D = ExportDialect;
using K = ColumnKind;

// One cell holding `value` exactly as the interface sent it.
records::ResultRows cell_of(const Json &value) { return records::ResultRows::from_json({{value}}); }

// The text of one CSV field, without separators or line end. The rows made by cell_of live until
// the end of the append statement, so the cell may be used there but not kept.
std::string csv_of(const Json &value) {
    std::string out;
    append_csv_value(out, cell_of(value)[0][0]);
    return out;
}

// The SQL counterpart of csv_of. The kind is passed by hand here, where an export has it from
// column_kind or, for a query's columns, has none.
std::string sql_of(D dialect, K kind, const Json &value) {
    std::string out;
    append_sql_value_literal(out, dialect, kind, cell_of(value)[0][0]);
    return out;
}

TEST(CsvValues, GuardQuoteAndKinds) {
    // Text starting with =, +, -, @, a tab or a carriage return gets an apostrophe in front unless
    // it is a plain number: "-12.5" stays, "-12a" becomes "'-12a". The guard goes inside the
    // quotes, as in "=x,y". A leading space or line feed needs no guard. Null is an empty field
    // and empty text a quoted one, which keeps the two apart. Arrays and objects go in as compact
    // JSON, quoted like any text. The last number is too large for a signed 64-bit integer and
    // must keep every digit.
    const struct {
        Json value;
        std::string expected;
    } cases[] = {
        {"", R"("")"},
        {nullptr, ""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-12a", "'-12a"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {" -1", " -1"},
        {"=x,y", R"("'=x,y")"},
        {"\nx", "\"\nx\""},
        {"\rx", "\"'\rx\""},
        {"a\"b", R"("a""b")"},
        {true, "true"},
        {42, "42"},
        {2.5, "2.5"},
        {-7, "-7"},
        {Json::array({1, 2}), R"("[1,2]")"},
        {Json{{"a", 1}}, R"("{""a"":1}")"},
        {18446744073709551615ull, "18446744073709551615"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(csv_of(c.value), c.expected);
    }
}

TEST(SqlLiterals, ValuesByDialectAndKind) {
    // Text loses its quotes only if the column's kind allows it and the whole text fits: in a
    // numeric column "12.50" goes bare and keeps its final zero, while " 12.50" and "1,5" stay
    // quoted. Binary text may come as 0x, X'' or \x and is rewritten in the dialect's form, but
    // "0xabc" with its odd digit, "0xzz" and the unclosed "X'" fall back to quoted text. The
    // leading plus of a large year is dropped only for PostgreSQL date columns. In the first case
    // the bytes of a\b'c are 61 5c 62 27 63.
    const struct {
        D dialect;
        K kind;
        Json value;
        std::string expected;
    } cases[] = {
        // A backslash reads differently with NO_BACKSLASH_ESCAPES: the text goes as its bytes.
        {D::MySql, K::Text, "a\\b'c", "CAST(X'615c622763' AS CHAR)"},
        {D::MySql, K::Text, "O'Neil", "'O''Neil'"},
        {D::SqlServer, K::Text, "O'Neil", "N'O''Neil'"},
        {D::Postgres, K::Text, "a\\b", R"(E'a\\b')"},
        {D::Sqlite, K::Text, "a\\b", R"('a\b')"},
        {D::Cassandra, K::Text, "a\\b", R"('a\b')"},
        {D::Generic, K::Text, "line\nbreak", "'line\nbreak'"},
        {D::Generic, K::Text, nullptr, "NULL"},
        {D::MySql, K::Text, true, "true"},
        {D::SqlServer, K::Text, false, "false"},
        {D::Generic, K::Text, 3.25, "3.25"},
        {D::Generic, K::Text, -5, "-5"},
        // PostgreSQL reads an unquoted -0 as the numeric zero, which has no sign.
        {D::Postgres, K::Numeric, -0.0, "'-0'"},
        {D::Postgres, K::Text, -0.0, "'-0'"},
        {D::Postgres, K::Numeric, 0.0, "0.0"},
        {D::Generic, K::Text, -0.0, "-0.0"},
        {D::Generic, K::Text, "12", "'12'"},
        {D::Postgres, K::Numeric, "12.50", "12.50"},
        {D::Postgres, K::Numeric, " 12.50", "' 12.50'"},
        {D::Postgres, K::Numeric, "1,5", "'1,5'"},
        {D::Postgres, K::Binary, "\\xDEad", "E'\\\\xDEad'::bytea"},
        {D::SqlServer, K::Binary, "0xab01", "0xab01"},
        {D::Cassandra, K::Binary, "X'ab01'", "0xab01"},
        {D::MySql, K::Binary, "0xab01", "X'ab01'"},
        {D::Generic, K::Binary, "0x", "X''"},
        {D::Postgres, K::DateTime, "+10000-01-01", "'10000-01-01'"},
        {D::Postgres, K::DateTime, "+294276-12-31T23:59:59+00:00", "'294276-12-31T23:59:59+00:00'"},
        {D::Postgres, K::DateTime, "0044-03-15 BC", "'0044-03-15 BC'"},
        {D::Postgres, K::Text, "+10000-01-01", "'+10000-01-01'"},
        {D::Generic, K::DateTime, "+10000-01-01", "'+10000-01-01'"},
        {D::Postgres, K::Binary, "0xabc", "'0xabc'"},
        {D::Postgres, K::Binary, "0xzz", "'0xzz'"},
        {D::MySql, K::Binary, "X'", "'X'''"},
        {D::MySql, K::Binary, "x''", "X''"},
        {D::Sqlite, K::Text, "0xab", "'0xab'"},
        {D::MySql, K::Text, Json::array({1, "it's"}), R"('[1,"it''s"]')"},
        {D::SqlServer, K::Text, Json{{"k", "v"}}, R"(N'{"k":"v"}')"},
    };
    for (const auto &c : cases) {
        // The dialect is an enum class, which does not print by itself, so the trace shows its
        // number.
        SCOPED_TRACE(c.value.dump() + " in dialect " + std::to_string(static_cast<int>(c.dialect)));
        EXPECT_EQ(sql_of(c.dialect, c.kind, c.value), c.expected);
    }
}

// The sqlite3 and mysql clients drop a carriage return before a line feed and stop a line at a NUL,
// so those two leave the literal in a form each dialect's server builds back into the same text (on
// the MySQL family, the text's bytes, which no backslash reading changes).
TEST(SqlLiterals, CarriageReturnsAndNulsAreWrittenSoTheClientsKeepThem) {
    using namespace std::string_literals;
    // Texts with a NUL carry the s suffix, since a plain literal would end at the first NUL.
    // SQLite's text is cut at each run of these characters, a run becomes one char() call, and the
    // pieces are joined in nested halves: "a\rb\0" gives four pieces, paired two and two. SQL
    // Server gets one CHAR() per character, and its leading cast to nvarchar(max) keeps the whole
    // sum from being limited to the length of a short string type. PostgreSQL needs only the \r
    // escape. Generic and Cassandra pass the text through.
    const struct {
        D dialect;
        std::string text;
        std::string expected;
    } cases[] = {
        {D::MySql, "a\r\nb\0c\\"s, "CAST(X'610d0a6200635c' AS CHAR)"},
        {D::MySql, "plain\nline", "'plain\nline'"},
        {D::Sqlite, "it's\r\nnext", "('it''s' || (char(13) || '\nnext'))"},
        {D::Sqlite, "\r\0\r"s, "char(13, 0, 13)"},
        {D::Sqlite, "a\rb\0"s, "(('a' || char(13)) || ('b' || char(0)))"},
        {D::Sqlite, "plain\nline", "'plain\nline'"},
        {D::SqlServer, "\r\nO'Neil\0\0"s, "CAST(N'' AS nvarchar(max)) + CHAR(13) + N'\nO''Neil' + CHAR(0) + CHAR(0)"},
        {D::SqlServer, "a\rb", "CAST(N'a' AS nvarchar(max)) + CHAR(13) + N'b'"},
        {D::Postgres, "a\r\nb\\'", "E'a\\r\nb\\\\'''"},
        {D::Postgres, "a\\b\n", "E'a\\\\b\n'"},
        {D::Generic, "a\r\nb", "'a\r\nb'"},
        {D::Cassandra, "a\r\nb\0"s, "'a\r\nb\0'"s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " in dialect " + std::to_string(static_cast<int>(c.dialect)));
        EXPECT_EQ(sql_of(c.dialect, K::Text, c.text), c.expected);
    }
}

// A SQLite cell whose text stands for a blob, an infinity or a long integer is written as that
// value, and a text is always quoted, whatever the column's kind: each reads back in its storage class.
TEST(SqlLiterals, SqliteWritesEachValueInItsOwnStorageClass) {
    using Source = records::Cell::TextSource;
    // One column, so every end_row closes a row with a single cell, and the order of the appends
    // is the order of `expected` and of the indexes used further down.
    records::ResultRows rows(1);
    // Marks the text as standing for bytes. That mark, and not the spelling, separates this cell
    // from the ordinary text X'0102' appended later. The space is reserved first and filled before
    // the row ends.
    const auto append_bytes = [&rows](std::string_view literal) {
        literal.copy(rows.append_text_in_place(literal.size(), Source::bytes), literal.size());
        rows.end_row();
    };
    append_bytes("X'0102'");
    append_bytes("X''");
    // SQLite has no word for infinity. A literal such as 9e999 is too large for a double and is
    // read as infinity, so that is what the two infinite cells become.
    rows.append_real(std::numeric_limits<double>::infinity());
    rows.end_row();
    rows.append_real(-std::numeric_limits<double>::infinity());
    rows.end_row();
    rows.append_integer(std::numeric_limits<std::int64_t>::min());
    rows.end_row();
    // Ordinary texts that look like the special values above. They must stay quoted even in a
    // numeric or binary column, or they would come back as a blob, a real or an integer.
    for (const char *text : {"X'0102'", "Infinity", "9007199254740993"}) {
        rows.append_text(text);
        rows.end_row();
    }
    const std::string expected[] = {
        "X'0102'", "X''", "9e999", "-9e999", "-9223372036854775808", "'X''0102'''", "'Infinity'", "'9007199254740993'"};
    // Stops the test before the loop if a row was added without its expected literal, since both
    // are read by the same index.
    ASSERT_EQ(rows.size(), std::size(expected));
    // The expected literal is the same for all three kinds: for SQLite the cell alone decides.
    for (const K kind : {K::Text, K::Numeric, K::Binary}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i] + " of kind " + std::to_string(static_cast<int>(kind)));
            std::string out;
            append_sql_value_literal(out, D::Sqlite, kind, rows[i][0]);
            EXPECT_EQ(out, expected[i]);
        }
    }
    // Bytes are the dialect's byte literal in every dialect and column kind (a query's columns have
    // none); the other cells go by their column's kind there.
    const struct {
        // Both are written as text columns. Row 0 holds the bytes, which still become a byte
        // literal, and row 2 the infinity, which these dialects get as the quoted word.
        D dialect;
        std::string bytes;
        std::string infinity;
    } others[] = {{D::MySql, "X'0102'", "'Infinity'"}, {D::Postgres, "E'\\\\x0102'::bytea", "'Infinity'"}};
    for (const auto &other : others) {
        std::string bytes, infinity;
        append_sql_value_literal(bytes, other.dialect, K::Text, rows[0][0]);
        append_sql_value_literal(infinity, other.dialect, K::Text, rows[2][0]);
        EXPECT_EQ(bytes, other.bytes);
        EXPECT_EQ(infinity, other.infinity);
    }
}

// The engine reads each literal back as the very text, five thousand Windows lines included (a
// plain chain of || would pass its limit of 1000 levels of expression).
TEST(SqlLiterals, SqliteReadsItsLiteralsBackAsTheSameText) {
    using namespace std::string_literals;
    // Every carriage return is a piece of its own, so 5000 lines give 5000 of them and 5001
    // stretches of text around them. Joined in halves, these 10001 pieces nest about 14 levels
    // deep.
    std::string many_lines;
    for (int line = 0; line < 5000; ++line) many_lines += "line " + std::to_string(line) + "\r\n";
    const std::string texts[] = {"\r\n"s, "a\0b\r"s, "\0"s, "it's\r\n\r\n\0end"s, many_lines};
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const auto &text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        // The statement is handed over as a C string read up to its first NUL. It arrives whole
        // only because the literal spells NULs as char(0); a raw one would cut the SELECT short.
        const std::string select = "SELECT " + sql_of(D::Sqlite, K::Text, text);
        sqlite3_stmt *statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_type(statement, 0), SQLITE_TEXT);
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        // The length has to come from sqlite3_column_bytes, as several texts contain NULs. The
        // pointer belongs to the statement, so the bytes are copied into a string before
        // sqlite3_finalize.
        EXPECT_EQ(std::string(bytes, sqlite3_column_bytes(statement, 0)), text);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

TEST(SqlLiterals, IdentifiersAndTableNames) {
    // Only the character that would close the identifier is doubled: the double quote, the
    // backtick or, for SQL Server, the right bracket.
    EXPECT_EQ(quote_export_ident(D::Postgres, "a\"b"), R"("a""b")");
    EXPECT_EQ(quote_export_ident(D::SqlServer, "a]b"), "[a]]b]");
    EXPECT_EQ(quote_export_ident(D::MySql, "a`b"), "`a``b`");
    EXPECT_EQ(quote_export_ident(D::Generic, "query_result"), R"("query_result")");
    EXPECT_EQ(qualified_table_name(D::Postgres, std::string("s"), "t"), R"("s"."t")");
    // An empty schema counts as no schema, so no empty quoted name with a dot appears in front of
    // the table.
    EXPECT_EQ(qualified_table_name(D::Postgres, std::string(""), "t"), R"("t")");
    EXPECT_EQ(qualified_table_name(D::MySql, std::nullopt, "t"), "`t`");
}

TEST(ColumnKinds, TypeNames) {
    // The name is matched whole, after trimming, folding case and ignoring a length in
    // parentheses. So "interval" and "point" are not numeric for containing "int", and "dateline"
    // is no date. Array types such as "bytea[]" and "date[]" are text, because their cells hold a
    // list and not one value. A timestamp keeps its kind with a precision or a time zone clause,
    // but "time" alone is text.
    const struct {
        std::string type;
        K kind;
    } cases[] = {
        {"interval", K::Text},
        {"point", K::Text},
        {"tinyint(1)", K::Numeric},
        {"double precision", K::Numeric},
        {"varint", K::Numeric},
        {"dec", K::Numeric},
        {"DEC(10,2)", K::Numeric},
        {"VARBINARY(MAX)", K::Binary},
        {" bytea ", K::Binary},
        {"bytea[]", K::Text},
        {"binary(16)", K::Binary},
        {"text", K::Text},
        {"NUMERIC(12,2)", K::Numeric},
        {"bigserial", K::Numeric},
        {"decimal", K::Numeric},
        {"BLOB", K::Binary},
        {"varchar", K::Text},
        {"timestamp", K::DateTime},
        {"date", K::DateTime},
        {"DATETIME(6)", K::DateTime},
        {"timestamp with time zone", K::DateTime},
        {"timestamp(3) without time zone", K::DateTime},
        {"date[]", K::Text},
        {"time", K::Text},
        {"dateline", K::Text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // One dialect serves for every name, including those other servers use, such as varint or
        // VARBINARY(MAX): apart from the MySQL names tested below, the cases need no dialect of
        // their own.
        EXPECT_EQ(column_kind(D::Postgres, c.type), c.kind);
    }
}

// BIT and spatial cells of the MySQL family read back only as a number and as a byte literal; other
// servers' types of the same names keep their own kinds.
TEST(ColumnKinds, MySqlBitAndSpatialTypes) {
    // The names go through the same trimming, case folding and whole-word match as the others: "
    // linestring " and "BIT(64)" are found, "bits" is not. "int" and "varbinary" show that the
    // common names still work for MySQL, and the last rows that the extra names are text
    // elsewhere.
    const struct {
        D dialect;
        std::string type;
        K kind;
    } cases[] = {
        {D::MySql, "bit", K::Numeric},         {D::MySql, "BIT(64)", K::Numeric},
        {D::MySql, "geometry", K::Binary},     {D::MySql, "point", K::Binary},
        {D::MySql, "MultiPolygon", K::Binary}, {D::MySql, "geomcollection", K::Binary},
        {D::MySql, " linestring ", K::Binary}, {D::MySql, "geometrycollection", K::Binary},
        {D::MySql, "int", K::Numeric},         {D::MySql, "varbinary", K::Binary},
        {D::MySql, "bits", K::Text},           {D::Postgres, "bit", K::Text},
        {D::Postgres, "point", K::Text},       {D::Sqlite, "geometry", K::Text},
        {D::SqlServer, "bit", K::Text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(column_kind(c.dialect, c.type), c.kind);
    }
}

TEST(ExportFormats, NamesAreExactAndLowerCase) {
    // Nothing is trimmed or folded here, unlike type names, and the message repeats the name
    // exactly as it was given.
    for (const char *refused : {"CSV", "Json", " csv", "csv ", "xls", ""}) {
        auto parsed = parse_export_format(refused, std::nullopt, D::Generic, "t");
        ASSERT_FALSE(parsed.ok()) << refused;
        EXPECT_EQ(parsed.message(), std::string("Unsupported format: ") + refused);
    }
    auto sql = parse_export_format("sql", std::string("s"), D::MySql, "t");
    ASSERT_TRUE(sql.ok());
    // std::get throws if the variant holds another format, so this line checks the chosen type
    // along with the dialect.
    EXPECT_EQ(std::get<SqlFormat>(*sql).dialect, D::MySql);
    // The last argument of parse_export_format names the table for sql and the sheet for xlsx.
    EXPECT_EQ(std::get<XlsxFormat>(*parse_export_format("xlsx", std::nullopt, D::Generic, "sheet")).sheet_name,
              "sheet");
}

TEST(JsonKeys, RepeatedNamesGetFreeSuffixes) {
    // A suffix must also avoid names that come later: the second "id" cannot become "id_2", since
    // the third column already has that name, so it takes "id_3" and the real "id_2" stays as it
    // is.
    EXPECT_EQ(unique_json_keys({"id", "id", "id_2"}), (std::vector<std::string>{R"("id")", R"("id_3")", R"("id_2")"}));
    EXPECT_EQ(unique_json_keys({"a", "a", "a"}), (std::vector<std::string>{R"("a")", R"("a_2")", R"("a_3")"}));
    // The keys come back already quoted and escaped, ready to be written before the colon without
    // further work.
    EXPECT_EQ(unique_json_keys({"q\"\n"}), (std::vector<std::string>{R"("q\"\n")"}));
}

TEST(RowsAtHand, WholeTexts) {
    const std::vector<std::string> columns{"id", "id", "note"};
    // The rows are uneven on purpose. A row shorter than the columns is not filled up: CSV ends
    // the line early and JSON leaves the keys out, while a null that is present gives an empty
    // field or a written null. The nested object's keys come out as a, b because nlohmann::json
    // keeps them sorted.
    const JsonRows rows{{1, 2, "x"}, {3}, {}, {4, Json::object({{"b", 1}, {"a", Json::array({1, 2})}}), nullptr}};
    // The CSV header repeats "id" as it is; only JSON, where keys must differ, renames the second
    // one to "id_2". The nested value is compact in CSV and indented in JSON.
    EXPECT_EQ(rows_to_csv(columns, rows), "id,id,note\n1,2,x\n3\n\n4,\"{\"\"a\"\":[1,2],\"\"b\"\":1}\",\n");
    EXPECT_EQ(rows_to_json(columns, rows),
              "[\n"
              "  {\n    \"id\": 1,\n    \"id_2\": 2,\n    \"note\": \"x\"\n  },\n"
              "  {\n    \"id\": 3\n  },\n"
              "  {},\n"
              "  {\n    \"id\": 4,\n    \"id_2\": {\n      \"a\": [\n        1,\n        2\n      ],\n"
              "      \"b\": 1\n    },\n    \"note\": null\n  }\n"
              "]");
    // Only what JSON requires is escaped; other characters stay UTF-8.
    EXPECT_EQ(rows_to_json({"Zürich"}, {{"東京\u0001\\\"/"}}),
              "[\n  {\n    \"Zürich\": \"東京\\u0001\\\\\\\"/\"\n  }\n]");
    // Each row is a statement of its own that repeats the column list, so a row can be run without
    // the others.
    EXPECT_EQ(rows_to_sql(D::Generic, std::nullopt, "query_result", {"a", "b"}, {{1, "it's"}, {}}),
              "INSERT INTO \"query_result\" (\"a\", \"b\") VALUES (1, 'it''s');\n"
              "INSERT INTO \"query_result\" (\"a\", \"b\") VALUES ();\n");
}

TEST(RowsAtHand, NoRowsAndNoColumns) {
    // With no rows the CSV still tells its columns, while the JSON array is empty and the generic
    // SQL has no text at all.
    EXPECT_EQ(rows_to_csv({"a", "b"}, {}), "a,b\n");
    EXPECT_EQ(rows_to_json({"a", "b"}, {}), "[]");
    EXPECT_EQ(rows_to_sql(D::Generic, std::nullopt, "t", {"a"}, {}), "");
    // One line end closes the empty header and the other the single empty row.
    EXPECT_EQ(rows_to_csv({}, {{}}), "\n\n");
    EXPECT_EQ(rows_to_sql(D::Postgres, std::string("s"), "t", {}, {{}}),
              "SET client_encoding = 'UTF8';\nINSERT INTO \"s\".\"t\" () VALUES ();\n");
}

}  // namespace
}  // namespace morvex::exporting
