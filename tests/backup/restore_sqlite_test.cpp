// restore_database on an SQLite connection: the file is replaced while the connection is closed
// and reopened afterwards; refused backups (damaged ones among them) leave the connection open and
// the file untouched.
#include "backup/command_fixture.hpp"
#include "backup/sqlite_exec.hpp"
#include "records/result_rows.hpp"

namespace morvex::backup::testing {
namespace {

class SqliteRestore : public BackupCommandTest {
protected:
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

    dispatch::Answer restore(const fs::path &backup) {
        return call(
            "restore_database",
            {{"request",
              {{"connection_id", "lite"}, {"database", ""}, {"input_path", backup.string()}, {"format", "auto"}}}});
    }

    std::string value_seen_by_connection() {
        auto driver = runtime::block_on(runtime_, state_->pool->get_driver("lite"));
        if (!driver) return "error: " + driver.message();
        auto result = runtime::block_on(runtime_, (*driver)->execute_query("", "SELECT v FROM t"));
        if (!result) return "error: " + result.message();
        return nlohmann::json(records::json_of(result->rows)).dump();
    }

    std::vector<std::string> staged_leftovers() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(live_.parent_path())) {
            if (entry.path().filename().string().starts_with(".morvex-restore-")) names.push_back(entry.path());
        }
        return names;
    }

    fs::path live_ = scratch_ / "data" / "live.db";
    fs::path backup_ = scratch_ / "backup.db";
};

TEST_F(SqliteRestore, ReplacesTheFileWhileConnectedAndReopensTheConnection) {
    EXPECT_EQ(text(restore(backup_)), "ok: Restore completed");
    EXPECT_EQ(value_seen_by_connection(), R"([["new"]])");
    EXPECT_TRUE(staged_leftovers().empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(SqliteRestore, RefusedBackupsLeaveTheConnectionOpenAndTheFileAsItWas) {
    const auto link = scratch_ / "link.db";
    fs::create_symlink(live_, link);
    const auto hard_link = scratch_ / "hard.db";
    fs::create_hard_link(live_, hard_link);
    const auto short_file = scratch_ / "short.db";
    write_bytes(short_file, "0123456789");
    const auto wrong_terminator = scratch_ / "wrong.db";
    write_bytes(wrong_terminator, std::string("SQLite format 3") + "X" + std::string(100, '\0'));
    const auto garbage = scratch_ / "garbage.db";
    write_bytes(garbage, std::string("SQLite format 3") + '\0' + std::string(4096, 'x'));
    const auto missing = scratch_ / "missing.db";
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
    for (const auto &c : cases) {
        EXPECT_EQ(text(restore(c.backup)), c.expected) << c.backup;
        EXPECT_EQ(value_seen_by_connection(), R"([["old"]])") << c.backup;
    }
    EXPECT_TRUE(staged_leftovers().empty());
}

TEST_F(SqliteRestore, AFailedReplacementStillReopensAndAnswersItsOwnError) {
    // A side file that cannot be deleted: a directory with something in it.
    auto journal = live_;
    journal += "-journal";
    fs::create_directories(journal / "held");
    const auto answer = text(restore(backup_));
    EXPECT_TRUE(answer.starts_with("error: Failed to remove stale " + journal.string() + ": ")) << answer;
    EXPECT_TRUE(staged_leftovers().empty());
    fs::remove_all(journal);
    EXPECT_EQ(value_seen_by_connection(), R"([["old"]])");
}

TEST_F(SqliteRestore, AReplacedFileThatCannotBeOpenedAgainLeavesTheConnectionClosed) {
    refuse_sqlite_connects_ = true;
    EXPECT_EQ(text(restore(backup_)), "error: Restore completed, but reconnecting failed: Failed to open SQLite "
                                      "database at " +
                                          live_.string() + ": refused by the test. Reconnect manually.");
    EXPECT_FALSE(is_open("lite"));
    EXPECT_EQ(morvex::testing::sqlite_exec(live_, "SELECT v FROM t"), "new;");
}

}  // namespace
}  // namespace morvex::backup::testing
