// restore_database on an SQLite connection: the backup, its log included, is written into the
// database by the engine while the connection is closed, and the connection reopened afterwards;
// other programs with the file open stay coherent, an open transaction of theirs is waited for and
// then kept, and refused backups (damaged ones among them) leave the connection open and the file
// untouched. Another program is a python3 process, the oracle the sqlite3 shell.
#include <chrono>

#include "backup/command_fixture.hpp"
#include "backup/sqlite_exec.hpp"
#include "backup/sqlite_process.hpp"
#include "records/result_rows.hpp"

namespace morvex::backup::testing {
namespace {

// Each test starts with live.db in WAL mode holding 'old', open on the connection "lite", and a
// backup holding 'new', so the value read back tells whether a restore took place. The helpers
// take a connection id, which lets tests add further connections and databases beside that one.
class SqliteRestore : public BackupCommandTest {
protected:
    // The files are written before the connection opens, and the last step reads a row through it.
    // A failed ASSERT here keeps the test body from running on a half-built state.
    void SetUp() override {
        fs::create_directories(live_.parent_path());
        ASSERT_EQ(morvex::testing::sqlite_exec(
                      live_, "PRAGMA journal_mode=WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('old');"),
                  "wal;");
        ASSERT_EQ(morvex::testing::sqlite_exec(backup_, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('new');"), "");
        auto config = server_config("lite", records::DbType::Sqlite);
        config.database = live_.string();
        open_connection(config);
        ASSERT_EQ(value_seen_by_connection(), R"([["old"]])");  // the driver now holds the file open
    }

    // The "database" field stays empty because the target is the file named in the connection's
    // config.
    dispatch::Answer restore(const fs::path &backup, const std::string &id = "lite") {
        return call("restore_database",
                    {{"request",
                      {{"connection_id", id}, {"database", ""}, {"input_path", backup.string()}, {"format", "auto"}}}});
    }

    // A database of its own in `journal_mode`, holding 'old', open on a connection of that name.
    fs::path open_database_in(const std::string &journal_mode) {
        fs::path file = live_.parent_path() / (journal_mode + ".db");
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(morvex::testing::sqlite_exec(file, "PRAGMA journal_mode=" + journal_mode +
                                                         "; CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('old');"),
                  journal_mode + ";");
        auto config = server_config(journal_mode, records::DbType::Sqlite);
        config.database = file.string();
        open_connection(config);
        return file;
    }

    // The driver is fetched from the pool on every call, so after a restore this reads through
    // whatever the pool holds then. Failures come back as "error: ..." text, which can't equal the
    // expected JSON. Each row is an array of its columns: two rows read as [["new"],["theirs"]],
    // in an order fixed by ORDER BY.
    std::string value_seen_by_connection(const std::string &id = "lite") {
        auto driver = runtime::block_on(runtime_, state_->pool->get_driver(id));
        if (!driver) return "error: " + driver.message();
        auto result = runtime::block_on(runtime_, (*driver)->execute_query("", "SELECT v FROM t ORDER BY v"));
        if (!result) return "error: " + result.message();
        return nlohmann::json(records::json_of(result->rows)).dump();
    }

    // Looks only in the directory of live.db, for names that begin with the staging prefix. The
    // full paths are returned, though the callers only ask whether there are any.
    std::vector<std::string> staged_leftovers() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(live_.parent_path())) {
            if (entry.path().filename().string().starts_with(".morvex-restore-")) names.push_back(entry.path());
        }
        return names;
    }

    // Both paths are built from scratch_, a base class member and therefore initialised first. The
    // backup lies outside "data", so listings of that directory hold only the databases under test
    // and what appears beside them.
    fs::path live_ = scratch_ / "data" / "live.db";
    fs::path backup_ = scratch_ / "backup.db";
};

TEST_F(SqliteRestore, ReplacesTheFileWhileConnectedAndReopensTheConnection) {
    // No step closes the connection first: the command has to do this itself and have it open
    // again by the time the next line reads through it.
    EXPECT_EQ(text(restore(backup_)), "ok: Restore completed");
    EXPECT_EQ(value_seen_by_connection(), R"([["new"]])");
    EXPECT_TRUE(staged_leftovers().empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(SqliteRestore, RefusedBackupsLeaveTheConnectionOpenAndTheFileAsItWas) {
    const auto link = scratch_ / "link.db";
    fs::create_symlink(live_, link);
    // A hard link is a second name of equal rank, so resolving paths can't lead from it to
    // live.db; only the identity of the file on disk shows that they are the same.
    const auto hard_link = scratch_ / "hard.db";
    fs::create_hard_link(live_, hard_link);
    // Ten bytes are fewer than the 16 of the SQLite header string, so the check must cope with a
    // short read.
    const auto short_file = scratch_ / "short.db";
    write_bytes(short_file, "0123456789");
    // The header string is 15 visible characters and a zero byte. Here an X stands in place of the
    // zero, so comparing the text alone would accept the file.
    const auto wrong_terminator = scratch_ / "wrong.db";
    write_bytes(wrong_terminator, std::string("SQLite format 3") + "X" + std::string(100, '\0'));
    // The full header string is right and only the 4096 bytes after it are nonsense, so this file
    // passes the header check and is refused with the engine's own message. The zero is added as a
    // character because a string literal would end at it.
    const auto garbage = scratch_ / "garbage.db";
    write_bytes(garbage, std::string("SQLite format 3") + '\0' + std::string(4096, 'x'));
    const auto missing = scratch_ / "missing.db";
    // Covers the main file alone, not its log; the rows are checked separately through the
    // connection.
    const auto before = read_bytes(live_);
    struct Case {
        fs::path backup;
        std::string expected;
    };
    const Case cases[] = {
        {live_, "error: The backup file is the database itself"},
        {scratch_ / "data" / ".." / "data" / "live.db", "error: The backup file is the database itself"},
        {link, "error: The backup file is the database itself"},
        {hard_link, "error: The backup file is the database itself"},
        {short_file, "error: " + short_file.string() + " is not a SQLite database"},
        {wrong_terminator, "error: " + wrong_terminator.string() + " is not a SQLite database"},
        {garbage, "error: " + garbage.string() + " is damaged: file is not a database"},
        {missing, "error: Failed to open " + missing.string() + ": No such file or directory"},
    };
    // All cases run against the same live.db and connection, so each one also shows that the
    // refusals before it did no lasting harm.
    for (const auto &c : cases) {
        EXPECT_EQ(text(restore(c.backup)), c.expected) << c.backup;
        EXPECT_EQ(value_seen_by_connection(), R"([["old"]])") << c.backup;
        EXPECT_TRUE(read_bytes(live_) == before) << c.backup << ": the file's bytes";
    }
    EXPECT_TRUE(staged_leftovers().empty());
}

TEST_F(SqliteRestore, AnotherProgramWithTheDatabaseOpenReadsTheRestoredRowsAndKeepsItsFiles) {
    // The two modes differ in how other processes learn of a change: WAL readers follow the log
    // and its shared index, the others the change counter in the file header.
    for (const std::string mode : {"wal", "delete"}) {
        const auto file = open_database_in(mode);
        morvex::testing::SqliteProcess other(file);
        // This read makes the other process really open the file, with its side files in WAL mode,
        // so the listing has to be taken after it.
        ASSERT_EQ(other.exec("SELECT v FROM t"), "old;") << mode;
        const auto side_files_before = names_in(file.parent_path());

        EXPECT_EQ(text(restore(backup_, mode)), "ok: Restore completed") << mode;
        // The other process has not reopened anything. Had the file been swapped for a new one by
        // renaming, it would still hold the old one and read 'old'.
        EXPECT_EQ(other.exec("SELECT v FROM t"), "new;") << mode;
        // A write from the other process, seen afterwards by both the shell and the connection,
        // shows that all three work on one file and that no lock was left behind.
        EXPECT_EQ(other.exec("INSERT INTO t VALUES ('theirs')"), "") << mode;
        EXPECT_EQ(morvex::testing::sqlite3_shell(file, "SELECT v FROM t ORDER BY v"), "new\ntheirs\n") << mode;
        EXPECT_EQ(value_seen_by_connection(mode), R"([["new"],["theirs"]])") << mode;
        EXPECT_EQ(names_in(file.parent_path()), side_files_before) << mode << ": the log it holds open stays";
    }
    EXPECT_TRUE(staged_leftovers().empty());
}

// The write waits for another program's transaction as long as a statement of the connection
// would, and gives up without touching the file; that program then commits as if nothing happened.
TEST_F(SqliteRestore, AnotherProgramsOpenTransactionIsWaitedForThenKeptAndTheConnectionReopened) {
    for (const std::string mode : {"wal", "delete"}) {
        const auto file = open_database_in(mode);
        morvex::testing::SqliteProcess other(file);
        // IMMEDIATE takes the write lock at once instead of at the first write.
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), "") << mode;
        ASSERT_EQ(other.exec("INSERT INTO t VALUES ('theirs')"), "") << mode;

        const auto started = std::chrono::steady_clock::now();
        const auto answer = text(restore(backup_, mode));
        // An upper bound only, so that an endless wait fails the test; how long the restore does
        // wait is not measured.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << mode;
        EXPECT_EQ(answer, "error: Failed to replace " + file.string() + ": database is locked") << mode;
        EXPECT_EQ(other.exec("COMMIT"), "") << mode;
        EXPECT_EQ(morvex::testing::sqlite3_shell(file, "SELECT v FROM t ORDER BY v"), "old\ntheirs\n") << mode;
        // The connection was closed for the attempt, so this also shows that it is reopened after
        // a failed write.
        EXPECT_EQ(value_seen_by_connection(mode), R"([["old"],["theirs"]])") << mode;
    }
    EXPECT_TRUE(staged_leftovers().empty());
}

// A writer that keeps its log (no checkpoint) holds commits that only the log has: the restore
// reads what the engine reads, whether that writer still runs or was killed.
TEST_F(SqliteRestore, ABackupsUncheckpointedLogIsRestoredWithIt) {
    for (const bool writer_killed : {false, true}) {
        const auto backup = scratch_ / (writer_killed ? "killed-writer.db" : "running-writer.db");
        morvex::testing::SqliteProcess writer(backup);
        // Run twice, with a truncating checkpoint between: the first ten rows end up in the file
        // and the second ten only in the log. A restore that copied the file alone would give 10
        // rows, one that reads the log as well gives 20.
        const std::string ten_rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                                     "INSERT INTO t SELECT 'row ' || i FROM n";
        const std::string statements[] = {"PRAGMA journal_mode=WAL",         "PRAGMA wal_autocheckpoint=0",
                                          "CREATE TABLE t(v TEXT)",          ten_rows,
                                          "PRAGMA wal_checkpoint(TRUNCATE)", ten_rows};
        for (const auto &statement : statements) {
            ASSERT_FALSE(writer.exec(statement).starts_with("error")) << statement;
        }
        // Killing matters: an orderly close of the last connection would checkpoint the log into
        // the file and delete it, leaving nothing to test.
        if (writer_killed) writer.kill();
        ASSERT_TRUE(fs::exists(backup.string() + "-wal"));
        ASSERT_EQ(morvex::testing::sqlite3_shell(backup, "SELECT count(*) FROM t"), "20\n");

        EXPECT_EQ(text(restore(backup)), "ok: Restore completed") << writer_killed;
        EXPECT_EQ(morvex::testing::sqlite3_shell(live_, "SELECT count(*) FROM t"), "20\n") << writer_killed;
        if (!writer_killed) {
            EXPECT_EQ(writer.exec("INSERT INTO t VALUES ('later')"), "") << "the writer goes on";
        }
    }
    EXPECT_TRUE(staged_leftovers().empty());
}

// A backup in WAL mode without a log beside it (say on read-only media) is read without making one.
TEST_F(SqliteRestore, ABackupWithoutALogIsReadWithoutCreatingSideFilesBesideIt) {
    const auto media = scratch_ / "media";
    fs::create_directories(media);
    const auto backup = media / "backup.db";
    ASSERT_EQ(morvex::testing::sqlite_exec(
                  backup, "PRAGMA journal_mode=WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('new');"),
              "wal;");
    // When its last connection closes, the engine removes the log, but the file's header still
    // says WAL. Opening such a file the usual way creates the side files anew.
    ASSERT_EQ(names_in(media), std::set<std::string>{"backup.db"});
    // Without write permission on the directory, no file can be created in it. Root is not held
    // back by this, so the names are compared again after the restore.
    fs::permissions(media, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto answer = text(restore(backup));
    // Write permission comes back before the checks, since entries of the directory can't be
    // deleted without it.
    fs::permissions(media, fs::perms::owner_all);
    EXPECT_EQ(answer, "ok: Restore completed");
    EXPECT_EQ(names_in(media), std::set<std::string>{"backup.db"});
    EXPECT_EQ(value_seen_by_connection(), R"([["new"]])");
}

// A writer whose transaction outgrew its cache has written uncommitted pages into the file, and
// the rollback journal beside it holds the committed ones: while it runs, the file is locked; once
// it is gone (here: both files copied as they were), the engine must roll the journal back first.
// Neither may be restored as it lies on disk.
TEST_F(SqliteRestore, ABackupWithAnUnfinishedTransactionIsNeverRestored) {
    const auto backup = scratch_ / "spilled.db";
    // Each of the 3000 rows holds 'OLD' and 100 hex digits, some 300 kB in all, far more than the
    // two pages of cache the writer gets below. The UPDATE therefore has to write changed pages
    // into the file before any commit.
    ASSERT_EQ(morvex::testing::sqlite_exec(
                  backup, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                          "ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO t(b) SELECT 'OLD' || "
                          "hex(randomblob(50)) FROM n;"),
              "");
    morvex::testing::SqliteProcess writer(backup);
    for (const std::string statement : {"PRAGMA cache_size=2", "BEGIN", "UPDATE t SET b = 'NEW' || substr(b, 4)"})
        ASSERT_EQ(writer.exec(statement), "") << statement;
    const fs::path journal = backup.string() + "-journal";
    ASSERT_TRUE(fs::exists(journal));
    // The engine finds a journal by the database's name plus "-journal", so the pair is copied
    // under its own names into another directory. The copies carry no lock from the writer.
    const auto crashed = scratch_ / "crashed";
    fs::create_directories(crashed);
    const auto copied = crashed / "spilled.db";
    fs::copy_file(backup, copied);
    fs::copy_file(journal, copied.string() + "-journal");
    // Taken before the restores and compared before the sqlite3 run at the end, since that run
    // rolls the journal back and so changes both files.
    const auto copied_bytes = read_bytes(copied);
    const auto copied_journal = read_bytes(copied.string() + "-journal");
    const auto before = read_bytes(live_);

    const auto started = std::chrono::steady_clock::now();
    // The writer is still inside its transaction, so the refusal rests on its lock; the copy below
    // is locked by nobody and is refused for its journal.
    EXPECT_EQ(text(restore(backup)),
              "error: Failed to open " + backup.string() + ": database is locked by another program");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(text(restore(copied)), "error: " + copied.string() + " holds an unfinished transaction in " +
                                         copied.string() +
                                         "-journal; open it once with sqlite3, which rolls the transaction back, "
                                         "then restore again");
    EXPECT_TRUE(read_bytes(live_) == before) << "the database's bytes";
    EXPECT_EQ(value_seen_by_connection(), R"([["old"]])");
    EXPECT_TRUE(read_bytes(copied) == copied_bytes && read_bytes(copied.string() + "-journal") == copied_journal)
        << "the backup and its journal are left as they were";
    EXPECT_TRUE(staged_leftovers().empty());

    // The engine's own reading of the copy, once it may roll the journal back: the committed rows.
    EXPECT_EQ(morvex::testing::run_program(
                  {"/usr/bin/sqlite3", copied.string(), "SELECT substr(b, 1, 3), count(*) FROM t GROUP BY 1"})
                  .output,
              "OLD|3000\n");
}

// "sqlite://" and an absolute path: the driver opens "//path", the connection's own file; read as a
// relative path the text would name a decoy under the working directory.
TEST_F(SqliteRestore, ASqliteUrlWithTwoSlashesIsRestoredIntoTheConnectionsOwnFile) {
    const auto decoy_root = scratch_ / "cwd";
    // relative_path drops the leading slash: for /tmp/s/data/live.db the decoy is
    // /tmp/s/cwd/tmp/s/data/live.db, just where the URL's text would lead if taken relative to
    // cwd.
    const auto decoy = decoy_root / live_.relative_path();
    fs::create_directories(decoy.parent_path());
    ASSERT_EQ(morvex::testing::sqlite_exec(decoy, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('decoy');"), "");
    const auto decoy_bytes = read_bytes(decoy);
    auto config = server_config("slashes", records::DbType::Sqlite);
    // live_ begins with a slash of its own, so "sqlite:/" and the path together give two.
    config.database = "sqlite:/" + live_.string();
    open_connection(config);

    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is set for this one call and put
    // back before any check.
    fs::current_path(decoy_root);
    const auto answer = text(restore(backup_, config.id));
    fs::current_path(previous);
    EXPECT_EQ(answer, "ok: Restore completed");
    EXPECT_EQ(morvex::testing::sqlite3_shell(live_, "SELECT v FROM t"), "new\n");
    EXPECT_EQ(value_seen_by_connection(config.id), R"([["new"]])");
    EXPECT_TRUE(read_bytes(decoy) == decoy_bytes) << "the decoy is untouched";
}

TEST_F(SqliteRestore, ABackupWhosePageSizeDiffersFromAWalDatabasesIsRefusedAndChangesNothing) {
    const auto small_pages = scratch_ / "small-pages.db";
    ASSERT_EQ(morvex::testing::sqlite_exec(
                  small_pages, "PRAGMA page_size=1024; CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('new');"),
              "");
    const auto before = read_bytes(live_);
    EXPECT_EQ(text(restore(small_pages)), "error: The backup's page size (1024 bytes) differs from the database's "
                                          "(4096 bytes) in WAL mode; the database is unchanged");
    EXPECT_TRUE(read_bytes(live_) == before) << "the file's bytes";
    EXPECT_EQ(morvex::testing::sqlite3_shell(live_, "SELECT v FROM t"), "old\n");
    EXPECT_EQ(value_seen_by_connection(), R"([["old"]])");
    EXPECT_TRUE(staged_leftovers().empty());
}

TEST_F(SqliteRestore, AReadOnlyConnectionRefusesARestoreBeforeStagingAndKeepsItsFile) {
    const auto before = read_bytes(live_);
    // Two separate ways to open a file without writing: one forbids writes, the other declares
    // that the file never changes.
    for (const std::string options : {"?mode=ro", "?immutable=1"}) {
        auto config = server_config("read-only" + options, records::DbType::Sqlite);
        config.database = "sqlite:" + live_.string() + options;
        open_connection(config);
        EXPECT_EQ(text(restore(backup_, config.id)), "error: Restore is not supported for read-only SQLite connections")
            << options;
        // The refusal comes before the connection is closed, so there is no reopening involved
        // here.
        EXPECT_TRUE(is_open(config.id)) << options;
        EXPECT_EQ(value_seen_by_connection(config.id), R"([["old"]])") << options;
    }
    EXPECT_TRUE(read_bytes(live_) == before) << "the file's bytes";
    EXPECT_EQ(morvex::testing::sqlite3_shell(live_, "SELECT v FROM t"), "old\n");
    EXPECT_TRUE(staged_leftovers().empty());
}

TEST_F(SqliteRestore, AReplacedFileThatCannotBeOpenedAgainLeavesTheConnectionClosed) {
    // Set only after SetUp has opened "lite", so it is the reconnect at the end of the restore
    // that it hits.
    refuse_sqlite_connects_ = true;
    EXPECT_EQ(text(restore(backup_)), "error: Restore completed, but reconnecting failed: Failed to open SQLite "
                                      "database at " +
                                          live_.string() + ": refused by the test. Reconnect manually.");
    EXPECT_FALSE(is_open("lite"));
    // Read without the driver: the data had already been replaced when the reconnect failed, which
    // is why the answer says that the restore completed.
    EXPECT_EQ(morvex::testing::sqlite_exec(live_, "SELECT v FROM t"), "new;");
}

}  // namespace
}  // namespace morvex::backup::testing
