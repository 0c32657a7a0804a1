// Backups and the pg_restore run with the real tools against the real test servers, and an SQLite
// backup of a database that is open in the pool: formats, data flags, names that look like options
// or connection strings, TLS that must be verified, and the live log of a real restore.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "backup/backup.hpp"
#include "backup/file_size_limit.hpp"
#include "backup/sqlite_exec.hpp"
#include "backup/tool_run.hpp"
#include "platform/child_process.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_driver.hpp"
#include "support/test_servers.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;
using records::DbType;

std::string unique_name(std::string_view stem) {
    static std::atomic<int> next{0};
    return fmt::format("{}_{}_{}", stem, ::getpid(), next++);
}

bool contains(const std::string &text, std::string_view part) { return text.find(part) != std::string::npos; }

// Server backups keep their configurations in a pool of fake drivers, so that a configuration the
// real driver would refuse (a wrong password, an untrusted certificate) still reaches the tool.
class ServerBackupTest : public ::testing::Test {
protected:
    ServerBackupTest() : stored_(connector_.factory()) {}

    std::string keep(db::PoolManager &pool, records::ConnectionConfig config) {
        config.id = unique_name("conn");
        auto connected = runtime::block_on(runtime_, pool.connect(config));
        EXPECT_TRUE(connected.ok()) << connected.message();
        return config.id;
    }
    std::string keep(records::ConnectionConfig config) { return keep(stored_, std::move(config)); }

    std::string backup(db::PoolManager &pool, const std::string &id, std::string database, const fs::path &output,
                       std::string format, bool schema_only = false, bool data_only = false) {
        records::BackupRequest request{id,       std::move(database), output.string(), std::move(format), schema_only,
                                       data_only};
        auto answer = runtime::block_on(runtime_, backup_database(pool, std::move(request)));
        return answer.ok() ? "ok: " + answer.value() : "error: " + answer.message();
    }
    std::string backup(const std::string &id, std::string database, const fs::path &output, std::string format,
                       bool schema_only = false, bool data_only = false) {
        return backup(stored_, id, std::move(database), output, std::move(format), schema_only, data_only);
    }

    runtime::Runtime runtime_;
    db::testing::FakeConnector connector_;
    db::PoolManager stored_;
    testing::TempDir dir_;
};

class PgBackupTest : public ServerBackupTest {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        server_ = *testing::pg_server();
        database_ = unique_name("morvex_backup");
        psql("postgres", fmt::format("CREATE DATABASE \"{}\"", database_));
        psql(database_, "CREATE TABLE items(id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'widget');");
    }
    void TearDown() override {
        for (const auto &name : created_)
            psql("postgres", fmt::format("DROP DATABASE IF EXISTS \"{}\" WITH (FORCE)", name));
    }

    // Runs SQL with the real psql; CREATE DATABASE names are remembered for the clean-up.
    std::string psql(const std::string &database, const std::string &sql) {
        if (sql.starts_with("CREATE DATABASE \"")) created_.push_back(sql.substr(17, sql.size() - 18));
        auto run = testing::run_program({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", server_.host, "-p",
                                         std::to_string(server_.port), "-U", server_.user, "-At", "-c", sql},
                                        {{"PGPASSWORD", server_.password}, {"PGDATABASE", database}});
        EXPECT_EQ(run.exit_status, 0) << sql << "\n" << run.output;
        return run.output;
    }

    records::ConnectionConfig config() const {
        records::ConnectionConfig config;
        config.db_type = DbType::Postgres;
        config.host = server_.host;
        config.port = server_.port;
        config.user = server_.user;
        config.password = server_.password;
        config.database = "postgres";
        return config;
    }

    testing::PgServer server_;
    std::string database_;
    std::vector<std::string> created_;
};

TEST_F(PgBackupTest, WritesEachFormatAndHonoursTheDataFlags) {
    const std::string id = keep(config());
    struct Case {
        const char *label;
        std::string format;
        bool schema_only;
        bool data_only;
        std::string name;
    };
    const Case cases[] = {
        {"plain", "plain", false, false, "plain.sql"},       {"custom", "custom", false, false, "custom.dump"},
        {"tar", "tar", false, false, "archive.tar"},         {"directory", "directory", false, false, "dir"},
        {"schema only", "plain", true, false, "schema.sql"}, {"data only", "plain", false, true, "data.sql"},
    };
    for (const auto &c : cases) {
        const fs::path out = dir_ / c.name;
        EXPECT_EQ(backup(id, database_, out, c.format, c.schema_only, c.data_only),
                  "ok: Backup completed: " + out.string())
            << c.label;
    }
    const std::string plain = testing::read_bytes(dir_ / "plain.sql");
    EXPECT_TRUE(contains(plain, "CREATE TABLE public.items") && contains(plain, "widget"));
    EXPECT_TRUE(testing::read_bytes(dir_ / "custom.dump").starts_with("PGDMP"));
    EXPECT_TRUE(contains(testing::read_bytes(dir_ / "archive.tar"), "toc.dat"));
    EXPECT_TRUE(fs::exists(dir_ / "dir" / "toc.dat"));
    const std::string schema = testing::read_bytes(dir_ / "schema.sql");
    EXPECT_TRUE(contains(schema, "CREATE TABLE public.items") && !contains(schema, "widget"));
    const std::string data = testing::read_bytes(dir_ / "data.sql");
    EXPECT_TRUE(!contains(data, "CREATE TABLE public.items") && contains(data, "widget"));
}

TEST_F(PgBackupTest, ADatabaseNamedLikeAConnectionStringIsOnlyAName) {
    // Read as a connection string, this name would make pg_dump back up "postgres" instead.
    const std::string name = fmt::format("host={} dbname=postgres {}", server_.host, unique_name("x"));
    psql("postgres", fmt::format("CREATE DATABASE \"{}\"", name));
    psql(name, "CREATE TABLE only_in_the_odd_database(x int)");
    const fs::path out = dir_ / "odd.sql";
    EXPECT_EQ(backup(keep(config()), name, out, "plain"), "ok: Backup completed: " + out.string());
    EXPECT_TRUE(contains(testing::read_bytes(out), "only_in_the_odd_database"));
}

TEST_F(PgBackupTest, TlsIsVerifiedAgainstTheRootsTheDriverTrusts) {
    auto tls = config();
    tls.ssl = true;
    const std::string id = keep(tls);
    struct Case {
        const char *label;
        std::string roots;
        bool succeeds;
    };
    const Case cases[] = {{"the server's CA", server_.ca_file, true},
                          {"an unrelated CA", server_.other_ca_file, false}};
    for (const auto &c : cases) {
        ::setenv("MORVEX_PG_ROOT_CERT", c.roots.c_str(), 1);
        const std::string answer = backup(id, database_, dir_ / "tls.sql", "plain");
        ::unsetenv("MORVEX_PG_ROOT_CERT");
        if (c.succeeds) {
            EXPECT_EQ(answer, "ok: Backup completed: " + (dir_ / "tls.sql").string()) << c.label;
        } else {
            EXPECT_TRUE(answer.starts_with("error: pg_dump failed: ") && contains(answer, "certificate verify failed"))
                << c.label << ": " << answer;
        }
    }
}

TEST_F(PgBackupTest, AWrongPasswordFailsAtOnceWithTheToolsText) {
    auto wrong = config();
    wrong.password = "not the password";
    const std::string answer = backup(keep(wrong), database_, dir_ / "x.sql", "plain");
    EXPECT_TRUE(answer.starts_with("error: pg_dump failed: ") && contains(answer, "password authentication failed"))
        << answer;
}

// A backup that fails half-way, whether pg_dump reports an error or is ended by a signal, leaves
// the backup at its path as it was and nothing else beside it.
TEST_F(PgBackupTest, AFailedBackupLeavesThePreviousOneAsItWas) {
    psql(database_, "INSERT INTO items SELECT g, md5(g::text) || md5((g * 7)::text) FROM generate_series(2, 40000) g");
    const std::string id = keep(config());
    struct Case {
        const char *format;
        const char *name;
        const char *marker;  // what a whole backup of this format holds
    };
    const Case cases[] = {
        {"plain", "b.sql", "CREATE TABLE public.items"}, {"custom", "b.dump", "PGDMP"}, {"tar", "b.tar", "toc.dat"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path folder = dir_ / c.format;
        fs::create_directories(folder);
        const fs::path out = folder / c.name;
        testing::write_bytes(out, "the previous backup");
        ::chmod(out.c_str(), 0640);
        EXPECT_TRUE(backup(id, unique_name("no_such_database"), out, c.format).starts_with("error: pg_dump failed: "));
        EXPECT_TRUE(testing::read_bytes(out) == "the previous backup");
        {
            const testing::FileSizeLimit limit(rlim_t{64} * 1024);  // pg_dump is ended by SIGXFSZ half-way
            EXPECT_TRUE(backup(id, database_, out, c.format).starts_with("error: pg_dump failed: "));
        }
        EXPECT_TRUE(testing::read_bytes(out) == "the previous backup");
        EXPECT_EQ(testing::names_in(folder), std::set<std::string>{c.name});

        EXPECT_EQ(backup(id, database_, out, c.format), "ok: Backup completed: " + out.string());
        EXPECT_TRUE(contains(testing::read_bytes(out), c.marker));
        EXPECT_EQ(testing::mode_of(out), 0640u) << "a replaced backup keeps its permissions";
        EXPECT_EQ(testing::names_in(folder), std::set<std::string>{c.name});
    }
}

// A backup to a symbolic link writes the file or directory the link names, as pg_dump -f does,
// and the link stays: chains and dangling links too; a file backup to a link to a directory is
// refused as pg_dump refuses it, and a directory backup to a link to an empty directory fills it.
TEST_F(PgBackupTest, ABackupToALinkReplacesWhatTheLinkNames) {
    const std::string id = keep(config());
    const fs::path real = dir_ / "real";
    const fs::path links = dir_ / "links";
    fs::create_directories(real);
    fs::create_directories(links);
    testing::write_bytes(real / "old.dump", "the previous backup");
    fs::create_directories(real / "empty.d");
    fs::create_directories(real / "folder");
    struct Case {
        const char *link;
        const char *names;  // the link's text
        const char *format;
        const char *written;  // what in `real` holds the backup; none: refused
        const char *refusal;  // the system's text of the refusal
    };
    const Case cases[] = {
        {"file.dump", "../real/old.dump", "custom", "old.dump", nullptr},
        {"chain.dump", "file.dump", "custom", "old.dump", nullptr},
        {"dangling.dump", "../real/new.dump", "custom", "new.dump", nullptr},
        {"empty.d", "../real/empty.d", "directory", "empty.d", nullptr},
        {"dangling.d", "../real/new.d", "directory", "new.d", nullptr},
        {"folder.dump", "../real/folder", "custom", nullptr, "Is a directory"},
        {"loop.dump", "loop.dump", "custom", nullptr, "Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = links / c.link;
        fs::create_symlink(c.names, link);
        const std::string answer = backup(id, database_, link, c.format);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.names);
        if (!c.written) {
            EXPECT_EQ(answer, fmt::format("error: Failed to write backup {}: {}", link.string(), c.refusal));
            continue;
        }
        EXPECT_EQ(answer, "ok: Backup completed: " + link.string());
        const auto listed = testing::run_program({"pg_restore", "-l", (real / c.written).string()});
        EXPECT_EQ(listed.exit_status, 0) << listed.output;
        EXPECT_TRUE(contains(listed.output, "TABLE DATA public items")) << listed.output;
    }
    EXPECT_EQ(testing::names_in(real), (std::set<std::string>{"old.dump", "new.dump", "empty.d", "new.d", "folder"}));
    EXPECT_TRUE(testing::names_in(real / "folder").empty());
    EXPECT_EQ(testing::names_in(links).size(), std::size(cases));
}

// A sticky directory anyone may write to: a link there is followed only when the user or the
// directory's owner owns it, as the kernel's protected_symlinks rule has it, wherever the link is
// met: the path's end, one of its directories, or the text of the user's own link.
TEST_F(PgBackupTest, ALinkAnotherUserPlantedInASharedDirectoryIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to other users needs root";
    constexpr uid_t directory_owner = 65534;
    constexpr uid_t stranger = 65533;
    const std::string id = keep(config());
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), directory_owner, directory_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    struct Case {
        const char *planted;  // the link in the shared directory, to a file or (with `below`) a directory
        uid_t owner;
        const char *below;      // the file the backup names inside the linked directory; empty: none
        bool through_own_link;  // the backup names the user's own link, whose text leads to the planted one
        bool followed;
    };
    const Case cases[] = {
        {"stranger.sql", stranger, "", false, false},
        {"owner.sql", directory_owner, "", false, true},
        {"mine.sql", ::geteuid(), "", false, true},
        {"stranger.d", stranger, "x.sql", false, false},
        {"owner.d", directory_owner, "x.sql", false, true},
        {"stranger-via-mine.sql", stranger, "", true, false},
        {"stranger-via-mine.d", stranger, "y.sql", true, false},
        {"owner-via-mine.d", directory_owner, "y.sql", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.planted);
        const bool into_directory = *c.below != '\0';
        const fs::path aim = dir_ / (std::string("aim-") + c.planted);
        const fs::path victim = into_directory ? aim / c.below : aim;
        if (into_directory) fs::create_directories(aim);
        testing::write_bytes(victim, "kept");
        const fs::path planted = shared / c.planted;
        fs::create_symlink(aim, planted);
        ASSERT_EQ(::lchown(planted.c_str(), c.owner, c.owner), 0);
        const fs::path named = into_directory ? fs::path("shared") / c.planted / c.below
                                              : fs::path("shared") / c.planted;
        fs::path out = dir_ / named;
        if (c.through_own_link) {
            out = dir_ / (std::string("own-") + c.planted);
            fs::create_symlink(named, out);  // relative, so it is resolved from the directory it lies in
        }
        const std::string answer = backup(id, database_, out, "plain");
        EXPECT_TRUE(fs::is_symlink(planted));
        if (c.followed) {
            EXPECT_EQ(answer, "ok: Backup completed: " + out.string());
            EXPECT_TRUE(contains(testing::read_bytes(victim), "CREATE TABLE public.items"));
        } else {
            EXPECT_EQ(answer, "error: Failed to write backup " + out.string() +
                                  ": Permission denied: it goes through a symbolic link that another user owns, "
                                  "in a directory that anyone may write to, and such a link is not followed");
            EXPECT_TRUE(testing::read_bytes(victim) == "kept");
        }
        if (into_directory) {
            EXPECT_EQ(testing::names_in(aim), std::set<std::string>{c.below});
        }
    }
}

// A program of the test's own running beside it, its output dropped; ended by the signal asked
// for, or by SIGKILL when the guard goes, and always reaped.
class BackgroundProgram {
public:
    BackgroundProgram(runtime::Runtime &runtime, std::string program, std::vector<std::string> arguments,
                      std::vector<platform::EnvironmentVariable> environment)
        : runtime_(runtime) {
        const platform::ChildSpec spec{std::move(program), std::move(arguments), std::move(environment)};
        auto child = platform::ChildProcess::spawn(spec, runtime.executor());
        if (child) child_.emplace(std::move(child).value());
    }
    ~BackgroundProgram() { end(SIGKILL); }
    BackgroundProgram(const BackgroundProgram &) = delete;
    BackgroundProgram &operator=(const BackgroundProgram &) = delete;

    bool started() const { return child_.has_value(); }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    void end(int signal) {
        if (!child_) return;
        ::kill(child_->pid(), signal);
        std::ignore = runtime::block_on(runtime_, child_->wait());
        child_.reset();
    }

private:
    runtime::Runtime &runtime_;
    std::optional<platform::ChildProcess> child_;
};

// A process's /proc stat line, empty once the process is gone (it can end while it is read).
std::string stat_line(const fs::path &process) {
    try {
        return testing::read_bytes(process / "stat");
    } catch (const std::exception &) {
        return {};
    }
}

// The pids of the children of `parent` (this process unless named) whose program is `name`.
std::vector<pid_t> children_named(std::string_view name, pid_t parent = ::getpid()) {
    std::vector<pid_t> pids;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        if (!std::ranges::all_of(entry.path().filename().string(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string stat = stat_line(entry.path());  // "pid (name) state ppid ..."
        const auto open = stat.find(" (");
        const auto close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos) continue;
        const auto ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == parent && stat.substr(open + 2, close - open - 2) == name)
            pids.push_back(static_cast<pid_t>(std::stol(stat)));
    }
    return pids;
}

// Ends a process that is not this one's child and waits up to 30 s until it is gone.
bool kill_and_await_end(pid_t pid) {
    ::kill(pid, SIGKILL);
    for (int tries = 0; tries < 300; ++tries) {
        const std::string stat = stat_line(fs::path("/proc") / std::to_string(pid));
        const auto close = stat.rfind(") ");
        if (close == std::string::npos || stat[close + 2] == 'Z') return true;
        ::usleep(100'000);
    }
    return false;
}

// Run only as the child of the test below, which kills it: a backup of the database the
// environment names to the path and in the format it names, leaving no scratch directory of its
// own behind.
TEST(KilledBackup, DISABLED_BackupNamedByTheEnvironment) {
    const auto server = *testing::pg_server();
    records::ConnectionConfig config;
    config.id = "killed";
    config.db_type = DbType::Postgres;
    config.host = server.host;
    config.port = server.port;
    config.user = server.user;
    config.password = server.password;
    runtime::Runtime runtime;
    db::testing::FakeConnector connector;
    db::PoolManager pool(connector.factory());
    ASSERT_TRUE(runtime::block_on(runtime, pool.connect(config)).ok());
    records::BackupRequest request{"killed",
                                   std::getenv("MORVEX_TEST_BACKUP_DATABASE"),
                                   std::getenv("MORVEX_TEST_BACKUP_OUTPUT"),
                                   std::getenv("MORVEX_TEST_BACKUP_FORMAT"),
                                   false,
                                   false};
    std::ignore = runtime::block_on(runtime, backup_database(pool, std::move(request)));
}

// Backups whose pg_dump waits, its output already opened, for a lock another session holds.
class PgLockedBackupTest : public PgBackupTest {
protected:
    // Holds an exclusive lock on the items table until the guard goes or is ended.
    BackgroundProgram lock_items() {
        return BackgroundProgram(runtime_, "psql",
                                 {"-X", "-q", "-h", server_.host, "-p", std::to_string(server_.port), "-U",
                                  server_.user, "-d", database_, "-c",
                                  "BEGIN; LOCK TABLE items IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60);"},
                                 {{"PGPASSWORD", server_.password}});
    }
    // Waits up to 30 s until the lock of lock_items is granted.
    bool await_items_locked() {
        const std::string held = "SELECT count(*) FROM pg_locks WHERE relation = 'items'::regclass AND "
                                 "mode = 'AccessExclusiveLock' AND granted";
        for (int tries = 0; tries < 300; ++tries) {
            if (psql(database_, held) == "1\n") return true;
            ::usleep(100'000);
        }
        return false;
    }
    // The pids of the sessions of pg_dump waiting for a lock on the database, newest first.
    std::string waiting_dumps() {
        return psql("postgres", fmt::format("SELECT pid FROM pg_stat_activity WHERE datname = '{}' AND "
                                            "application_name = 'pg_dump' AND wait_event_type = 'Lock' "
                                            "ORDER BY backend_start DESC",
                                            database_));
    }
    // Ends the locking session in the server: the psql that holds it, ended, would leave it asleep.
    void release_items() {
        psql("postgres", fmt::format("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '{}' "
                                     "AND application_name = 'psql' AND pid <> pg_backend_pid()",
                                     database_));
    }
    // Waits up to 30 s until `count` dumps wait for the lock, or `done` holds.
    bool await_waiting_dumps(
        std::size_t count, const std::function<bool()> &done = [] { return false; }) {
        for (int tries = 0; tries < 300; ++tries) {
            if (std::ranges::count(waiting_dumps(), '\n') == static_cast<std::ptrdiff_t>(count)) return true;
            if (done()) return false;
            ::usleep(100'000);
        }
        return false;
    }
};

// A program killed while pg_dump writes leaves the previous backup as it was (or, for a directory,
// nothing at the path) and its staging directory, which a backup beside it keeps while the killed
// run's lock is held and removes once it is free.
TEST_F(PgLockedBackupTest, WhatAKilledBackupStagedIsRemovedByTheNextBackupBesideIt) {
    const std::string id = keep(config());
    const std::string other = unique_name("morvex_beside");
    psql("postgres", fmt::format("CREATE DATABASE \"{}\"", other));
    struct Case {
        const char *format;
        const char *name;
        const char *previous;  // none: nothing is there before
    };
    const Case cases[] = {{"custom", "b.dump", "the previous backup"}, {"directory", "b.d", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path folder = dir_ / c.format;
        fs::create_directories(folder);
        const fs::path out = folder / c.name;
        if (c.previous) testing::write_bytes(out, c.previous);
        // pg_dump waits for this lock, its output already opened, until the program is killed.
        BackgroundProgram locker = lock_items();
        ASSERT_TRUE(locker.started() && await_items_locked());
        BackgroundProgram program(
            runtime_, fs::read_symlink("/proc/self/exe").string(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=KilledBackup.DISABLED_BackupNamedByTheEnvironment"},
            {{"MORVEX_TEST_BACKUP_DATABASE", database_},
             {"MORVEX_TEST_BACKUP_OUTPUT", out.string()},
             {"MORVEX_TEST_BACKUP_FORMAT", c.format}});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(await_waiting_dumps(1)) << "pg_dump never came to wait for the lock";
        const auto staged_while_running = testing::names_in(folder);

        // A backup beside the running one leaves the running one's staging alone.
        const fs::path beside = folder / "beside.sql";
        EXPECT_EQ(backup(id, other, beside, "plain"), "ok: Backup completed: " + beside.string());
        auto expected = staged_while_running;
        expected.insert("beside.sql");
        EXPECT_EQ(testing::names_in(folder), expected);

        // Killed with the program, as its pg_dump, left behind, would go on writing the staging.
        const auto dumps = children_named("pg_dump", program.pid());
        ASSERT_EQ(dumps.size(), 1u);
        program.end(SIGKILL);
        EXPECT_TRUE(kill_and_await_end(dumps.front()));
        locker.end(SIGTERM);
        release_items();
        if (c.previous) {
            EXPECT_TRUE(testing::read_bytes(out) == c.previous);
        } else {
            EXPECT_FALSE(fs::exists(out)) << "a killed directory backup left a directory at the path";
        }

        EXPECT_EQ(backup(id, database_, out, c.format), "ok: Backup completed: " + out.string());
        const auto listed = testing::run_program({"pg_restore", "-l", out.string()});
        EXPECT_EQ(listed.exit_status, 0) << listed.output;
        EXPECT_TRUE(contains(listed.output, "TABLE DATA public items")) << listed.output;
        EXPECT_EQ(testing::names_in(folder), (std::set<std::string>{c.name, "beside.sql"}))
            << "the killed run's staging is removed";
    }
}

// A pg_dump killed half-way leaves no word of its own; the answer says how it ended.
TEST_F(PgLockedBackupTest, APgDumpKilledHalfWaySaysHowItEnded) {
    const std::string id = keep(config());
    const fs::path out = dir_ / "b.dump";
    testing::write_bytes(out, "the previous backup");
    BackgroundProgram locker = lock_items();
    ASSERT_TRUE(locker.started() && await_items_locked());
    std::string answer;
    std::jthread run([&] { answer = backup(id, database_, out, "custom"); });
    ASSERT_TRUE(await_waiting_dumps(1)) << "pg_dump never came to wait for the lock";
    const auto dumps = children_named("pg_dump");
    ASSERT_EQ(dumps.size(), 1u);
    ::kill(dumps.front(), SIGKILL);
    run.join();
    EXPECT_EQ(answer, "error: pg_dump failed: it was ended by signal 9 (Killed).");
    EXPECT_TRUE(testing::read_bytes(out) == "the previous backup");
}

// While one backup writes a directory, a second one to the same place, however it is spelled, is
// refused at once: it can neither write into the directory nor remove it when it fails.
TEST_F(PgLockedBackupTest, ASecondBackupToAPathBeingWrittenIsRefused) {
    const std::string id = keep(config());
    const fs::path out = dir_ / "dd5";
    BackgroundProgram locker = lock_items();
    ASSERT_TRUE(locker.started() && await_items_locked());
    std::string first;
    std::jthread first_run([&] { first = backup(id, database_, out, "directory"); });
    ASSERT_TRUE(await_waiting_dumps(1)) << "pg_dump never came to wait for the lock";

    const fs::path same = dir_.path() / "." / "dd5";
    std::string second;
    std::atomic<bool> second_done = false;
    std::jthread second_run([&] {
        second = backup(id, database_, same, "directory");
        second_done = true;
    });
    // Had a second pg_dump started, it would wait for the lock too: it is ended there, as a second
    // backup that fails.
    if (await_waiting_dumps(2, [&] { return second_done.load(); })) {
        const std::string pids = waiting_dumps();
        const std::string newest = pids.substr(0, pids.find('\n'));
        psql("postgres", fmt::format("SELECT pg_terminate_backend({})", newest));
    }
    second_run.join();
    release_items();
    first_run.join();

    EXPECT_EQ(second, fmt::format("error: A backup to {} is already running.", same.string()));
    EXPECT_EQ(first, "ok: Backup completed: " + out.string());
    const auto listed = testing::run_program({"pg_restore", "-l", out.string()});
    EXPECT_EQ(listed.exit_status, 0) << listed.output;
    EXPECT_TRUE(contains(listed.output, "TABLE DATA public items")) << listed.output;

    // The claim ends with the backup: the next one is refused the full directory, as pg_dump would.
    EXPECT_EQ(backup(id, database_, same, "directory"),
              "error: Failed to write backup " + same.string() + ": File exists");
}

// A place the user may not write is refused before pg_dump runs, with the text the tool itself
// would give, and is left as it was: a file nobody may write, root's in a directory
// anyone may write to, another user's in a sticky directory, a directory for a file backup; a new
// file in a directory that is missing (also through a dangling link) or that the user may not write.
TEST_F(PgLockedBackupTest, APlaceTheUserMayNotWriteIsRefusedBeforeTheToolRuns) {
    const bool root = ::geteuid() == 0;
    const std::string id = keep(config());
    // A pg_dump started would wait for this lock: each refusal that comes was made before it.
    BackgroundProgram locker = lock_items();
    ASSERT_TRUE(locker.started() && await_items_locked());
    const fs::path open_to_all = dir_ / "open";
    const fs::path sticky = dir_ / "sticky";
    fs::create_directories(open_to_all);
    fs::create_directories(sticky);
    ::chmod(open_to_all.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    struct Case {
        const char *label;
        fs::path path;
        mode_t mode;
        std::optional<uid_t> owner;  // none: the user's own
        const char *refusal;
        bool made = true;  // false: the backup would be a new file
    };
    const fs::path closed = dir_ / "closed";
    fs::create_directories(closed);
    ::chmod(closed.c_str(), 0555);
    fs::create_symlink("none/sub/x.sql", dir_ / "dangling.sql");
    std::vector<Case> cases = {
        {"the user's own read-only file", dir_ / "mine.sql", 0444, std::nullopt, "Permission denied"},
        {"a read-only file in a directory anyone may write to", open_to_all / "ro.sql", 0444, std::nullopt,
         "Permission denied"},
        {"a directory", dir_ / "folder", 0755, std::nullopt, "Is a directory"},
        {"a new file in a missing directory", dir_ / "none" / "new.sql", 0, std::nullopt, "No such file or directory",
         false},
        {"a dangling link into a missing directory", dir_ / "dangling.sql", 0, std::nullopt,
         "No such file or directory", false},
    };
    if (root) {
        ::chown(sticky.c_str(), 65534, 65534);
        cases.push_back(
            {"another user's file in a sticky directory", sticky / "theirs.sql", 0666, 65533, "Permission denied"});
    } else {
        cases.push_back({"a new file in a directory the user may not write", closed / "new.sql", 0, std::nullopt,
                         "Permission denied", false});
    }
    for (const auto &c : cases) {
        if (!c.made) continue;
        if (std::string_view(c.refusal) == "Is a directory") {
            fs::create_directories(c.path);
        } else {
            testing::write_bytes(c.path, "kept");
        }
        ::chmod(c.path.c_str(), c.mode);
        if (c.owner) {
            ASSERT_EQ(::chown(c.path.c_str(), *c.owner, *c.owner), 0);
        }
    }
    for (const char *format : {"plain", "custom"}) {
        for (const auto &c : cases) {
            EXPECT_EQ(backup(id, database_, c.path, format),
                      fmt::format("error: Failed to write backup {}: {}", c.path.string(), c.refusal))
                << c.label << ", " << format;
            if (fs::is_regular_file(c.path)) {
                EXPECT_TRUE(testing::read_bytes(c.path) == "kept") << c.label;
            }
        }
    }
    for (const fs::path &folder : {dir_.path(), open_to_all, sticky, closed})
        for (const auto &name : testing::names_in(folder)) EXPECT_FALSE(name.starts_with(".morvex-backup-")) << name;
    EXPECT_EQ(waiting_dumps(), "");
    release_items();
}

TEST_F(PgBackupTest, AFailedDirectoryBackupRemovesTheDirectoryItMade) {
    psql(database_, "INSERT INTO items SELECT g, md5(g::text) || md5((g * 7)::text) FROM generate_series(2, 40000) g");
    const std::string id = keep(config());
    const fs::path out = dir_ / "b.d";
    EXPECT_TRUE(backup(id, unique_name("no_such_database"), out, "directory").starts_with("error: pg_dump failed: "));
    EXPECT_FALSE(fs::exists(out));
    {
        const testing::FileSizeLimit limit(rlim_t{64} * 1024);
        EXPECT_TRUE(backup(id, database_, out, "directory").starts_with("error: pg_dump failed: "));
    }
    EXPECT_FALSE(fs::exists(out));
    fs::create_directories(out);
    {
        const testing::FileSizeLimit limit(rlim_t{64} * 1024);
        EXPECT_TRUE(backup(id, database_, out, "directory").starts_with("error: pg_dump failed: "));
    }
    EXPECT_TRUE(testing::names_in(out).empty()) << "the empty directory it was given is empty again";

    testing::write_bytes(out / "mine.txt", "the user's own");
    EXPECT_EQ(backup(id, database_, out, "directory"),
              "error: Failed to write backup " + out.string() + ": File exists");
    EXPECT_EQ(testing::names_in(out), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(testing::names_in(dir_.path()), std::set<std::string>{"b.d"});
}

// The events a run sent, in order.
class EventLog {
public:
    runtime::EventEmitter emitter() {
        return [this](const std::string &event, const std::string &json) {
            std::lock_guard lock(mutex_);
            if (event == "dump-restore-log") payloads_.push_back(json);
        };
    }
    std::vector<std::string> payloads() {
        std::lock_guard lock(mutex_);
        return payloads_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> payloads_;
};

TEST_F(PgBackupTest, PgRestoreRestoresAnArchiveAndLogsEveryLineLive) {
    const fs::path archive = dir_ / "custom.dump";
    ASSERT_EQ(backup(keep(config()), database_, archive, "custom"), "ok: Backup completed: " + archive.string());
    const std::string target = unique_name("morvex_restored");
    psql("postgres", fmt::format("CREATE DATABASE \"{}\"", target));
    EventLog events;
    PgRestoreRun run{events.emitter(),
                     server_.host,
                     server_.port,
                     server_.user,
                     server_.password,
                     target,
                     archive.string(),
                     true,
                     pg_tls_environment(config())};
    auto output = runtime::block_on(runtime_, run_pg_restore(run));
    ASSERT_TRUE(output.ok()) << output.message();
    EXPECT_EQ(output->exit_code, 0);
    EXPECT_EQ(summarize_pg_restore(output->exit_code, output->stderr_lines), RestoreOutcome{outcome::Succeeded{}});
    EXPECT_EQ(psql(target, "SELECT name FROM items"), "widget\n");
    const auto payloads = events.payloads();
    ASSERT_EQ(payloads.size(), output->stderr_lines.size());
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.front(), "\"" + output->stderr_lines.front() + "\"");
    EXPECT_TRUE(std::any_of(output->stderr_lines.begin(), output->stderr_lines.end(),
                            [](const std::string &line) { return contains(line, "creating TABLE \"public.items\""); }));
}

TEST_F(PgBackupTest, PgRestoreErrorsAreJudgedByTheSummary) {
    // An archive whose table belongs to a role that the target server no longer has.
    const std::string role = unique_name("morvex_owner");
    psql(database_, fmt::format("CREATE ROLE \"{0}\"; ALTER TABLE items OWNER TO \"{0}\"", role));
    const fs::path archive = dir_ / "owned.dump";
    ASSERT_EQ(backup(keep(config()), database_, archive, "custom"), "ok: Backup completed: " + archive.string());
    psql(database_, fmt::format("ALTER TABLE items OWNER TO \"{}\"", server_.user));
    psql("postgres", fmt::format("DROP ROLE \"{}\"", role));
    const std::string target = unique_name("morvex_restored");
    psql("postgres", fmt::format("CREATE DATABASE \"{}\"", target));

    struct Case {
        const char *label;
        bool single_transaction;
        bool failed;  // Failed rather than IgnoredErrors
    };
    const Case cases[] = {{"transactional: rolled back", true, true}, {"step by step: errors counted", false, false}};
    for (const auto &c : cases) {
        PgRestoreRun run{{},
                         server_.host,
                         server_.port,
                         server_.user,
                         server_.password,
                         target,
                         archive.string(),
                         c.single_transaction,
                         pg_tls_environment(config())};
        auto output = runtime::block_on(runtime_, run_pg_restore(run));
        ASSERT_TRUE(output.ok()) << output.message();
        const auto verdict = summarize_pg_restore(output->exit_code, output->stderr_lines);
        if (c.failed) {
            ASSERT_TRUE(std::holds_alternative<outcome::Failed>(verdict)) << c.label;
            EXPECT_TRUE(contains(std::get<outcome::Failed>(verdict).line, "does not exist")) << c.label;
        } else {
            ASSERT_TRUE(std::holds_alternative<outcome::IgnoredErrors>(verdict)) << c.label;
            EXPECT_EQ(std::get<outcome::IgnoredErrors>(verdict).count, 1u) << c.label;
        }
    }
}

TEST_F(PgBackupTest, AWrongPasswordIsAConnectionFailure) {
    const fs::path archive = dir_ / "custom.dump";
    ASSERT_EQ(backup(keep(config()), database_, archive, "custom"), "ok: Backup completed: " + archive.string());
    PgRestoreRun run{{},
                     server_.host,
                     server_.port,
                     server_.user,
                     "wrong password",
                     database_,
                     archive.string(),
                     true,
                     pg_tls_environment(config())};
    auto output = runtime::block_on(runtime_, run_pg_restore(run));
    ASSERT_TRUE(output.ok()) << output.message();
    const auto verdict = summarize_pg_restore(output->exit_code, output->stderr_lines);
    ASSERT_TRUE(std::holds_alternative<outcome::ConnectionFailed>(verdict));
    EXPECT_TRUE(contains(std::get<outcome::ConnectionFailed>(verdict).line, "password authentication failed"));
}

class MariaDbBackupTest : public ServerBackupTest {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_MARIADB_SERVER();
        server_ = *testing::mariadb_server();
    }
    void TearDown() override {
        for (const auto &[name, port] : created_) mysql(fmt::format("DROP DATABASE IF EXISTS `{}`", name), port);
    }

    void mysql(const std::string &sql, std::optional<std::uint16_t> port = std::nullopt) {
        auto run = testing::run_program({"mysql", "--protocol=TCP", "-h", server_.host, "-P",
                                         std::to_string(port.value_or(server_.port)), "-u", server_.user, "-e", sql},
                                        {{"MYSQL_PWD", server_.password}});
        EXPECT_EQ(run.exit_status, 0) << sql << "\n" << run.output;
    }
    // The mariadb client run on `database` with `script` on its standard input; what it printed.
    std::string mariadb(const std::string &database, const std::string &script) {
        auto run = testing::run_program({"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                         std::to_string(server_.port), "-u", server_.user, "--batch",
                                         "--skip-column-names", "-D", database},
                                        {{"MYSQL_PWD", server_.password}}, script);
        EXPECT_EQ(run.exit_status, 0) << script << "\n" << run.output;
        return run.output;
    }
    void create_database(const std::string &name, const std::string &table,
                         std::optional<std::uint16_t> port = std::nullopt) {
        created_.emplace_back(name, port);
        mysql(fmt::format("CREATE DATABASE `{0}`; CREATE TABLE `{0}`.`{1}`(id int PRIMARY KEY, name text); "
                          "INSERT INTO `{0}`.`{1}` VALUES (1, 'widget');",
                          name, table),
              port);
    }

    records::ConnectionConfig config(std::uint16_t port) const {
        records::ConnectionConfig config;
        config.db_type = DbType::MariaDb;
        config.host = server_.host;
        config.port = port;
        config.user = server_.user;
        config.password = server_.password;
        return config;
    }

    testing::MariaDbServer server_;
    std::vector<std::pair<std::string, std::optional<std::uint16_t>>> created_;
};

TEST_F(MariaDbBackupTest, DumpsTheDatabaseWithAndWithoutItsData) {
    const std::string name = unique_name("morvex_shop");
    create_database(name, "items");
    const std::string id = keep(config(server_.port));
    EXPECT_EQ(backup(id, name, dir_ / "full.sql", "tar"), "ok: Backup completed: " + (dir_ / "full.sql").string());
    EXPECT_EQ(backup(id, name, dir_ / "schema.sql", "", true, false),
              "ok: Backup completed: " + (dir_ / "schema.sql").string());
    const std::string full = testing::read_bytes(dir_ / "full.sql");
    EXPECT_TRUE(contains(full, "CREATE TABLE `items`") && contains(full, "widget"));
    const std::string schema = testing::read_bytes(dir_ / "schema.sql");
    EXPECT_TRUE(contains(schema, "CREATE TABLE `items`") && !contains(schema, "widget"));
}

TEST_F(MariaDbBackupTest, ProceduresFunctionsEventsAndTriggersAreRestoredFromTheBackup) {
    const std::string name = unique_name("morvex_routines");
    create_database(name, "items");
    mariadb(name, "CREATE PROCEDURE add_item(IN n TEXT) INSERT INTO items SELECT max(id) + 1, n FROM items;\n"
                  "CREATE FUNCTION doubled(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;\n"
                  "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM items WHERE id < 0;\n"
                  "CREATE TRIGGER shout BEFORE INSERT ON items FOR EACH ROW SET NEW.name = UPPER(NEW.name);\n");
    const fs::path out = dir_ / "routines.sql";
    ASSERT_EQ(backup(keep(config(server_.port)), name, out, ""), "ok: Backup completed: " + out.string());

    const std::string restored = unique_name("morvex_restored");
    created_.emplace_back(restored, std::nullopt);
    mysql(fmt::format("CREATE DATABASE `{}`", restored));
    mariadb(restored, testing::read_bytes(out));
    const std::string catalog =
        "SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
        "ORDER BY ROUTINE_NAME;\n"
        "SELECT EVENT_NAME, STATUS, INTERVAL_VALUE, INTERVAL_FIELD FROM information_schema.EVENTS "
        "WHERE EVENT_SCHEMA = DATABASE();\n"
        "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE();\n";
    EXPECT_EQ(mariadb(restored, catalog), "PROCEDURE\tadd_item\nFUNCTION\tdoubled\nnightly\tDISABLED\t1\tDAY\nshout\n");
    EXPECT_EQ(mariadb(restored, catalog), mariadb(name, catalog));
    EXPECT_EQ(mariadb(restored, "CALL add_item('gadget'); SELECT doubled(21), name FROM items WHERE id = 2;"),
              "42\tGADGET\n");
}

TEST_F(MariaDbBackupTest, ADatabaseNamedLikeAnOptionIsOnlyAName) {
    // Read as an option, this name would make mysqldump dump every database instead.
    const std::string name = "--all-databases";
    create_database(name, unique_name("only_here"));
    const std::string other = unique_name("morvex_other");
    create_database(other, "elsewhere");
    const fs::path out = dir_ / "odd.sql";
    EXPECT_EQ(backup(keep(config(server_.port)), name, out, ""), "ok: Backup completed: " + out.string());
    const std::string dump = testing::read_bytes(out);
    EXPECT_TRUE(contains(dump, "only_here"));
    EXPECT_FALSE(contains(dump, "elsewhere"));
}

TEST_F(MariaDbBackupTest, TlsIsVerifiedAsTheDriverWould) {
    const std::string name = unique_name("morvex_tls");
    create_database(name, "items");
    create_database(name, "items", server_.tls_port);
    struct Case {
        const char *label;
        std::uint16_t port;
        bool trust;
        std::string roots;
        bool succeeds;
    };
    const Case cases[] = {
        {"verified by the server's CA", server_.tls_port, false, server_.ca_file, true},
        {"an unrelated CA", server_.tls_port, false, server_.other_ca_file, false},
        {"trusted as it is", server_.tls_port, true, server_.other_ca_file, true},
        {"a verified connection to a server without TLS", server_.port, false, server_.ca_file, false},
    };
    for (const auto &c : cases) {
        auto tls = config(c.port);
        tls.ssl = true;
        tls.trust_server_cert = c.trust;
        ::setenv("MORVEX_MYSQL_ROOT_CERT", c.roots.c_str(), 1);
        const std::string answer = backup(keep(tls), name, dir_ / "tls.sql", "");
        ::unsetenv("MORVEX_MYSQL_ROOT_CERT");
        if (c.succeeds) {
            EXPECT_EQ(answer, "ok: Backup completed: " + (dir_ / "tls.sql").string()) << c.label;
        } else {
            EXPECT_TRUE(answer.starts_with("error: mysqldump failed: ")) << c.label << ": " << answer;
        }
    }
}

TEST_F(MariaDbBackupTest, AFailedDumpLeavesThePreviousOneAsItWas) {
    const std::string name = unique_name("morvex_big");
    create_database(name, "items");
    mariadb(name, "INSERT INTO items SELECT seq, concat(md5(seq), md5(seq * 7)) FROM seq_2_to_40000;");
    const std::string id = keep(config(server_.port));
    const fs::path folder = dir_ / "dumps";
    fs::create_directories(folder);
    const fs::path out = folder / "b.sql";
    testing::write_bytes(out, "the previous backup");
    EXPECT_TRUE(backup(id, unique_name("no_such_database"), out, "").starts_with("error: mysqldump failed: "));
    EXPECT_TRUE(testing::read_bytes(out) == "the previous backup");
    {
        const testing::FileSizeLimit limit(rlim_t{64} * 1024);  // mysqldump is ended by SIGXFSZ half-way
        EXPECT_EQ(backup(id, name, out, ""),
                  "error: mysqldump failed: it was ended by signal 25 (File size limit exceeded).");
    }
    EXPECT_TRUE(testing::read_bytes(out) == "the previous backup");
    EXPECT_EQ(testing::names_in(folder), std::set<std::string>{"b.sql"});
    EXPECT_EQ(backup(id, name, out, ""), "ok: Backup completed: " + out.string());
    EXPECT_TRUE(contains(testing::read_bytes(out), "CREATE TABLE `items`"));
    EXPECT_EQ(testing::names_in(folder), std::set<std::string>{"b.sql"});
}

TEST_F(MariaDbBackupTest, AReadOnlyFileOrADirectoryIsRefusedBeforeTheDump) {
    const std::string name = unique_name("morvex_refused");
    create_database(name, "items");
    const std::string id = keep(config(server_.port));
    const fs::path read_only = dir_ / "ro.sql";
    testing::write_bytes(read_only, "kept");
    ::chmod(read_only.c_str(), 0444);
    fs::create_directories(dir_ / "folder");
    EXPECT_EQ(backup(id, name, read_only, ""),
              "error: Failed to write backup " + read_only.string() + ": Permission denied");
    EXPECT_TRUE(testing::read_bytes(read_only) == "kept");
    EXPECT_EQ(backup(id, name, dir_ / "folder", ""),
              "error: Failed to write backup " + (dir_ / "folder").string() + ": Is a directory");
    EXPECT_EQ(testing::names_in(dir_.path()), (std::set<std::string>{"ro.sql", "folder"}));
}

TEST_F(ServerBackupTest, AnSqliteDatabaseOpenInThePoolIsBackedUpWithItsLatestRows) {
    const fs::path database = dir_ / "live.db";
    records::ConnectionConfig config;
    config.db_type = DbType::Sqlite;
    config.database = database.string();
    ::close(::open(database.c_str(), O_CREAT | O_WRONLY, 0644));
    db::PoolManager pool;
    const std::string id = keep(pool, config);
    auto driver = runtime::block_on(runtime_, pool.get_driver(id));
    ASSERT_TRUE(driver.ok()) << driver.message();
    auto written = runtime::block_on(
        runtime_, (*driver)->execute_query("", "CREATE TABLE t(x); INSERT INTO t VALUES ('fresh');"));
    ASSERT_TRUE(written.ok()) << written.message();
    const fs::path out = dir_ / "live-copy.db";
    EXPECT_EQ(backup(pool, id, "", out, ""), "ok: Backup completed: " + out.string());
    EXPECT_EQ(testing::sqlite_exec(out, "SELECT x FROM t"), "fresh;");
    EXPECT_EQ(testing::mode_of(out), 0600u) << "a new backup is its owner's alone";
    auto still_open = runtime::block_on(runtime_, (*driver)->execute_query("", "SELECT x FROM t"));
    EXPECT_TRUE(still_open.ok()) << "the open connection is left alone";
}

}  // namespace
}  // namespace morvex::backup
