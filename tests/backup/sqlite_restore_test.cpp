// The SQLite restore's file operations on real files: which backups are refused, the staged copy's
// name, bytes and permissions, the engine's check of the copy, and the replacement with its side
// files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "backup/sqlite_exec.hpp"
#include "backup/sqlite_restore.hpp"
#include "platform/test_files.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

const std::string header{"SQLite format 3\0", 16};

std::set<std::string> staged_names(const fs::path &directory) {
    std::set<std::string> names;
    for (const auto &name : testing::names_in(directory))
        if (name.starts_with(".morvex-restore-")) names.insert(name);
    return names;
}

// The staging's outcome without the staged file, which is released (deleted) here.
Result<void> outcome_of(Result<StagedRestore> staged) {
    if (!staged) return std::move(staged).error();
    return runtime::ok();
}

class SqliteRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(backup_.parent_path());
        ASSERT_EQ(testing::sqlite_exec(database_, "CREATE TABLE t(v); INSERT INTO t VALUES ('old');"), "");
        ASSERT_EQ(testing::sqlite_exec(backup_, "CREATE TABLE t(v); INSERT INTO t VALUES ('new');"), "");
        old_database_ = read_bytes(database_);
        backup_bytes_ = read_bytes(backup_);
    }

    testing::TempDir dir_;
    fs::path database_ = dir_ / "app.db";
    fs::path backup_ = dir_ / "saved" / "app-backup.db";
    std::string old_database_;
    std::string backup_bytes_;
};

TEST_F(SqliteRestoreTest, VerifyRefusesTheDatabaseItselfAndFilesThatAreNoSqliteDatabase) {
    fs::create_symlink(database_, dir_ / "link.db");
    fs::create_hard_link(database_, dir_ / "hard.db");
    write_bytes(dir_ / "short.db", "SQLite for");
    write_bytes(dir_ / "no-nul.db", "SQLite format 3!and more bytes");
    write_bytes(dir_ / "text.db", "CREATE TABLE t(x);\n");
    const std::string itself = "The backup file is the database itself";
    struct Case {
        const char *label;
        std::string backup;
        std::string expected;  // "" for no error
    };
    const Case cases[] = {
        {"a real backup", backup_.string(), ""},
        {"the same path", database_.string(), itself},
        {"another spelling", (dir_ / "saved" / ".." / "app.db").string(), itself},
        {"a symbolic link", (dir_ / "link.db").string(), itself},
        {"a hard link", (dir_ / "hard.db").string(), itself},
        {"missing", (dir_ / "missing.db").string(),
         "Failed to open " + (dir_ / "missing.db").string() + ": No such file or directory"},
        {"ten bytes", (dir_ / "short.db").string(), (dir_ / "short.db").string() + " is not a SQLite database"},
        {"sixteenth byte not NUL", (dir_ / "no-nul.db").string(),
         (dir_ / "no-nul.db").string() + " is not a SQLite database"},
        {"a script", (dir_ / "text.db").string(), (dir_ / "text.db").string() + " is not a SQLite database"},
    };
    for (const auto &c : cases) {
        auto verified = verify_sqlite_backup(c.backup, database_.string());
        EXPECT_EQ(verified.ok() ? "" : verified.message(), c.expected) << c.label;
    }
    EXPECT_TRUE(verify_sqlite_backup(backup_.string(), (dir_ / "gone.db").string()).ok())
        << "a missing database skips the same-file check";
}

TEST_F(SqliteRestoreTest, StageAndReplacePutTheBackupInPlaceWithTheDatabasesPermissions) {
    ::chmod(database_.c_str(), 0640);
    write_bytes(dir_ / "app.db-wal", "stale wal");
    write_bytes(dir_ / "app.db-journal", "stale journal");
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string(), database_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    const std::string name = staged->path().filename().string();
    EXPECT_TRUE(name.starts_with(".morvex-restore-"));
    EXPECT_EQ(name.size(), 22u);
    EXPECT_EQ(read_bytes(database_), old_database_) << "staging only reads the database";

    auto replaced = replace_sqlite_database(database_.string(), std::move(staged).value());
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    EXPECT_EQ(read_bytes(database_), backup_bytes_);
    EXPECT_EQ(testing::mode_of(database_), 0640u);
    EXPECT_FALSE(fs::exists(dir_ / "app.db-wal"));
    EXPECT_FALSE(fs::exists(dir_ / "app.db-journal"));
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

TEST_F(SqliteRestoreTest, ADatabaseThatNoLongerExistsIsCreatedByTheMove) {
    fs::remove(database_);
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string(), database_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    ASSERT_TRUE(replace_sqlite_database(database_.string(), std::move(staged).value()).ok());
    EXPECT_EQ(read_bytes(database_), backup_bytes_);
    EXPECT_EQ(testing::mode_of(database_), 0600u);
}

TEST_F(SqliteRestoreTest, ABareDatabaseNameStagesInTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path());
    auto staged = stage_sqlite_restore(".", backup_.string(), "app.db");
    const bool in_current = staged.ok() && fs::exists(dir_ / staged->path().filename());
    staged = make_error("released");
    fs::current_path(previous);
    EXPECT_TRUE(in_current);
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

TEST_F(SqliteRestoreTest, FailuresLeaveTheDatabaseAsItWasAndNoStagedFile) {
    struct Case {
        const char *label;
        std::function<Result<void>()> run;
        std::string expected;
    };
    const std::string db = database_.string();
    const std::string missing_dir = (dir_ / "no-such-dir").string();
    const Case cases[] = {
        {"staging directory missing",
         [&] { return outcome_of(stage_sqlite_restore(missing_dir, backup_.string(), db)); },
         "Failed to stage restore in " + missing_dir + ": No such file or directory"},
        {"backup missing",
         [&] { return outcome_of(stage_sqlite_restore(dir_.path().string(), (dir_ / "gone").string(), db)); },
         "Failed to open " + (dir_ / "gone").string() + ": No such file or directory"},
        {"backup is a directory",
         [&] { return outcome_of(stage_sqlite_restore(dir_.path().string(), (dir_ / "saved").string(), db)); },
         "Failed to copy backup: Is a directory"},
        {"a side file that cannot be removed",
         [&] {
             fs::create_directories(dir_ / "app.db-shm" / "inside");
             auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string(), db);
             if (!staged) return Result<void>(std::move(staged).error());
             auto replaced = replace_sqlite_database(db, std::move(staged).value());
             fs::remove_all(dir_ / "app.db-shm");
             return replaced;
         },
         "Failed to remove stale " + db + "-shm: Is a directory"},
    };
    for (const auto &c : cases) {
        auto result = c.run();
        EXPECT_EQ(result.ok() ? "ok" : result.message(), c.expected) << c.label;
        EXPECT_EQ(read_bytes(database_), old_database_) << c.label;
        EXPECT_TRUE(staged_names(dir_.path()).empty()) << c.label;
    }
}

// A file with the right header can still be no database at all, or one with broken pages: put in
// place, every later query on the connection would fail.
TEST_F(SqliteRestoreTest, ADamagedBackupIsRefusedWithTheEnginesWordsBeforeAnythingIsReplaced) {
    const fs::path garbage = dir_ / "garbage.db";
    write_bytes(garbage, header + std::string(8192, '\x5a'));
    const fs::path broken = dir_ / "broken.db";
    ASSERT_EQ(testing::sqlite_exec(broken, "CREATE TABLE t(a, b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                           "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT i, "
                                           "hex(randomblob(50)) FROM n; CREATE INDEX t_b ON t(b);"),
              "");
    std::string pages = read_bytes(broken);
    pages.replace(3 * 4096 + 100, 600, 600, '\xff');  // inside the fourth page, a tree page of t
    write_bytes(broken, pages);
    // What the engine itself says of each file, read by a connection of its own.
    const std::string broken_words = testing::sqlite_exec(broken, "PRAGMA quick_check(1)");
    ASSERT_TRUE(broken_words.ends_with(";") && broken_words != "ok;") << broken_words;

    struct Case {
        const char *label;
        fs::path backup;
        std::string expected;
    };
    const Case cases[] = {
        {"a valid header before garbage", garbage, garbage.string() + " is damaged: file is not a database"},
        {"broken pages", broken, broken.string() + " is damaged: " + broken_words.substr(0, broken_words.size() - 1)},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(verify_sqlite_backup(c.backup.string(), database_.string()).ok()) << c.label;
        auto staged = stage_sqlite_restore(dir_.path().string(), c.backup.string(), database_.string());
        EXPECT_EQ(staged.ok() ? "ok" : staged.message(), c.expected) << c.label;
        staged = make_error("released");
        EXPECT_EQ(read_bytes(database_), old_database_) << c.label;
        EXPECT_TRUE(staged_names(dir_.path()).empty()) << c.label;
    }
}

TEST_F(SqliteRestoreTest, ABackupInWriteAheadLogModePassesTheCheck) {
    ASSERT_EQ(testing::sqlite_exec(backup_, "PRAGMA journal_mode=WAL; INSERT INTO t VALUES ('newer');"), "wal;");
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string(), database_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    ASSERT_TRUE(replace_sqlite_database(database_.string(), std::move(staged).value()).ok());
    EXPECT_EQ(testing::sqlite_exec(database_, "SELECT v FROM t ORDER BY v"), "new;newer;");
    EXPECT_EQ(testing::names_in(dir_.path()), (std::set<std::string>{"app.db", "saved"}));
}

TEST_F(SqliteRestoreTest, AFailedMoveKeepsTheDatabaseAndDeletesTheStagedFile) {
    // The database path names a non-empty directory: nothing can be renamed over it.
    const fs::path occupied = dir_ / "occupied";
    fs::create_directories(occupied / "keep");
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string(), occupied.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    auto replaced = replace_sqlite_database(occupied.string(), std::move(staged).value());
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(replaced.message().starts_with("Failed to replace " + occupied.string() + ": ")) << replaced.message();
    EXPECT_TRUE(fs::is_directory(occupied / "keep"));
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

}  // namespace
}  // namespace morvex::backup
