// Imports of texts and nulls, as the import dialog sends every cell, against the real test server:
// each value stored, or refused with the message, exactly as the same value written as a quoted
// literal in psql; the first failing row of a chunk wins as it did for the literal statement; and
// the chunks still go in one transaction with their values as parameters.
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "pg/write_fixture.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::pg_common {
namespace {

using Json = nlohmann::json;
using testing::WriteTest;

// The same table in two schemas, so that even the names in the messages agree: "ours" for the
// import, "theirs" for psql's literals.
constexpr const char *kinds_columns =
    "(k int CONSTRAINT kinds_key PRIMARY KEY, i int, n numeric(6,2), v varchar(3), c char(3), d date, tz timestamptz, "
    "b bool, j jsonb, y bytea, a int[], ps positive[], m mood, t text)";
constexpr const char *domain_columns = "(k int CONSTRAINT domains_key PRIMARY KEY, i int, p positive)";

// `text` as a quoted SQL literal.
std::string quoted(const std::string &text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

std::string literal(const Json &value) { return value.is_null() ? "NULL" : quoted(value.get<std::string>()); }

class ImportTextsTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(open("import_texts", {
            "CREATE TYPE mood AS ENUM ('happy', 'sad')",
            "CREATE DOMAIN positive AS int CHECK (VALUE > 0)",
            "CREATE SCHEMA ours",
            "CREATE SCHEMA theirs",
            std::string("CREATE TABLE ours.kinds ") + kinds_columns,
            std::string("CREATE TABLE theirs.kinds ") + kinds_columns,
            std::string("CREATE TABLE ours.domains ") + domain_columns,
            std::string("CREATE TABLE theirs.domains ") + domain_columns,
        }));
    }

    // psql's rows of `sql` in the test's database, or the first line of its error as the import
    // words a server's refusal.
    std::string psql(const std::string &sql) {
        const auto ran = morvex::testing::run_program(
            {"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", server_.host, "-p",
             std::to_string(server_.port), "-U", server_.user, "-d", database_, "-c", sql},
            {{"PGPASSWORD", server_.password}, {"PGSSLMODE", "disable"}});
        if (ran.exit_status == 0) return ran.output;
        const std::string line = ran.output.substr(0, ran.output.find('\n'));
        constexpr std::string_view severity = "ERROR:  ";
        if (!line.starts_with(severity)) return "psql failed: " + ran.output;
        return "error returned from database: " + line.substr(severity.size());
    }

    std::string import(DatabaseDriver &driver, const std::vector<std::string> &columns,
                       const records::ImportRows &rows, const std::string &table = "kinds") {
        const auto imported = run(driver.import_data(database_, "ours", table, columns, rows));
        return imported ? std::to_string(*imported) : imported.message();
    }

    // A table's rows as text, the same in both schemas when the two ways stored the same.
    std::string stored(const std::string &table) { return psql("SELECT t.*::text FROM " + table + " AS t ORDER BY k"); }
    void empty_tables() { prepare("TRUNCATE ours.kinds, theirs.kinds, ours.domains, theirs.domains"); }
};

TEST_F(ImportTextsTest, EachValueIsStoredOrRefusedAsItsQuotedLiteral) {
    struct Case {
        const char *column;
        Json value;
    };
    const Case cases[] = {
        {"i", "42"},         {"i", " 42 "},       {"i", "4.5"},
        {"i", "abc"},        {"i", ""},           {"i", nullptr},
        {"n", "1234.567"},   {"n", "12345.6"},    {"v", "abc"},
        {"v", "abcd"},       {"v", "ab   "},      {"c", "ab"},
        {"d", "2024-02-30"}, {"d", "2024-05-06"},
        {"tz", "2024-05-06 07:08:09+02"},         {"b", "yes"},
        {"b", "maybe"},      {"j", R"({"b":1, "a":[1,2]})"}, {"j", "{bad"},
        {"y", "\\x00ff"},    {"y", "\\xZZ"},      {"a", "{1,2,3}"},
        {"a", "{1,x}"},      {"m", "happy"},      {"m", "glad"},
        {"ps", "{5,7}"},     {"ps", "{5,-1}"},    {"t", "it's \\ \"quoted\" ünïcødé 🎉\nline"},
        // As long as psql's command line lets the literal be.
        {"t", ""},           {"t", std::string(100000, 'w')},
    };
    for (const auto &c : cases) {
        for (const auto &[kind, driver] : drivers()) {
            const std::string shown = literal(c.value).substr(0, 40);
            SCOPED_TRACE(fmt::format("{} = {} ({})", c.column, shown, kind));
            empty_tables();
            const std::vector<Row> rows{{"1", c.value}, {"2", nullptr}};
            const std::string ours = import(*driver, {"k", c.column}, rows);
            const std::string theirs = psql(fmt::format(
                "INSERT INTO theirs.kinds (k, {}) VALUES ('1', {}), ('2', NULL)", c.column, literal(c.value)));
            EXPECT_EQ(ours, theirs.empty() ? "2" : theirs);
            EXPECT_EQ(stored("ours.kinds"), stored("theirs.kinds"));
        }
    }
}

// Several faults in one chunk: the message is the one the chunk's literal statement got, with the
// values as parameters and, for a table with a domain column, as literals.
TEST_F(ImportTextsTest, TheFirstFaultOfAChunkIsTheOneItsLiteralsMet) {
    struct Fault {
        std::size_t row;  // 1-based
        std::size_t column;
        const char *value;
    };
    struct Case {
        const char *label;
        const char *table;
        std::vector<std::string> columns;
        Row good;
        std::vector<Fault> faults;
    };
    const std::vector<std::string> kinds{"k", "i", "v", "d"};
    const Row good_kinds{"", "7", "abc", "2024-05-06"};
    const std::vector<std::string> domains{"k", "i", "p"};
    const Row good_domains{"", "7", "3"};
    const Case cases[] = {
        {"a key again, then a text that is no number", "kinds", kinds, good_kinds, {{10, 0, "1"}, {400, 1, "abc"}}},
        {"a key again, then a text too long", "kinds", kinds, good_kinds, {{10, 0, "1"}, {400, 2, "abcd"}}},
        {"a text too long, then no date", "kinds", kinds, good_kinds, {{10, 2, "abcd"}, {400, 3, "2024-13-01"}}},
        {"no date, then a text too long", "kinds", kinds, good_kinds, {{10, 3, "2024-13-01"}, {400, 2, "abcd"}}},
        {"a key again, then a value outside its domain", "domains", domains, good_domains,
         {{10, 0, "1"}, {400, 2, "-1"}}},
        {"a value outside its domain, then a text that is no number", "domains", domains, good_domains,
         {{10, 2, "-1"}, {400, 1, "abc"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Row> rows;
        for (int k = 1; k <= 500; ++k) {
            rows.push_back(c.good);
            rows.back()[0] = std::to_string(k);
        }
        for (const auto &fault : c.faults) rows[fault.row - 1][fault.column] = fault.value;
        std::string values;
        for (const auto &row : rows) {
            std::string tuple;
            for (const auto &cell : row) tuple += (tuple.empty() ? "" : ", ") + literal(cell);
            values += (values.empty() ? "(" : ", (") + tuple + ")";
        }
        empty_tables();
        const std::string theirs = psql(fmt::format("INSERT INTO theirs.{} ({}) VALUES {}", c.table,
                                                    fmt::join(c.columns, ", "), values));
        ASSERT_TRUE(theirs.starts_with("error returned from database: ")) << theirs;
        EXPECT_EQ(import(*postgres_, c.columns, rows, c.table), theirs);
        EXPECT_EQ(value(fmt::format("SELECT count(*) FROM ours.{}", c.table)), "0");
    }
}

TEST_F(ImportTextsTest, TextChunksGoAsParametersInOneTransaction) {
    std::vector<Row> rows;
    for (int k = 1; k <= 1200; ++k)
        rows.push_back({std::to_string(k), k % 3 == 0 ? Json(nullptr) : Json("t" + std::to_string(k))});
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        empty_tables();
        StatementTrace trace;
        EXPECT_EQ(import(*driver, {"k", "t"}, rows), "1200");
        const auto statements = trace.statements();
        // BEGIN, the look for a domain column, three chunks, COMMIT.
        ASSERT_EQ(statements.size(), 6U);
        EXPECT_EQ(statements.front().sql, "BEGIN");
        EXPECT_EQ(statements[1].parameters, Parameters{R"("ours"."kinds")"});
        EXPECT_EQ(statements.back().sql, "COMMIT");
        const std::size_t chunk_rows[] = {500, 500, 200};
        for (std::size_t chunk = 0; chunk < 3; ++chunk) {
            const auto &insert = statements[chunk + 2];
            EXPECT_EQ(insert.parameters.size(), 2 * chunk_rows[chunk]);
            EXPECT_EQ(insert.parameter_types, std::vector<Oid>(2 * chunk_rows[chunk], 0));
            EXPECT_TRUE(insert.sql.starts_with(R"(INSERT INTO "ours"."kinds" ("k", "t") VALUES ($1, $2), ($3, $4))"))
                << insert.sql.substr(0, 80);
            EXPECT_EQ(insert.parameters.front(), std::to_string(chunk * 500 + 1));
        }
        EXPECT_EQ(value("SELECT count(*) || ' ' || count(t) || ' ' || count(DISTINCT xmin::text) FROM ours.kinds"),
                  "1200 800 1");
    }
    // A failure in the third chunk keeps none of the rows before it.
    rows[1099][0] = "not a number";
    empty_tables();
    EXPECT_EQ(import(*postgres_, {"k", "t"}, rows),
              R"(error returned from database: invalid input syntax for type integer: "not a number")");
    EXPECT_EQ(value("SELECT count(*) FROM ours.kinds"), "0");
    // A table that does not exist is reported as the INSERT reports it.
    EXPECT_EQ(import(*postgres_, {"k"}, std::vector<Row>{{"1"}}, "missing"),
              R"(error returned from database: relation "ours.missing" does not exist)");
}

// Rows kept as the request's JSON text, as the bridge hands them on: a U+0000 or a long year is
// found wherever its text stands, written plainly or as an escape.
TEST_F(ImportTextsTest, RowsKeptAsTextAreLookedAtAsDocumentsAre) {
    const auto refused = [](const std::string &which) {
        return "The value for column '" + which +
               "' in row 502 holds the character U+0000, which PostgreSQL does not accept; nothing was saved.";
    };
    struct Case {
        const char *label;
        std::string last_row;  // row 502, after 501 plain rows
        std::string outcome;
        std::string stored;  // d and t of row 502, nulls left out
    };
    const Case cases[] = {
        {"a NUL", R"(["502", null, "a\u0000b"])", refused("t"), ""},
        {"a NUL after an escaped backslash", R"(["502", null, "a\\u0000b"])", "502", "a\\u0000b"},
        {"a long year", R"(["502", "+10000-01-01", "+1"])", "502", "10000-01-01|+1"},
        {"a long year whose sign is an escape", R"(["502", "\u002B10000-01-01", null])", "502", "10000-01-01"},
        {"a plus inside a text", R"(["502", null, "a\"+b"])", "502", "a\"+b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = "[";
        for (int k = 1; k <= 501; ++k) text += fmt::format(R"(["{}", "2024-05-06", "x"],)", k);
        auto rows = records::ImportRows::from_array_text(text + c.last_row + "]");
        ASSERT_TRUE(rows.ok()) << rows.message();
        empty_tables();
        StatementTrace trace;
        EXPECT_EQ(import(*postgres_, {"k", "d", "t"}, *rows), c.outcome);
        if (!c.stored.empty()) {
            EXPECT_EQ(value("SELECT concat_ws('|', d, t) FROM ours.kinds WHERE k = 502"), c.stored);
            EXPECT_EQ(value("SELECT count(*) FROM ours.kinds"), "502");
        } else {
            EXPECT_EQ(texts_of(trace.statements()), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
