// A row filter holding INTO (OUTFILE, DUMPFILE, a user variable) would make the page's count or the
// table export write on the server, which no read-only transaction stops: refused before anything
// runs. The mariadb client shows that no file was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

const std::string into_refusal = "The filter cannot hold INTO: a filter only selects rows.";

class FilterIntoTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(10))");
        prepare("INSERT INTO items VALUES (1, 'a'), (2, 'into')");
        file_ = fmt::format("/tmp/{}.txt", database_);
    }
    void TearDown() override {
        std::filesystem::remove(file_);
        MysqlServerTest::TearDown();
    }
    // Whether the server can read the file: "1" once it wrote it.
    std::string file_written() { return mariadb(fmt::format("SELECT LOAD_FILE('{}') IS NOT NULL", file_)); }

    std::string file_;
};

TEST_F(FilterIntoTest, AFilterHoldingIntoIsRefusedByThePageAndCountsNothing) {
    const struct {
        std::string filter;
        std::string expected;  // the page's error, or its row count
    } cases[] = {
        {"id = 1 INTO OUTFILE '" + file_ + "'", into_refusal},
        {"id = 1 into dumpfile '" + file_ + "'", into_refusal},
        {"id = 1 INTO @counted", into_refusal},
        {"name = 'into' OR `name` = 'INTO OUTFILE'", "1"},
    };
    auto on = driver();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        auto page = run(on->fetch_rows(database_, database_, "items", 0, 10, {}, c.filter));
        EXPECT_EQ(page ? std::to_string(page->total_rows) : page.error().message, c.expected);
        EXPECT_EQ(file_written(), "0\n");
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
