// Texts that a session with NO_BACKSLASH_ESCAPES or ANSI_QUOTES in its sql_mode reads otherwise
// than the default: a backslash before a quote ends the string, a "..." is a name. The judgements
// of what a text runs (an export's INTO OUTFILE, a filter's INTO, the code an explain or a console
// statement runs) hold under every such mode, against the real MariaDB set to it for new sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include <fmt/format.h>

#include "db/mysql_common/session_check.hpp"
#include "mysql/mysql_fixture.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::mysql_common {
namespace {

const char *const into_refusal = "The filter cannot hold INTO: a filter only selects rows.";
const char *const explain_refusal =
    "Explain of this statement is refused: the server would run its derived tables or functions to explain it, "
    "and they may write.";

class SqlModeReadingsTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare(R"(CREATE TABLE t (id INT PRIMARY KEY, `x\` INT))");
        prepare("INSERT INTO t VALUES (1, 1), (2, 2)");
        prepare("CREATE TABLE m (n INT) ENGINE=MyISAM");
        prepare("CREATE FUNCTION fwm() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO m VALUES (1); RETURN 1; END");
        prepare("CREATE FUNCTION temp_maker() RETURNS INT MODIFIES SQL DATA BEGIN "
                "CREATE TEMPORARY TABLE IF NOT EXISTS fn_tmp (a INT); RETURN 1; END");
        file_ = fmt::format("/tmp/{}.txt", database_);
    }
    void TearDown() override {
        std::filesystem::remove(file_);
        MysqlServerTest::TearDown();
    }
    // "1" once the server wrote the file.
    std::string file_written() { return mariadb(fmt::format("SELECT LOAD_FILE('{}') IS NOT NULL", file_)); }
    std::string with_file(const char *text) { return fmt::format(fmt::runtime(text), file_); }

    std::string file_;
};

TEST_F(SqlModeReadingsTest, AQueryExportOrAFilterWritesNoServerFileUnderAnyMode) {
    const struct {
        const char *modes;
        const char *sql;     // {} the file
        const char *filter;  // none: the session's status tells its backslashes are plain
    } cases[] = {
        {"'NO_BACKSLASH_ESCAPES'", R"(SELECT 'a\' AS x, id FROM t INTO OUTFILE '{}' -- ')", nullptr},
        {"'ANSI_QUOTES'", R"(SELECT 1 AS "a\" INTO OUTFILE '{}' -- ")", R"("x\" = 1 INTO OUTFILE '{}' -- ")"},
        {"'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'", R"(SELECT 1 AS "a\" INTO OUTFILE '{}' -- ")", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.modes);
        set_global_sql_mode(c.modes);
        auto on = driver();
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, db::testing::read_all, std::move(receiver));
        auto exported = run(db::testing::stream_then_finish(*on, database_, with_file(c.sql), std::move(sender)));
        reader.get();
        EXPECT_EQ(exported.outcome ? std::string("exported") : exported.outcome.message(), db::testing::not_a_query);
        EXPECT_EQ(file_written(), "0\n");
        std::filesystem::remove(file_);
        if (c.filter == nullptr) continue;
        auto page = run(on->fetch_rows(database_, database_, "t", 0, 10, {}, with_file(c.filter)));
        EXPECT_EQ(page ? std::to_string(page->total_rows) : page.error().message, into_refusal);
        EXPECT_EQ(file_written(), "0\n");
        std::filesystem::remove(file_);
    }
}

// 'x\'' is one string unless backslashes are plain, and "a\" , f() -- " one string unless double
// quotes name: only the session with ANSI_QUOTES and backslash escapes runs f().
TEST_F(SqlModeReadingsTest, CodeOnlyAnAnsiQuotesSessionRunsIsSeen) {
    set_global_sql_mode("'ANSI_QUOTES'");
    auto on = driver();
    const auto plan = run(on->explain_query(database_, R"(DELETE FROM t WHERE id = 'x\'' OR "x\" = fwm() -- ")"));
    EXPECT_EQ(plan ? std::string("explained") : plan.error().message, explain_refusal);
    EXPECT_EQ(mariadb("SELECT COUNT(*) FROM m"), "0\n");

    auto result = run(on->execute_query(database_, R"(SELECT 'x\'' AS "a\", temp_maker() -- ")"));
    ASSERT_TRUE(result) << result.error().message;
    auto later = run(on->execute_query(database_, "SELECT COUNT(*) FROM fn_tmp"));
    EXPECT_EQ(later ? std::string("kept") : later.error().message,
              fmt::format("error returned from database: 1146 (42S02): Table '{}.fn_tmp' doesn't exist", database_));
}

}  // namespace
}  // namespace morvex::db::mysql_common
