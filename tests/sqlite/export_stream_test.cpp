// Query exports of PRAGMAs on real SQLite files: one that sets a value, or checkpoints, is refused
// before it runs, and the file, the pooled connection and the process keep their state (checked
// with the sqlite3 client and connections of the test's own); the PRAGMAs that only read export the
// rows sqlite3 prints; a connection whose state an export changed is not kept for the pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/export_stream.hpp"
#include "platform/program_run.hpp"
#include "sqlite/engine_connection.hpp"
#include "sqlite/sqlite_test_support.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::sqlite {
namespace {

using testing::ScratchDirectory;

std::string setting_refused(const std::string &name) {
    return "An export only reads, so it does not run PRAGMA " + name +
           " with a value, which can set something in the database file, on the connection or for the whole "
           "program.";
}
const std::string checkpoint_refused =
    "An export only reads, so it does not run PRAGMA wal_checkpoint, which copies the write-ahead log into the "
    "database file.";

// What sqlite3 prints for `sql` on `path`, without the last line end.
std::string sqlite3_prints(const std::string &path, const std::string &sql, const char *mode = "-list") {
    auto run = morvex::testing::run_program({"sqlite3", mode, path, sql});
    EXPECT_EQ(run.exit_status, 0) << sql << ": " << run.output;
    if (run.output.ends_with('\n')) run.output.pop_back();
    return run.output;
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Header bytes 18 and 19, the file format a writer and a reader need: 01 01 with a rollback journal,
// 02 02 with a write-ahead log.
std::string format_bytes(const std::string &path) {
    const auto bytes = file_bytes(path);
    if (bytes.size() < 20) return "short file";
    return fmt::format("{:02x} {:02x}", static_cast<unsigned char>(bytes[18]), static_cast<unsigned char>(bytes[19]));
}

// What a reader received, as `sqlite3 -json` prints it: one object per row, keyed by column name.
Json received_objects(ExportChannel::Receiver receiver) {
    std::vector<std::string> names;
    Json objects = Json::array();
    while (auto chunk = receiver.receive()) {
        if (const auto *columns = std::get_if<ExportColumns>(&*chunk)) names = columns->names;
        auto *batch = std::get_if<ExportRows>(&*chunk);
        if (batch == nullptr) continue;
        for (const auto row : std::move(*batch).cells()) {
            Json object = Json::object();
            for (std::size_t at = 0; at < names.size(); ++at) object[names[at]] = records::json_of(row[at]);
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

// The process's heap limits, put back whatever a test did to them.
class HeapLimitsKept {
public:
    HeapLimitsKept() : hard_(sqlite3_hard_heap_limit64(-1)), soft_(sqlite3_soft_heap_limit64(-1)) {}
    ~HeapLimitsKept() {
        sqlite3_hard_heap_limit64(hard_);
        sqlite3_soft_heap_limit64(soft_);
    }
    HeapLimitsKept(const HeapLimitsKept &) = delete;
    HeapLimitsKept &operator=(const HeapLimitsKept &) = delete;
    sqlite3_int64 hard() const { return hard_; }

private:
    sqlite3_int64 hard_;
    sqlite3_int64 soft_;
};

class SqliteExportPragmas : public ::testing::Test {
protected:
    // A new file in the scratch directory with the table t and what `sql` adds.
    std::string database(const std::string &name, const std::string &sql = "") {
        auto path = scratch_.file(name);
        testing::run_directly(path,
                              "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a');" + sql);
        return path;
    }
    SharedDriver driver_on(const std::string &path) {
        auto driver = testing::connect(runtime_, path);
        EXPECT_TRUE(driver.ok()) << driver.message();
        return driver.ok() ? *driver : nullptr;
    }
    void close(const SharedDriver &driver) { EXPECT_TRUE(runtime::block_on(runtime_, driver->close()).ok()); }

    // The driver's export of `sql`, and what `read` made of the chunks the reader received.
    template <class Read>
    auto export_query(DatabaseDriver &driver, const std::string &sql, Read read) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reading = std::async(std::launch::async, std::move(read), std::move(receiver));
        auto exported = runtime::block_on(runtime_,
                                          db::testing::stream_then_finish(driver, "", sql, std::move(sender)));
        return std::pair{std::move(exported.outcome), reading.get()};
    }
    Result<void> export_query(DatabaseDriver &driver, const std::string &sql) {
        return export_query(driver, sql, db::testing::read_all).first;
    }
    Json console_cell(DatabaseDriver &driver, const std::string &sql) {
        auto result = runtime::block_on(runtime_, driver.execute_query("", sql));
        EXPECT_TRUE(result.ok()) << sql << ": " << result.message();
        return result.ok() && !result->rows.empty() ? records::json_of(result->rows[0][0]) : Json();
    }

    ScratchDirectory scratch_;
    runtime::Runtime runtime_;
};

// Each on a file of its own in rollback-journal mode. After the refusal the file is still in that
// mode (its header and sqlite3 say so), the pooled connection still journals and shares the file
// (sqlite3 can write after the driver has read), and the process has no heap limit, so another
// connection can still allocate a megabyte.
TEST_F(SqliteExportPragmas, ASettingIsRefusedAndTheFileTheConnectionAndTheProcessKeepTheirs) {
    const struct {
        const char *sql;
        const char *name;
    } settings[] = {
        {"PRAGMA journal_mode=WAL", "journal_mode"},          {"PRAGMA main.journal_mode = 'wal'", "journal_mode"},
        {"PRAGMA \"journal_mode\"(WAL)", "journal_mode"},     {"pragma Main.[JOURNAL_Mode] = wal", "journal_mode"},
        {"PRAGMA journal_mode=OFF", "journal_mode"},          {"PRAGMA locking_mode=EXCLUSIVE", "locking_mode"},
        {"PRAGMA hard_heap_limit=300000", "hard_heap_limit"}, {"PRAGMA query_only = OFF", "query_only"},
        {"SELECT * FROM pragma_optimize(-1)", "optimize"},
    };
    int file = 0;
    for (const auto &c : settings) {
        SCOPED_TRACE(c.sql);
        const auto path = database(fmt::format("setting{}.db", file++));
        const auto driver = driver_on(path);
        ASSERT_TRUE(driver);
        const HeapLimitsKept limits;

        const auto refused = export_query(*driver, c.sql);
        EXPECT_EQ(refused.ok() ? "exported" : refused.message(), setting_refused(c.name));

        {
            const testing::EngineConnection other(path);
            other.exec("SELECT length(randomblob(1000000))");
        }
        EXPECT_EQ(sqlite3_hard_heap_limit64(-1), limits.hard());
        EXPECT_EQ(console_cell(*driver, "SELECT count(*) FROM t"), 1);
        EXPECT_EQ(console_cell(*driver, "PRAGMA journal_mode"), Json("delete"));
        const auto write = morvex::testing::run_program({"sqlite3", path, "UPDATE t SET v = 'b'"});
        EXPECT_EQ(write.exit_status, 0) << write.output;
        EXPECT_EQ(sqlite3_prints(path, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(format_bytes(path), "01 01");
        close(driver);
    }
}

// A file in write-ahead-log mode whose last commit (one before each case) another program still holds
// in the log (it keeps the file open, so nothing checkpoints it on close): no form of the checkpoint
// copies it into the file, or empties the log, and the file stays in its mode.
TEST_F(SqliteExportPragmas, ACheckpointIsRefusedInEveryFormAndTheLogStaysAsItWas) {
    const auto path = database("wal.db", "PRAGMA journal_mode = WAL;");
    const testing::EngineConnection writer(path);
    const auto driver = driver_on(path);
    ASSERT_TRUE(driver);
    const struct {
        const char *sql;
        std::string message;
    } cases[] = {
        {"PRAGMA wal_checkpoint", checkpoint_refused},
        {"PRAGMA main.wal_checkpoint(TRUNCATE)", checkpoint_refused},
        {"PRAGMA \"wal_checkpoint\"", checkpoint_refused},
        {"pragma MAIN.'Wal_Checkpoint' = full", checkpoint_refused},
        {"PRAGMA journal_mode = DELETE", setting_refused("journal_mode")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        writer.exec("INSERT INTO t (v) VALUES ('b')");
        const auto file = file_bytes(path);
        const auto log = file_bytes(path + "-wal");

        const auto refused = export_query(*driver, c.sql);
        EXPECT_EQ(refused.ok() ? "exported" : refused.message(), c.message);

        EXPECT_TRUE(file_bytes(path) == file) << "the file changed";
        EXPECT_TRUE(file_bytes(path + "-wal") == log) << "the log changed";
        EXPECT_EQ(format_bytes(path), "02 02");
    }
    EXPECT_EQ(sqlite3_prints(path, "SELECT count(*) FROM t"), "6");
    close(driver);
}

// The PRAGMAs whose argument names what they read, plain readings and a table-valued form export
// the rows sqlite3 prints for them.
TEST_F(SqliteExportPragmas, APragmaThatOnlyReadsExportsItsRows) {
    const auto path = database("readings.db",
                               "PRAGMA user_version = 7; CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                               "CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES parent (id));"
                               "CREATE INDEX t_v ON t (v DESC); INSERT INTO parent VALUES (1);"
                               "INSERT INTO child VALUES (1, 1), (2, 9);");
    const auto driver = driver_on(path);
    ASSERT_TRUE(driver);
    const char *readings[] = {
        "PRAGMA user_version",
        "PRAGMA journal_mode",
        "PRAGMA table_info(t)",
        "PRAGMA main.table_xinfo(\"t\")",
        "PRAGMA table_list(child)",
        "PRAGMA index_list('t')",
        "PRAGMA index_info(t_v)",
        "PRAGMA INDEX_XINFO(t_v)",
        "PRAGMA foreign_key_list(child)",
        "PRAGMA foreign_key_check(child)",
        "PRAGMA integrity_check(t)",
        "PRAGMA quick_check(1)",
        "SELECT name, type FROM pragma_table_info('t') ORDER BY cid DESC",
    };
    for (const char *sql : readings) {
        SCOPED_TRACE(sql);
        auto [exported, rows] = export_query(*driver, sql, received_objects);
        ASSERT_TRUE(exported.ok()) << exported.message();
        const auto printed = sqlite3_prints(path, sql, "-json");
        EXPECT_EQ(rows, printed.empty() ? Json::array() : Json::parse(printed));
        EXPECT_FALSE(rows.empty());
    }
    close(driver);
}

// stream_statement on a connection of the test's own, with a temporary table to tell it from a new one.
class SqliteExportSession : public ::testing::Test {
protected:
    void SetUp() override {
        testing::run_directly(path_, "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
        auto target = open_target(path_, "");
        ASSERT_TRUE(target.ok()) << target.message();
        auto opened = runtime::block_on(runtime_, Connection::open(std::move(target).value()));
        ASSERT_TRUE(opened.ok()) << opened.message();
        connection_ = std::move(opened).value();
        auto mark = [](sqlite3 *db) { return execute_plain(db, "CREATE TEMP TABLE marker (a)"); };
        ASSERT_TRUE(runtime::block_on(runtime_, connection_->run(std::move(mark))).ok());
    }

    StreamOutcome stream(const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reading = std::async(std::launch::async, db::testing::read_all, std::move(receiver));
        auto outcome = runtime::block_on(runtime_, [&, &sender = sender]() -> boost::asio::awaitable<StreamOutcome> {
            ExportSink sink(std::move(sender));
            auto streaming = stream_statement(*connection_, sql, sink);
            co_return co_await std::move(streaming);
        }());
        reading.get();
        return outcome;
    }

    ScratchDirectory scratch_;
    const std::string path_ = scratch_.file("data.db");
    runtime::Runtime runtime_;
    std::unique_ptr<Connection> connection_;
};

// The connection's state is read before and after the export. Nothing a PRAGMA may still do in an
// export changes it, but the file can: another program turns it to a write-ahead log, which the
// connection takes up while the export reads the table. The connection is then no longer the one
// it was and is not kept; a refused PRAGMA left it as it was.
TEST_F(SqliteExportSession, AConnectionIsKeptOnlyWhenItsStateIsTheOneItCameWith) {
    const auto plain = stream("SELECT a FROM t");
    ASSERT_TRUE(plain.result.ok()) << plain.result.message();
    EXPECT_TRUE(plain.keep_connection);

    const auto refused = stream("PRAGMA locking_mode = EXCLUSIVE");
    EXPECT_EQ(refused.result.ok() ? "exported" : refused.result.message(), setting_refused("locking_mode"));
    EXPECT_TRUE(refused.keep_connection);

    EXPECT_EQ(sqlite3_prints(path_, "PRAGMA journal_mode = WAL"), "wal");
    const auto converted = stream("SELECT a FROM t");
    ASSERT_TRUE(converted.result.ok()) << converted.result.message();
    EXPECT_FALSE(converted.keep_connection);
}

}  // namespace
}  // namespace morvex::db::sqlite
