// Imports whose rows are kept as the request's JSON text, against the real test server: the look
// for U+0000 and for long years before anything is sent finds them wherever their text stands.
#include <string>
#include <vector>

#include "pg/write_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::WriteTest;

class ImportRowTextTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(open("import_row_text", {
            "CREATE SCHEMA ours",
            "CREATE TABLE ours.kinds (k int PRIMARY KEY, d date, t text)",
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

}  // namespace
}  // namespace morvex::db::pg_common
