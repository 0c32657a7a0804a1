// A script that SQLite would run nothing for (only comments, blanks and semicolons) answers the
// empty result at once, without a pooled connection: with every connection of the pool busy it
// must not wait for one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "sqlite/engine_connection.hpp"
#include "sqlite/sqlite_test_support.hpp"

namespace morvex::db::sqlite {
namespace {

using testing::ScratchDirectory;

constexpr int pool_size = 4;

// Marks that it holds a connection, then counts for as long as nobody cancels it.
constexpr const char *busy_script =
    "INSERT INTO started DEFAULT VALUES; "
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT count(*) FROM c";

class SqliteCommentOnlyScript : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = scratch_.file("busy.db");
        testing::run_directly(path_, "CREATE TABLE started (id INTEGER PRIMARY KEY)");
        auto driver = testing::connect(runtime_, path_);
        ASSERT_TRUE(driver.ok()) << driver.message();
        driver_ = *driver;
    }
    void TearDown() override {
        if (driver_) {
            EXPECT_TRUE(runtime::block_on(runtime_, driver_->close()).ok());
        }
    }

    ScratchDirectory scratch_;
    std::string path_;
    runtime::Runtime runtime_;
    SharedDriver driver_;
};

TEST_F(SqliteCommentOnlyScript, AnswersTheEmptyResultWhileEveryConnectionIsBusy) {
    std::vector<runtime::CancellationToken> tokens(pool_size);
    std::vector<std::future<Result<records::QueryResult>>> busy;
    for (auto &token : tokens) {
        busy.push_back(std::async(std::launch::async, [this, token] {
            return runtime::block_on(runtime_, driver_->execute_query_cancellable("", busy_script, token));
        }));
    }
    // However the test ends, the busy scripts are cancelled before their futures are waited for.
    struct CancelAll {
        std::vector<runtime::CancellationToken> &tokens;
        ~CancelAll() {
            for (auto &token : tokens) token.cancel();
        }
    } cancel_all{tokens};
    const testing::EngineConnection observer(path_);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (observer.count("started") < pool_size && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(observer.count("started"), pool_size) << "the pool never got busy";

    for (const char *script : {"-- just a comment", "/* one */ ; -- two\n;", "\n/* open"}) {
        auto answer = std::async(std::launch::async, [this, script] {
            return runtime::block_on(runtime_, driver_->execute_query("", script));
        });
        // The pool hands nothing out for 30 s; a script that needs no connection is long done by 10 s.
        const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!answered) tokens.front().cancel();  // frees a connection, so the script can end
        ASSERT_TRUE(answered) << script << " waited for a connection";
        auto result = answer.get();
        ASSERT_TRUE(result.ok()) << script << ": " << result.message();
        EXPECT_TRUE(result->columns.empty()) << script;
        EXPECT_TRUE(result->rows.empty()) << script;
        EXPECT_EQ(result->rows_affected, 0u) << script;
        EXPECT_FALSE(result->is_select) << script;
        EXPECT_TRUE(result->notices.empty()) << script;
        EXPECT_FALSE(result->total_rows.has_value()) << script;
    }

    for (auto &token : tokens) token.cancel();
    for (auto &running : busy) {
        auto cancelled = running.get();
        ASSERT_FALSE(cancelled.ok());
        EXPECT_EQ(cancelled.message(), "Query cancelled");
    }
}

// The engine runs nothing for a trailing comment, so the script answers its last real statement.
TEST_F(SqliteCommentOnlyScript, ATrailingCommentIsNotTheLastStatement) {
    auto result = runtime::block_on(runtime_, driver_->execute_query("", "SELECT 7 AS n; -- the answer"));
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->columns, std::vector<std::string>{"n"});
    EXPECT_EQ(result->rows, (std::vector<std::vector<Json>>{{7}}));
    EXPECT_TRUE(result->is_select);
}

}  // namespace
}  // namespace morvex::db::sqlite
