// Opening SQLite databases from the texts a user types: plain paths taken literally, the "sqlite:"
// form with its options, tilde expansion, and the two forms of the failure message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include "sqlite/sqlite_test_support.hpp"

namespace morvex::db::sqlite {
namespace {

using testing::ScratchDirectory;

// HOME points into the scratch directory for the length of each test, so a typed "~/app.db" must
// resolve to the same file as scratch_.file("app.db"). Tests can then create a file by its full
// path and open it through the tilde.
class SqliteConnect : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv runs, because the pointer getenv returns need not
        // survive a change to the variable.
        if (const char *home = std::getenv("HOME")) saved_home_ = home;
        setenv("HOME", scratch_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
    }

    // Blocks the calling thread until the script has answered. Errors come back in the Result, so
    // callers can check refusals as well as rows.
    Result<records::QueryResult> query(const SharedDriver &driver, const std::string &sql) {
        return runtime::block_on(runtime_, driver->execute_query("", sql));
    }

    // Empty when HOME was not set at all, which is different from HOME set to an empty text.
    std::optional<std::string> saved_home_;
    ScratchDirectory scratch_;
    runtime::Runtime runtime_;
};

TEST_F(SqliteConnect, OpensFilesAndExplainsFailures) {
    const std::string existing = scratch_.file("app.db");
    testing::run_directly(existing, "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
    // In a URL, ? would start the options, %20 would be an escape and # would start a fragment. If
    // a plain path were read that way, the open would look for another file, such as "odd", and
    // fail, since a missing file is not created.
    const std::string odd_name = scratch_.file("odd?name%20#1.db");
    testing::run_directly(odd_name, "CREATE TABLE t (a)");
    const std::string missing = scratch_.file("missing.db");

    struct Case {
        const char *label;
        std::string database;
        std::string error;  // empty: connects
    };
    // The "(resolved from ...)" part is expected only where the typed text differs from the path
    // that was opened. "~/missing.db" gets it, while the full path of the same file does not.
    // "SQLite:" is no prefix, so that whole text is the path and its message stays short.
    const Case cases[] = {
        {"existing file", existing, ""},
        {"plain path with ?, % and # is a path", odd_name, ""},
        {"tilde path", "~/app.db", ""},
        {"prefixed with options", "sqlite:" + existing + "?mode=ro&cache=private", ""},
        {"missing file, short form", missing,
         "Failed to open SQLite database at " + missing + ": unable to open database file"},
        {"tilde, long form", "~/missing.db",
         "Failed to open SQLite database at " + missing +
             " (resolved from \"~/missing.db\"): unable to open "
             "database file"},
        {"unknown option", "sqlite:" + existing + "?foo=1",
         "Failed to open SQLite database at " + existing + " (resolved from \"sqlite:" + existing +
             "?foo=1\"): unknown query parameter `foo` while parsing connection URL"},
        {"unknown mode", "sqlite:" + existing + "?mode=rwx",
         "Failed to open SQLite database at " + existing + " (resolved from \"sqlite:" + existing +
             "?mode=rwx\"): unknown value rwx for `mode`"},
        {"unknown cache", "sqlite:" + existing + "?cache=big",
         "Failed to open SQLite database at " + existing + " (resolved from \"sqlite:" + existing +
             "?cache=big\"): unknown value big for `cache`"},
        {"unknown immutable", "sqlite:" + existing + "?immutable=yes",
         "Failed to open SQLite database at " + existing + " (resolved from \"sqlite:" + existing +
             "?immutable=yes\"): unknown value yes for `immutable`"},
        {"prefix in other case is part of the path", "SQLite:" + existing,
         "Failed to open SQLite database at SQLite:" + existing + ": unable to open database file"},
    };
    for (const auto &c : cases) {
        auto driver = testing::connect(runtime_, c.database);
        if (c.error.empty()) {
            ASSERT_TRUE(driver.ok()) << c.label << ": " << driver.message();
            EXPECT_TRUE(runtime::block_on(runtime_, (*driver)->test_connection()).ok()) << c.label;
            EXPECT_TRUE(runtime::block_on(runtime_, (*driver)->close()).ok());
        } else {
            ASSERT_FALSE(driver.ok()) << c.label;
            EXPECT_EQ(driver.message(), c.error) << c.label;
        }
    }
    // Checked after the loop, because two cases aim at this one path: the full path and the tilde
    // form.
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a failed open must not create the file";
}

TEST_F(SqliteConnect, ModeOptionsChangeWhatTheConnectionMayDo) {
    const std::string path = scratch_.file("ro.db");
    testing::run_directly(path, "CREATE TABLE t (a)");

    // Connecting read-only succeeds; it is the first write that fails, with the engine's own
    // message.
    auto read_only = testing::connect(runtime_, "sqlite:" + path + "?mode=ro");
    ASSERT_TRUE(read_only.ok()) << read_only.message();
    auto write = query(*read_only, "INSERT INTO t VALUES (1)");
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.message(), "attempt to write a readonly database");

    // Here the missing file is created by connecting alone, before any query runs. The case also
    // covers a tilde behind the "sqlite:" prefix.
    auto created = testing::connect(runtime_, "sqlite:~/sub-created.db?mode=rwc");
    ASSERT_TRUE(created.ok()) << created.message();
    EXPECT_TRUE(std::filesystem::exists(scratch_.file("sub-created.db")));
}

TEST_F(SqliteConnect, MemoryDatabaseIsSharedByOneDriverOnly) {
    auto first = testing::connect(runtime_, ":memory:");
    ASSERT_TRUE(first.ok()) << first.message();
    ASSERT_TRUE(query(*first, "CREATE TABLE t (a); INSERT INTO t VALUES (7)").ok());

    // Four concurrent reads need four pooled connections: all of them see the same database.
    std::vector<std::future<Result<records::QueryResult>>> reads;
    // The lambdas use the driver by reference. That holds even when an assertion leaves the test
    // early: the futures are destroyed before the driver, and a future from std::async waits for
    // its task.
    for (int i = 0; i < 4; ++i) {
        reads.push_back(std::async(std::launch::async, [&] {
            // Counting to 20000 keeps each read busy for a while, so that the four are likely to
            // overlap. Each must answer the single row 7, 20000.
            return query(*first, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                 "SELECT (SELECT a FROM t), count(*) FROM n");
        }));
    }
    for (auto &read : reads) {
        auto result = read.get();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(result->rows, (std::vector<std::vector<Json>>{{7, 20000}}));
    }

    // Opened while the first driver is still alive, so the missing table shows that the two
    // databases are separate, not that the first one had gone.
    auto second = testing::connect(runtime_, "sqlite::memory:");
    ASSERT_TRUE(second.ok()) << second.message();
    auto missing = query(*second, "SELECT a FROM t");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "no such table: t");
}

// The in-memory database lives as long as its driver: closing a pooled connection, as a script
// that changed its session makes the runner do, never takes the data with it.
TEST_F(SqliteConnect, MemoryDatabaseOutlivesEveryPooledConnection) {
    // A mix on purpose: table_info only reads and user_version is kept in the database, while the
    // others alter the connection itself and so make the runner close it.
    const char *session_changes[] = {
        "PRAGMA table_info(keep)",       "ATTACH ':memory:' AS aux", "PRAGMA busy_timeout = 1",
        "CREATE TEMP TABLE scratch (a)", "PRAGMA user_version = 3",  "PRAGMA foreign_keys = ON",
    };
    // Three spellings of an in-memory database; in the last one mode=memory decides, although a
    // name is given.
    for (const char *database : {":memory:", "sqlite::memory:", "sqlite:scratch?mode=memory"}) {
        SCOPED_TRACE(database);
        auto driver = testing::connect(runtime_, database);
        ASSERT_TRUE(driver.ok()) << driver.message();
        ASSERT_TRUE(query(*driver, "CREATE TABLE keep (a); INSERT INTO keep VALUES (1), (2), (3)").ok());
        for (const char *sql : session_changes) {
            SCOPED_TRACE(sql);
            auto ran = query(*driver, sql);
            ASSERT_TRUE(ran.ok()) << ran.message();
            // Asked after every single change: had the data gone with a closed connection, this
            // would fail with a missing table instead of counting 3.
            auto kept = query(*driver, "SELECT count(*) FROM keep");
            ASSERT_TRUE(kept.ok()) << kept.message();
            EXPECT_EQ(kept->rows, (std::vector<std::vector<Json>>{{3}}));
        }
        auto tables = runtime::block_on(runtime_, (*driver)->list_tables("main", "main"));
        ASSERT_TRUE(tables.ok());
        // Exactly one table, so the temporary table made above is not listed beside it.
        ASSERT_EQ(tables->size(), 1u);
        EXPECT_EQ(tables->front().name, "keep");
        EXPECT_TRUE(runtime::block_on(runtime_, (*driver)->close()).ok());
    }
}

// An empty path would give every pooled connection a private temporary database of its own, so
// what one query made would be missing for the next.
TEST_F(SqliteConnect, AnEmptyPathIsRefused) {
    const std::string refusal =
        "Failed to open SQLite database: the path is empty. Give the path of a database file, or :memory: for an "
        "in-memory database.";
    // In each of these, nothing is left as a path once the prefix and the options are taken off.
    // Neither mode=rwc nor cache=shared makes up for that.
    for (const char *database : {"", "sqlite:", "sqlite:?mode=rwc", "sqlite:?cache=shared"}) {
        SCOPED_TRACE(database);
        auto driver = testing::connect(runtime_, database);
        ASSERT_FALSE(driver.ok());
        EXPECT_EQ(driver.message(), refusal);
    }
    // The one exception to the refusal: with mode=memory no path is needed.
    auto memory = testing::connect(runtime_, "sqlite:?mode=memory");
    ASSERT_TRUE(memory.ok()) << memory.message();
    EXPECT_TRUE(runtime::block_on(runtime_, (*memory)->close()).ok());
}

TEST_F(SqliteConnect, ClosedDriverRefusesWork) {
    auto driver = testing::connect(runtime_, ":memory:");
    ASSERT_TRUE(driver.ok());
    EXPECT_TRUE(runtime::block_on(runtime_, (*driver)->close()).ok());
    // The driver object is still held after close, so late work gets an error as its answer.
    auto after = query(*driver, "SELECT 1");
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.message(), "attempted to acquire a connection on a closed pool");
}

}  // namespace
}  // namespace morvex::db::sqlite
