// Imports whose rows are kept as the request's JSON text, against the real test server: the look
// for U+0000 and for long years before anything is sent finds them wherever their text stands.
#include <string>
#include <vector>

#include "pg/write_fixture.hpp"
#include "records/json_text.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::WriteTest;

class ImportRowTextTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(
            open("import_row_text",
                 {
                     "CREATE SCHEMA ours",
                     "CREATE TABLE ours.kinds (k int PRIMARY KEY, d date, t text)",
                     "CREATE DOMAIN ours.short_text AS text CHECK (length(VALUE) < 20)",
                     "CREATE TABLE ours.checked (k int PRIMARY KEY, n numeric, s ours.short_text, d date)",
                 }));
    }

    std::string import(DatabaseDriver &driver, const std::vector<std::string> &columns,
                       const records::ImportRows &rows) {
        const auto imported = run(driver.import_data(database_, "ours", "kinds", columns, rows));
        return imported ? std::to_string(*imported) : imported.message();
    }
};

// Rows kept as the request's JSON text, as the bridge hands them on: a U+0000 or a long year is
// found wherever its text stands, written plainly or as an escape.
TEST_F(ImportRowTextTest, RowsKeptAsTextAreLookedAtAsDocumentsAre) {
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
        prepare("TRUNCATE ours.kinds");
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

// Rows over several chunks give the same rows and the same first error whether they are kept as the
// request's text or as documents; the server's refusal in a later chunk keeps no row at all.
TEST_F(ImportRowTextTest, ChunksOfRowTextWriteAndFailAsDocumentsDo) {
    const auto rows_text = [](int bad_row, const std::string &bad_cells) {
        std::string text = "[";
        for (int k = 1; k <= 1250; ++k) {
            if (k > 1) text += ",";
            if (k == bad_row) text += fmt::format(R"(["{}", {}])", k, bad_cells);
            else
                text += fmt::format(
                    R"(["{}", 123456789012345678901234567890.5, "Zürich \ud83d\ude00 {}", "2024-05-06"])", k, k);
        }
        return text + "]";
    };
    struct Case {
        const char *label;
        std::string rows;
        std::string outcome;
    };
    const Case cases[] = {
        {"every row written", rows_text(0, ""), "1250"},
        {"a long year in the third chunk", rows_text(1203, R"(1, "y", "+10000-01-01")"), "1250"},
        {"a domain check in the third chunk", rows_text(1203, R"(1, "far longer than twenty", null)"),
         R"(error returned from database: value for domain ours.short_text violates check constraint "short_text_check")"},
        {"a repeated key in the second chunk", R"([["1", 1, "a", null],)" + rows_text(0, "").substr(1),
         R"(error returned from database: duplicate key value violates unique constraint "checked_pkey")"},
        {"a bad number in the last row", rows_text(1250, R"("x", null, null)"),
         R"(error returned from database: invalid input syntax for type numeric: "x")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto as_text = records::ImportRows::from_array_text(c.rows);
        ASSERT_TRUE(as_text.ok()) << as_text.message();
        auto whole = records::parse_json_text(c.rows, records::LongNumbers::kept_whole);
        ASSERT_TRUE(whole.ok()) << whole.message();
        std::vector<Row> documents;
        for (auto &row : *whole) documents.emplace_back(row.get_ref<Json::array_t &>());
        std::vector<std::string> tables;
        for (const records::ImportRows &rows : {*as_text, records::ImportRows(documents)}) {
            prepare("TRUNCATE ours.checked");
            const auto imported = run(postgres_->import_data(database_, "ours", "checked", {"k", "n", "s", "d"}, rows));
            EXPECT_EQ(imported ? std::to_string(*imported) : imported.message(), c.outcome);
            tables.push_back(value("SELECT count(*) || ' ' || coalesce(md5(string_agg(concat_ws('|', k, n, s, d), "
                                   "',' ORDER BY k)), '') FROM ours.checked"));
        }
        EXPECT_EQ(tables[0], tables[1]);
        if (c.outcome != "1250") {
            EXPECT_EQ(tables[0], "0 ");
        }
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
