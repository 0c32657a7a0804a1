// The SQLite restore's file operations on real files: which backups and connections are refused,
// the staged copy's name and the engine's check of it, and its writing into the database, which
// keeps the database's file, permissions and side files.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "backup/sqlite_exec.hpp"
#include "backup/sqlite_process.hpp"
#include "backup/sqlite_restore.hpp"
#include "platform/test_files.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// The length is given because the literal holds a NUL: built from a plain C string it would stop
// after "SQLite format 3", 15 bytes, and lose the sixteenth byte that belongs to the header.
const std::string header{"SQLite format 3\0", 16};

// An empty set is how the tests below see that a staged file was released; other files in the
// directory are ignored, so databases and side files do not disturb the check.
std::set<std::string> staged_names(const fs::path &directory) {
    std::set<std::string> names;
    for (const auto &name : testing::names_in(directory))
        if (name.starts_with(".morvex-restore-")) names.insert(name);
    return names;
}

// The check is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. On a refusal the test has already failed, and the default target only lets it run on to
// its end.
db::sqlite::OpenTarget target_of(const fs::path &database) {
    auto target = restore_target(database.string(), "");
    EXPECT_TRUE(target.ok()) << target.message();
    return target.ok() ? *target : db::sqlite::OpenTarget{};
}

// The staging's outcome without the staged file, which is released (deleted) here.
Result<void> outcome_of(Result<StagedRestore> staged) {
    if (!staged) return std::move(staged).error();
    return runtime::ok();
}

// The staging's outcome with `media` made read-only, as a mount of its own in a private mount
// namespace of a child process (file modes do not bind a test run as root); nothing when this
// process may not make such a mount.
std::optional<std::string> staged_from_read_only_media(const fs::path &staging, const fs::path &media,
                                                       const fs::path &backup) {
    int answer[2];
    if (::pipe(answer) != 0) return std::nullopt;
    // The child must never return into the test runner, which would then run twice; both of its
    // paths end in _exit, which also skips flushing output buffers inherited from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        constexpr int cannot_mount = 77;
        // Order matters. The namespace is made private first, so that the later mounts do not
        // spread to the rest of the system. Then the directory is bound onto itself to become a
        // mount point, and only a second, remounting call can make that bind read-only, since
        // Linux ignores the flag on the first.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(media.c_str(), media.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, media.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(cannot_mount);
        auto staged = stage_sqlite_restore(staging.string(), backup.string());
        const std::string outcome = staged.ok() ? "ok" : staged.message();
        // Since _exit runs no destructors, a staged file would outlive the child; assigning an
        // error over the result drops it while the child can still delete it.
        staged = make_error("released");
        const bool written = ::write(answer[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(answer[1]);
    // Reading goes on until end of file, which comes only because the parent has closed its own
    // copy of the write end. It also comes before the wait, so a child with a long message cannot
    // block on a full pipe while the parent waits for it.
    std::string outcome;
    char chunk[256];
    for (ssize_t got = 0; (got = ::read(answer[0], chunk, sizeof chunk)) > 0;) outcome.append(chunk, got);
    ::close(answer[0]);
    int status = 0;
    // The tests run left to right: a failed fork (-1) is caught before it reaches waitpid, where
    // -1 would mean any child, and the exit status is read only once the child is known to have
    // exited by itself.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return outcome;
}

// Each test gets a fresh directory with a database holding 'old' and a backup holding 'new', so a
// single SELECT tells which content is in place. The byte copies let a test prove that a refused
// or failed restore changed nothing.
class SqliteRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine creates a missing file but not a missing directory, so "saved" must exist
        // before the backup is made.
        fs::create_directories(backup_.parent_path());
        ASSERT_EQ(testing::sqlite_exec(database_, "CREATE TABLE t(v); INSERT INTO t VALUES ('old');"), "");
        ASSERT_EQ(testing::sqlite_exec(backup_, "CREATE TABLE t(v); INSERT INTO t VALUES ('new');"), "");
        old_database_ = read_bytes(database_);
        backup_bytes_ = read_bytes(backup_);
    }

    // Declared first because the paths below are built from it, and members are initialized in
    // declaration order.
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
    // The first fifteen bytes are right and the sixteenth is '!', so a comparison that stopped
    // before the NUL would accept this file.
    write_bytes(dir_ / "no-nul.db", "SQLite format 3!and more bytes");
    write_bytes(dir_ / "text.db", "CREATE TABLE t(x);\n");
    const std::string itself = "The backup file is the database itself";
    struct Case {
        const char *label;
        std::string backup;
        std::string expected;  // "" for no error
    };
    // The hard link is the case that comparing resolved paths would miss: it is a name of its own
    // with no link to follow, and only the file's identity shows it to be the database. The ".."
    // spelling resolves because SetUp made "saved".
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

TEST_F(SqliteRestoreTest, ARestoreTargetIsTheConnectionsOwnUnlessItCannotWrite) {
    const std::string db = database_.string();
    const std::string read_only = "Restore is not supported for read-only SQLite connections";
    struct Case {
        const char *options;
        std::string expected;  // "" for a target
    };
    // Either option alone rules out writing: immutable refuses the connection even beside mode=rw,
    // and both "1" and "true" switch it on. An unknown parameter is an error rather than being
    // ignored.
    const Case cases[] = {
        {"", ""},
        {"?mode=rw", ""},
        {"?mode=rwc&cache=private", ""},
        {"?mode=ro", read_only},
        {"?immutable=1", read_only},
        {"?mode=rw&immutable=true", read_only},
        {"?vfs=memdb", "Restore is not supported for in-memory SQLite databases"},
        {"?journal=off",
         "Invalid SQLite path " + db + ": unknown query parameter `journal` while parsing connection URL"},
    };
    for (const auto &c : cases) {
        auto target = restore_target(db, c.options);
        EXPECT_EQ(target.ok() ? "" : target.message(), c.expected) << c.options;
    }
}

TEST_F(SqliteRestoreTest, StageAndWriteFillTheDatabasesOwnFileWhichKeepsItsPermissions) {
    ::chmod(database_.c_str(), 0640);
    // The inode number recorded here identifies the file itself: a restore that renamed a new file
    // over the old one would leave the same name with another inode.
    struct stat before {};
    ASSERT_EQ(::stat(database_.c_str(), &before), 0);
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    const std::string name = staged->path().filename().string();
    EXPECT_TRUE(name.starts_with(".morvex-restore-"));
    // The prefix is 16 characters long, which leaves 6 for the part that varies: 16 + 6 = 22.
    EXPECT_EQ(name.size(), 22u);
    EXPECT_EQ(read_bytes(database_), old_database_) << "staging only reads the backup";

    // Moving the value out hands the staged file to the write, so the directory listing at the end
    // can demand that it is gone.
    auto written = write_sqlite_database(target_of(database_), database_.string(), std::move(staged).value());
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(testing::sqlite_exec(database_, "SELECT v FROM t"), "new;");
    struct stat after {};
    ASSERT_EQ(::stat(database_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(testing::mode_of(database_), 0640u);
    EXPECT_EQ(testing::names_in(dir_.path()), (std::set<std::string>{"app.db", "saved"}));
}

TEST_F(SqliteRestoreTest, ADatabaseThatNoLongerExistsIsCreatedByTheWrite) {
    fs::remove(database_);
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    ASSERT_TRUE(write_sqlite_database(target_of(database_), database_.string(), std::move(staged).value()).ok());
    EXPECT_EQ(testing::sqlite_exec(database_, "SELECT v FROM t"), "new;");
    // The mode of a new file depends on the umask of the run, so it is compared with a file the
    // engine creates here and not with a fixed number.
    ASSERT_EQ(testing::sqlite_exec(dir_ / "fresh.db", "CREATE TABLE t(v)"), "");
    EXPECT_EQ(testing::mode_of(database_), testing::mode_of(dir_ / "fresh.db")) << "as the engine creates a file";
}

TEST_F(SqliteRestoreTest, ABareDatabaseNameStagesInTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so nothing between here and its
    // restoration may leave the test early; the outcome is kept in a variable and checked
    // afterwards.
    fs::current_path(dir_.path());
    auto staged = stage_sqlite_restore(".", backup_.string());
    const bool in_current = staged.ok() && fs::exists(dir_ / staged->path().filename());
    // Released before the directory is changed back, because a staged path relative to "." would
    // name another place afterwards.
    staged = make_error("released");
    fs::current_path(previous);
    EXPECT_TRUE(in_current);
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

TEST_F(SqliteRestoreTest, FailuresLeaveTheDatabaseAsItWasAndNoStagedFile) {
    struct Case {
        const char *label;
        // The staging is deferred to the loop, so the checks that follow each run concern that
        // case alone.
        std::function<Result<void>()> run;
        std::string expected;
    };
    const std::string db = database_.string();
    const std::string missing_dir = (dir_ / "no-such-dir").string();
    const Case cases[] = {
        {"staging directory missing", [&] { return outcome_of(stage_sqlite_restore(missing_dir, backup_.string())); },
         "Failed to stage restore in " + missing_dir + ": No such file or directory"},
        {"backup missing",
         [&] { return outcome_of(stage_sqlite_restore(dir_.path().string(), (dir_ / "gone").string())); },
         "Failed to open " + (dir_ / "gone").string() + ": No such file or directory"},
        {"backup is a directory",
         [&] { return outcome_of(stage_sqlite_restore(dir_.path().string(), (dir_ / "saved").string())); },
         "Failed to open " + (dir_ / "saved").string() + ": Is a directory"},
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
    // The filler makes the fields after the first 16 bytes impossible: the page size, for
    // instance, reads 0x5a5a = 23130, which is not a power of two.
    write_bytes(garbage, header + std::string(8192, '\x5a'));
    const fs::path broken = dir_ / "broken.db";
    // 2000 rows of 100 hex digits each take some 200 KB, far more than the four pages the damage
    // below relies on.
    ASSERT_EQ(testing::sqlite_exec(broken, "CREATE TABLE t(a, b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                           "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT i, "
                                           "hex(randomblob(50)) FROM n; CREATE INDEX t_b ON t(b);"),
              "");
    std::string pages = read_bytes(broken);
    // With 4096-byte pages the fourth starts at 12288, so bytes 12388 to 12987 are overwritten. As
    // many bytes go in as come out, so the file keeps its size and only the content is wrong.
    pages.replace(3 * 4096 + 100, 600, 600, '\xff');  // inside the fourth page, a tree page of t
    write_bytes(broken, pages);
    // An index whose definition no longer matches what it holds: the quick check finds nothing,
    // and every query that uses the index answers wrongly.
    const fs::path misindexed = dir_ / "misindexed.db";
    // The index still holds 'b1' while its rewritten definition calls for 'c1'. The two values
    // must differ, or the index would match its new definition by chance.
    ASSERT_EQ(testing::sqlite_exec(misindexed, "CREATE TABLE t(b, c); INSERT INTO t VALUES ('b1', 'c1'); CREATE "
                                               "INDEX ib ON t(b); PRAGMA writable_schema=ON; UPDATE sqlite_schema "
                                               "SET sql = 'CREATE INDEX ib ON t(c)' WHERE name = 'ib';"),
              "");
    ASSERT_EQ(testing::sqlite_exec(misindexed, "PRAGMA quick_check"), "ok;");
    // What the engine itself says of each file, read by a connection of its own.
    const auto first_finding = [](const fs::path &file) {
        // The argument 1 stops the check at its first finding, and the final ";" added by
        // sqlite_exec is cut off. Asking the engine keeps the expected text right whatever wording
        // its version uses.
        const std::string words = testing::sqlite_exec(file, "PRAGMA integrity_check(1)");
        EXPECT_TRUE(words.ends_with(";") && words != "ok;") << words;
        return words.substr(0, words.size() - 1);
    };

    struct Case {
        const char *label;
        fs::path backup;
        std::string expected;
    };
    const Case cases[] = {
        {"a valid header before garbage", garbage, garbage.string() + " is damaged: file is not a database"},
        {"broken pages", broken, broken.string() + " is damaged: " + first_finding(broken)},
        {"an index unlike its table", misindexed, misindexed.string() + " is damaged: " + first_finding(misindexed)},
    };
    for (const auto &c : cases) {
        // Verification accepts all three, as their headers are right; the damage is found only by
        // the staging that follows.
        EXPECT_TRUE(verify_sqlite_backup(c.backup.string(), database_.string()).ok()) << c.label;
        auto staged = stage_sqlite_restore(dir_.path().string(), c.backup.string());
        EXPECT_EQ(staged.ok() ? "ok" : staged.message(), c.expected) << c.label;
        staged = make_error("released");
        EXPECT_EQ(read_bytes(database_), old_database_) << c.label;
        EXPECT_TRUE(staged_names(dir_.path()).empty()) << c.label;
    }
}

TEST_F(SqliteRestoreTest, ABackupInWriteAheadLogModePassesTheCheck) {
    ASSERT_EQ(testing::sqlite_exec(backup_, "PRAGMA journal_mode=WAL; INSERT INTO t VALUES ('newer');"), "wal;");
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    ASSERT_TRUE(write_sqlite_database(target_of(database_), database_.string(), std::move(staged).value()).ok());
    EXPECT_EQ(testing::sqlite_exec(database_, "SELECT v FROM t ORDER BY v"), "new;newer;");
    EXPECT_EQ(testing::names_in(dir_.path()), (std::set<std::string>{"app.db", "saved"}));
    // Reading a WAL database can create a log and an index beside it; none may remain next to the
    // backup.
    EXPECT_EQ(testing::names_in(backup_.parent_path()), std::set<std::string>{"app-backup.db"});
}

// On read-only media, a backup in WAL mode whose log lies beside it without its index cannot be
// read at all: the engine may neither make the index nor read the log without one.
TEST_F(SqliteRestoreTest, ABackupTheEngineCannotReadOnReadOnlyMediaIsNamedAsTheFileThatFailedToOpen) {
    const fs::path media = dir_ / "media";
    fs::create_directories(media);
    const fs::path backup = media / "logged.db";
    testing::SqliteProcess writer(backup);
    // With automatic checkpoints off, the table and its row stay in the log, so the main file
    // alone would not show them.
    for (const std::string statement : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0", "CREATE TABLE t(v)",
                                        "INSERT INTO t VALUES ('in the log')"})
        ASSERT_FALSE(writer.exec(statement).starts_with("error")) << statement;
    // A normal close would checkpoint and delete the log; killing the process leaves it behind.
    writer.kill();
    fs::remove(backup.string() + "-shm");
    ASSERT_EQ(testing::names_in(media), (std::set<std::string>{"logged.db", "logged.db-wal"}));

    const auto outcome = staged_from_read_only_media(dir_.path(), media, backup);
    if (!outcome) GTEST_SKIP() << "no private mount namespace for a read-only mount";
    EXPECT_EQ(*outcome, "Failed to open " + backup.string() + ": unable to open database file");
    EXPECT_EQ(testing::names_in(media), (std::set<std::string>{"logged.db", "logged.db-wal"}));
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

TEST_F(SqliteRestoreTest, AFailedWriteKeepsTheDatabaseAndDeletesTheStagedFile) {
    // The database path names a directory: the engine cannot open it as a file.
    const fs::path occupied = dir_ / "occupied";
    // The subdirectory makes the path non-empty, and its survival shows that the failed write did
    // not clear the way for itself.
    fs::create_directories(occupied / "keep");
    auto staged = stage_sqlite_restore(dir_.path().string(), backup_.string());
    ASSERT_TRUE(staged.ok()) << staged.message();
    auto written = write_sqlite_database(target_of(occupied), occupied.string(), std::move(staged).value());
    ASSERT_FALSE(written.ok());
    // Only the start is compared, since the engine's own words follow it.
    EXPECT_TRUE(written.message().starts_with("Failed to replace " + occupied.string() + ": ")) << written.message();
    EXPECT_TRUE(fs::is_directory(occupied / "keep"));
    EXPECT_TRUE(staged_names(dir_.path()).empty());
}

}  // namespace
}  // namespace morvex::backup
