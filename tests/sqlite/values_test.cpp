// Cells read back from a real engine, and literals written into it and read back again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "db/sqlite/values.hpp"
#include "records/exact_number.hpp"
#include "records/json_write.hpp"
#include "util/hex.hpp"
#include "util/json_numbers.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

// Checks the conversion between SQLite values and JSON in both directions. For reading, SQL runs
// on an in-memory database, RowReader copies the current row of a stepped statement into
// ResultRows, and the JSON made from it is compared with fixed values or with cells that
// reference_cell builds straight from the engine's calls. For writing, JSON values become SQL
// literals that are compared as text, and one test runs such literals and reads them back. The
// deleter types let unique_ptr release engine handles even when an ASSERT returns early.
struct DatabaseCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
// Deleter for prepared statements. A statement is held in a local and the database in a fixture
// member, so the statement is finalized before the database closes.
struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

// Each test gets its own in-memory database, which vanishes when db_ closes, so tables and rowids
// start afresh.
class SqliteValues : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        // The declared types matter: SQLite has no boolean storage class, so the declaration is
        // what tells a boolean 1 from the number 1. The two flag columns spell it in two ways and
        // two letter cases.
        exec("CREATE TABLE t (flag BOOLEAN, small_flag bool, n INTEGER, d DATE, r REAL, b BLOB, s TEXT)");
    }

    void exec(const std::string &sql) {
        char *error = nullptr;
        // A failed ASSERT returns from this helper but not from the test that called it, which
        // goes on with the failure recorded.
        ASSERT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    // The cells of the first row of `sql`.
    std::vector<Json> first_row(const std::string &sql, int width = -1) {
        sqlite3_stmt *raw = nullptr;
        // EXPECT is used because ASSERT needs a function that returns void. The query must yield
        // at least one row, or the step below is reported as a failure.
        EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr), SQLITE_OK) << sql;
        std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
        EXPECT_EQ(sqlite3_step(raw), SQLITE_ROW) << sql;
        // A negative width means the statement's own column count. An explicit one sizes the row
        // independently of the statement, which the padding test relies on.
        records::ResultRows rows(static_cast<std::size_t>(width < 0 ? sqlite3_column_count(raw) : width));
        RowReader(raw).read(raw, rows);
        return records::json_of(rows[0]);
    }

    Json cell(const std::string &sql) { return first_row(sql).at(0); }

    std::unique_ptr<sqlite3, DatabaseCloser> db_;
};

TEST_F(SqliteValues, CellsFollowTheStorageClass) {
    // The three rows get rowids 1 to 3, by which the cases pick them.
    exec("INSERT INTO t VALUES (0, 1, 2, '2024-01-31', 1.5, x'00ff', 'héllo')");
    // 9007199254740992 is 2^53, one past the safe range, and 1e999 is too large for a double and
    // becomes infinity. In x'c328' the c3 announces a two-byte character but 28 is no continuation
    // byte, so the text is not UTF-8. 'true' stays text, since numeric affinity converts just text
    // that looks like a number.
    exec("INSERT INTO t VALUES (2, 'true', 9007199254740992, 20240131, 1e999, x'', CAST(x'c328' AS TEXT))");
    exec("INSERT INTO t VALUES (1, 1.5, -9007199254740992, NULL, -1e999, NULL, NULL)");

    struct Case {
        const char *label;
        const char *sql;
        Json expected;
    };
    // A boolean needs both the declared type and a stored 0 or 1: 2, 'true' and 1.5 keep their own
    // form, and SELECT 1 has no declared type. Integers outside ±(2^53-1) become text, because a
    // reader that holds numbers as doubles could confuse them with their neighbours.
    const Case cases[] = {
        {"boolean column 0", "SELECT flag FROM t WHERE rowid = 1", false},
        {"bool column 1", "SELECT small_flag FROM t WHERE rowid = 1", true},
        {"boolean column 2 stays a number", "SELECT flag FROM t WHERE rowid = 2", 2},
        {"boolean column 1", "SELECT flag FROM t WHERE rowid = 3", true},
        {"boolean column holding text", "SELECT small_flag FROM t WHERE rowid = 2", "true"},
        {"boolean column holding a real", "SELECT small_flag FROM t WHERE rowid = 3", 1.5},
        {"expression 1 is a number", "SELECT 1", 1},
        {"integer column 1 is a number", "SELECT n - 1 FROM t WHERE rowid = 1", 1},
        {"largest safe integer", "SELECT 9007199254740991", 9007199254740991},
        {"smallest safe integer", "SELECT -9007199254740991", -9007199254740991},
        {"beyond 2^53-1 becomes text", "SELECT n FROM t WHERE rowid = 2", "9007199254740992"},
        {"below -(2^53-1) becomes text", "SELECT n FROM t WHERE rowid = 3", "-9007199254740992"},
        {"date stored as text", "SELECT d FROM t WHERE rowid = 1", "2024-01-31"},
        {"date stored as integer", "SELECT d FROM t WHERE rowid = 2", 20240131},
        {"real", "SELECT r FROM t WHERE rowid = 1", 1.5},
        {"positive infinity", "SELECT r FROM t WHERE rowid = 2", "Infinity"},
        {"negative infinity", "SELECT r FROM t WHERE rowid = 3", "-Infinity"},
        {"blob", "SELECT b FROM t WHERE rowid = 1", "X'00ff'"},
        {"empty blob", "SELECT b FROM t WHERE rowid = 2", "X''"},
        {"text", "SELECT s FROM t WHERE rowid = 1", "héllo"},
        {"text that is not UTF-8", "SELECT s FROM t WHERE rowid = 2", "X'c328'"},
        {"null", "SELECT s FROM t WHERE rowid = 3", nullptr},
    };
    // The JSON library treats a boolean and a number as unequal, so false cannot pass for 0 here.
    for (const auto &c : cases) EXPECT_EQ(cell(c.sql), c.expected) << c.label;
}

// Strict UTF-8 as the driver checked it before: no overlong forms, no surrogates, nothing above U+10FFFF.
bool reference_valid_utf8(std::string_view text) {
    // At the top of each round i stands on the first byte of a character, and it moves on by the
    // whole character once that is checked.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // The lead byte gives the length and the top bits of the code point. For é, bytes C3
            // A9, C3 & 1F is 3, and the loop below adds six bits: (3 << 6) | 29 is E9 in hex.
            length = 2, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07;
        } else {
            // A continuation byte in lead position, or a byte from F8 up, cannot start a
            // character.
            return false;
        }
        // Must come before the loop that reads ahead; a character cut off by the end of the text
        // is invalid.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
        // 2F, below the 80 for two bytes, and is refused as overlong. ED A0 80 decodes to D800, a
        // surrogate.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The cell as the driver built it before its rows were ResultRows: kept here to show that the
// answer bytes are the same, value for value.
Json reference_cell(sqlite3_stmt *row, int index) {
    // Serves blobs and also text that fails the UTF-8 check. The size is passed along, so zero
    // bytes inside do not end the value.
    const auto blob = [](const void *bytes, int size) {
        return "X'" + util::hex_encode({static_cast<const std::uint8_t *>(bytes), static_cast<std::size_t>(size)}) +
               "'";
    };
    // The type is asked first, because SQLite leaves it undefined once an accessor has converted
    // the value. Each branch then uses the accessor of its own storage class.
    switch (sqlite3_column_type(row, index)) {
    case SQLITE_INTEGER: {
        const std::int64_t value = sqlite3_column_int64(row, index);
        const char *declared = sqlite3_column_decltype(row, index);
        // An expression has no declared type and gives null here, so flag + 0 stays a number even
        // when it is 0 or 1. Upper-casing makes a column declared bool match too.
        const std::string type = declared == nullptr ? "" : util::sql::ascii_upper(declared);
        if ((type == "BOOLEAN" || type == "BOOL") && (value == 0 || value == 1)) return value == 1;
        if (value >= -9007199254740991 && value <= 9007199254740991) return value;
        return std::to_string(value);
    }
    case SQLITE_FLOAT: return util::f64_to_json(sqlite3_column_double(row, index));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, index));
        // The byte count keeps what follows an embedded NUL, which a C string would cut off. It is
        // asked after the text, so that it counts the UTF-8 form just fetched.
        const std::string value(text, static_cast<std::size_t>(sqlite3_column_bytes(row, index)));
        if (reference_valid_utf8(value)) return value;
        return blob(value.data(), static_cast<int>(value.size()));
    }
    case SQLITE_BLOB: return blob(sqlite3_column_blob(row, index), sqlite3_column_bytes(row, index));
    default: return nullptr;
    }
}

TEST_F(SqliteValues, AnswerBytesAreThoseOfTheJsonCellsBeforeThem) {
    exec("CREATE TABLE v (flag BOOLEAN, n INTEGER, r REAL, s TEXT, b BLOB)");
    // The rows hold edge values: both ends of the safe and of the 64-bit integer range,
    // infinities, broken UTF-8 and control characters that JSON must escape. The 1.0 in the
    // BOOLEAN column is stored as the integer 1 through numeric affinity, so it reads as true.
    exec("INSERT INTO v VALUES (0, 9007199254740991, -0.0, '', x''),"
         "(1, -9007199254740991, 1e21, 'Zoë 名前 😀', x'00ff'),"
         "(2, 9007199254740992, 5e-324, '\"\\/' || char(8, 9, 10, 12, 13, 0, 1, 31, 127), zeroblob(3)),"
         "('true', -9007199254740992, 1e999, CAST(x'c328' AS TEXT), NULL),"
         "(1.0, 9223372036854775807, -1e999, CAST(x'61ff62' AS TEXT), x'0123456789abcdef'),"
         "(NULL, -9223372036854775808, 0.1, 'plain', NULL)");
    // Adds three expressions without a declared type to the five columns, so each row has eight
    // cells.
    const std::string query = "SELECT *, flag + 0, 1, 'x' || s FROM v";
    sqlite3_stmt *raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_.get(), query.c_str(), -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
    std::vector<std::vector<Json>> before;
    records::ResultRows rows(static_cast<std::size_t>(sqlite3_column_count(raw)));
    std::optional<RowReader> reader;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        auto &row = before.emplace_back();
        // Both conversions read the same stepped row, and must do so before the next step, which
        // invalidates the engine's text and blob pointers.
        for (int i = 0; i < sqlite3_column_count(raw); ++i) row.push_back(reference_cell(raw, i));
        // One reader serves all rows here, unlike in first_row, so it must cope with a column
        // whose storage class changes from row to row.
        if (!reader) reader.emplace(raw);
        reader->read(raw, rows);
    }
    // The loop also ends on an engine error; without this count, two equally short results would
    // pass.
    ASSERT_EQ(before.size(), 6u);
    // Compared as text, since 1 and 1.0 are equal as JSON values but are written differently.
    EXPECT_EQ(records::to_json_text(rows), records::to_json_text(before));
}

TEST_F(SqliteValues, RowsArePaddedOrCutToTheWidth) {
    // The width belongs to ResultRows, not to the statement: two cells at width 3 leave a null at
    // the end, and at width 1 the second cell is dropped.
    EXPECT_EQ(first_row("SELECT 1, 2", 3), (std::vector<Json>{1, 2, nullptr}));
    EXPECT_EQ(first_row("SELECT 1, 2", 1), (std::vector<Json>{1}));
}

TEST(SqliteLiterals, PlainLiterals) {
    struct Case {
        const char *label;
        Json value;
        std::string expected;
    };
    // A NUL cannot stand inside SQL text, so the string is split there and joined with char(0);
    // two NULs alone give three empty pieces. Arrays and objects are written as JSON first and
    // quoted afterwards, which is why it's inside an object has its quote doubled.
    const Case cases[] = {
        {"null", nullptr, "NULL"},
        {"false", false, "0"},
        {"true", true, "1"},
        {"integer", -42, "-42"},
        {"float", 0.1, "0.1"},
        {"number no integer or double holds, as its text",
         records::number_from_literal(1.2345678901234568e29, "123456789012345678901234567890"),
         "'123456789012345678901234567890'"},
        {"text with quotes", "it's", "'it''s'"},
        {"text with NUL", std::string("a\0b", 3), "('a' || char(0) || 'b')"},
        {"text of NULs only", std::string("\0\0", 2), "('' || char(0) || '' || char(0) || '')"},
        {"array as its JSON text", Json::array({1, "x"}), "'[1,\"x\"]'"},
        {"object as its JSON text", Json{{"k", "it's"}}, "'{\"k\":\"it''s\"}'"},
    };
    for (const auto &c : cases) EXPECT_EQ(sqlite_literal(c.value), c.expected) << c.label;
}

TEST(SqliteLiterals, ColumnTypedLiterals) {
    // The type of weird names both kinds, in lower case and with extra blanks, so its cases show
    // that one column can accept hex literals as well as infinities.
    const ColumnTypes types{
        {"data", "BLOB"}, {"raw", ""}, {"ratio", "DOUBLE PRECISION"}, {"weird", "  real blob "}, {"name", "TEXT"}};
    struct Case {
        const char *label;
        const char *column;
        Json value;
        std::string expected;
    };
    // The column decides how a string is read: X'0a' is a blob for weird but quoted text for name.
    // Blanks around a recognised form are ignored and hex digits are lowered. SQLite has no
    // infinity keyword, so 1e999, which overflows to it, is written instead. Data is not data, so
    // it counts as unknown and its value is quoted as text.
    const Case cases[] = {
        {"hex literal lowered", "data", " X'ABCD' ", "X'abcd'"},
        {"empty hex literal", "data", "X''", "X''"},
        {"0x form is text in a blob column", "data", "0xABCD", "'0xABCD'"},
        {"untyped column takes hex", "raw", "x'01'", "X'01'"},
        {"plain text in a blob column", "data", "hello", "'hello'"},
        {"number in a blob column", "data", 7, "7"},
        {"null in a real column", "ratio", nullptr, "NULL"},
        {"Infinity in a real column", "ratio", "Infinity", "1e999"},
        {"inf in a real column", "ratio", " inf ", "1e999"},
        {"-Infinity in a real column", "ratio", "-Infinity", "-1e999"},
        {"INF is only text", "ratio", "INF", "'INF'"},
        {"blob and real: hex first", "weird", "X'0a'", "X'0a'"},
        {"blob and real: infinity", "weird", "+Infinity", "1e999"},
        {"text column keeps hex as text", "name", "X'0a'", "'X''0a'''"},
        {"column names are exact", "Data", "X'0a'", "'X''0a'''"},
        {"unknown column", "other", "x", "'x'"},
    };
    for (const auto &c : cases) {
        auto literal = sqlite_literal_for_column(types, c.column, c.value);
        ASSERT_TRUE(literal.ok()) << c.label << ": " << literal.message();
        EXPECT_EQ(*literal, c.expected) << c.label;
    }

    // Three digits do not make whole bytes. The value has the shape of a hex literal, so it is an
    // error and not plain text as hello is, and the message repeats it with its leading blank.
    auto odd = sqlite_literal_for_column(types, "data", " X'ABC'");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.message(), "Invalid binary value \" X'ABC'\": a hex literal needs an even number of digits");
}

TEST_F(SqliteValues, LiteralsReadBackAsTheirValues) {
    exec("CREATE TABLE back (r REAL, b BLOB, s TEXT)");
    const ColumnTypes types{{"r", "REAL"}, {"b", "BLOB"}, {"s", "TEXT"}};
    // The length is given because a C string would end at the NUL. exec also hands the engine a C
    // string, so the NUL has to travel as char(0): the literal is ('a''' || char(0) || 'b').
    const std::string text_with_nul("a'\0b", 4);
    exec("INSERT INTO back VALUES (" + *sqlite_literal_for_column(types, "r", "-Infinity") + ", " +
         *sqlite_literal_for_column(types, "b", "X'00FF'") + ", " +
         *sqlite_literal_for_column(types, "s", text_with_nul) + ")");
    // The blob was given as X'00FF' and comes back with lowered digits, the form in which cells
    // are read.
    EXPECT_EQ(first_row("SELECT r, b, s FROM back"), (std::vector<Json>{"-Infinity", "X'00ff'", text_with_nul}));
}

TEST(SqliteIdentifiers, QuotesAreDoubled) {
    EXPECT_EQ(quote_sqlite_ident("plain"), "\"plain\"");
    EXPECT_EQ(quote_sqlite_ident("we\"ird name"), "\"we\"\"ird name\"");
    // The closing quote follows the doubled one, so b" ends in three quotes.
    EXPECT_EQ(quote_sqlite_idents({"a", "b\""}), (std::vector<std::string>{"\"a\"", "\"b\"\"\""}));
    // The table part is quoted as one name: the dot in t.x stays inside the quotes and does not
    // split it into schema and table.
    EXPECT_EQ(qualified_sqlite_column("t.x", "we\"ird"), "\"t.x\".\"we\"\"ird\"");
}

}  // namespace
}  // namespace morvex::db::sqlite
