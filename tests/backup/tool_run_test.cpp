// Tool runs against stand-in tools on PATH: the pg_restore run's argument vector and environment,
// its live log (line ends, invalid UTF-8 followed by much output, a flood), and where a run connects.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "backup/fake_tools.hpp"
#include "backup/tool_run.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::backup {
namespace {

using Args = std::vector<std::string>;

// The events a run sent, in order.
class EventLog {
public:
    // The returned function keeps a pointer to this log, so the log must outlive the run that
    // sends through it.
    runtime::EventEmitter emitter() {
        return [this](const std::string &event, const std::string &json) {
            std::lock_guard lock(mutex_);
            events_.push_back(event + " " + json);
        };
    }
    // Returns a copy made under the lock, so a test can walk the events while a sender could still
    // add to them.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class ToolRunTest : public ::testing::Test {
protected:
    // Fills every field a plain run needs, so a test changes only the one it is about before
    // handing the run to restore().
    PgRestoreRun restore_run(bool single_transaction) {
        PgRestoreRun run;
        run.emit = events_.emitter();
        run.host = "db.example";
        run.port = 6543;
        run.user = "restorer";
        run.password = "s3cret";
        run.database = "target";
        run.archive_path = "/tmp/dump.backup";
        run.single_transaction = single_transaction;
        run.tls_environment = {{"PGSSLMODE", "verify-full"}, {"PGSSLROOTCERT", "/etc/roots.pem"}};
        return run;
    }

    Result<ToolRunOutput> restore(PgRestoreRun run) {
        return runtime::block_on(runtime_, run_pg_restore(std::move(run)));
    }

    testing::FakeTools tools_;
    EventLog events_;
    runtime::Runtime runtime_;
};

TEST_F(ToolRunTest, PgRestoreGetsItsArgumentsInOrderAndTheSecretsOnlyInItsEnvironment) {
    struct Case {
        const char *label;
        bool single_transaction;
        std::string database;
        std::string archive;
        Args expected;
    };
    const Case cases[] = {
        {"transactional",
         true,
         "target",
         "/tmp/dump.backup",
         {"-h", "db.example", "-p", "6543", "-U", "restorer", "--dbname=dbname='target'", "--no-password", "--clean",
          "--if-exists", "--single-transaction", "--verbose", "--", "/tmp/dump.backup"}},
        {"not transactional",
         false,
         "target",
         "/tmp/dump.backup",
         {"-h", "db.example", "-p", "6543", "-U", "restorer", "--dbname=dbname='target'", "--no-password", "--clean",
          "--if-exists", "--verbose", "--", "/tmp/dump.backup"}},
        {"a name that reads as a connection string, an archive that reads as an option",
         false,
         "host=evil.example dbname='x' \\",
         "-archive",
         {"-h", "db.example", "-p", "6543", "-U", "restorer", "--dbname=dbname='host=evil.example dbname=\\'x\\' \\\\'",
          "--no-password", "--clean", "--if-exists", "--verbose", "--", "-archive"}},
    };
    for (const auto &c : cases) {
        tools_.install("pg_restore");
        PgRestoreRun run = restore_run(c.single_transaction);
        run.database = c.database;
        run.archive_path = c.archive;
        auto output = restore(std::move(run));
        ASSERT_TRUE(output.ok()) << c.label << ": " << output.message();
        // Comparing the whole vector checks the order and also that nothing was added, so a
        // password on the command line would fail here.
        EXPECT_EQ(tools_.arguments("pg_restore"), c.expected) << c.label;
        EXPECT_EQ(tools_.variable("pg_restore", "PGPASSWORD"), "s3cret") << c.label;
        EXPECT_EQ(tools_.variable("pg_restore", "PGSSLMODE"), "verify-full") << c.label;
        EXPECT_EQ(tools_.variable("pg_restore", "PGSSLROOTCERT"), "/etc/roots.pem") << c.label;
    }
}

TEST_F(ToolRunTest, AnEmptyPasswordStillSetsPgpassword) {
    tools_.install("pg_restore");
    ::setenv("PGPASSWORD", "inherited", 1);
    // The test's own environment holds PGPASSWORD=inherited at this point. A run that skipped the
    // variable for an empty password would let the tool see that value.
    PgRestoreRun run = restore_run(true);
    run.password.clear();
    auto output = restore(std::move(run));
    ::unsetenv("PGPASSWORD");
    // The variable is removed before this check because a failed ASSERT leaves the test at once
    // and would pass the value on to later tests.
    ASSERT_TRUE(output.ok()) << output.message();
    EXPECT_EQ(tools_.variable("pg_restore", "PGPASSWORD"), "");
}

TEST_F(ToolRunTest, EachStandardErrorLineIsSentAsItComesWithoutItsLineEnd) {
    // Four line shapes in one text: ended by CR LF, ended by LF, empty, and cut off by the end of
    // the output. The last must still come out as a line.
    tools_.install("pg_restore", "pg_restore: connecting\r\npg_restore: \"quoted\" ünïcode\n\nlast without end", 4);
    auto output = restore(restore_run(true));
    // The tool exits with 4, yet the result is ok: a nonzero exit code is part of the output, and
    // only a run that could not be made is an error.
    ASSERT_TRUE(output.ok()) << output.message();
    const Args lines{"pg_restore: connecting", "pg_restore: \"quoted\" ünïcode", "", "last without end"};
    EXPECT_EQ(output->stderr_lines, lines);
    EXPECT_EQ(output->exit_code, 4);
    // An event carries the line as a JSON string, so its quotes are escaped while ü and ï stay as
    // UTF-8. The kept lines above hold the plain text.
    EXPECT_EQ(events_.events(), (Args{"dump-restore-log \"pg_restore: connecting\"",
                                      "dump-restore-log \"pg_restore: \\\"quoted\\\" ünïcode\"",
                                      "dump-restore-log \"\"", "dump-restore-log \"last without end\""}));
}

TEST_F(ToolRunTest, ALineThatIsNotUtf8EndsTheLogButTheToolRunsToItsEnd) {
    // After the bad line the tool writes 1 MiB more; a reader that stopped reading would leave it
    // blocked, and one that closed the pipe would kill it with SIGPIPE half-way.
    tools_.install("pg_restore", std::string("good line\nbad \xff\xfe line\nnot logged\n"), 0,
                   "head -c 1048576 /dev/zero >&2 || exit 9\necho finished > '" +
                       (tools_.directory() / "finished").string() + "'");
    auto output = restore(restore_run(true));
    ASSERT_TRUE(output.ok()) << output.message();
    // "not logged" is valid UTF-8 but is missing too: the first bad line ends the log for good
    // instead of being skipped.
    EXPECT_EQ(output->stderr_lines, Args{"good line"});
    EXPECT_EQ(output->exit_code, 0);
    // The script writes this file only after head has written all its bytes; a failed write would
    // leave through exit 9 first.
    EXPECT_TRUE(std::filesystem::exists(tools_.directory() / "finished"));
    EXPECT_EQ(events_.events(), Args{"dump-restore-log \"good line\""});
}

TEST_F(ToolRunTest, AFloodOfLinesReachesTheLogAtAPaceTheWindowKeepsUpWithAndIsKeptWithinBounds) {
    constexpr std::uint64_t written = 200'000;
    std::string flood;
    for (std::uint64_t n = 0; n < written; ++n) flood += "pg_restore: line " + std::to_string(n) + "\n";
    tools_.install("pg_restore", flood, 0);
    const auto started = std::chrono::steady_clock::now();
    auto output = restore(restore_run(true));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(output.ok()) << output.message();

    // Each line is either shown or counted in a line that says how many were not.
    const auto events = events_.events();
    // The count follows this prefix directly, so stoull reads the digits and stops at the text
    // after them. A tool line starts with "pg_restore" in the same place and cannot be taken for a
    // notice.
    const std::string notice = "dump-restore-log \"[… ";
    std::uint64_t shown = 0;
    std::uint64_t not_shown = 0;
    for (const auto &event : events) {
        if (event.starts_with(notice)) {
            not_shown += std::stoull(event.substr(notice.size()));
        } else {
            ++shown;
        }
    }
    EXPECT_EQ(shown + not_shown, written);
    // Without this check the sum above would also hold for a run that held nothing back.
    EXPECT_GT(not_shown, 0u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "dump-restore-log \"pg_restore: line 0\"");
    // The log ends with the last line or with the count of those held back at the end.
    EXPECT_TRUE(events.back().starts_with(notice) ||
                events.back() == "dump-restore-log \"pg_restore: line " + std::to_string(written - 1) + "\"")
        << events.back();
    // 500 lines and one notice in each second begun, with room to spare.
    EXPECT_LE(events.size(), static_cast<std::size_t>(1002 * (took.count() + 1)));

    const auto &kept = output->stderr_lines;
    EXPECT_LT(kept.size(), 2 * platform::BoundedOutput::edge_bytes / 20 + 2);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), "pg_restore: line 0");
    EXPECT_EQ(kept.back(), "pg_restore: line " + std::to_string(written - 1));
}

TEST(ToolMessages, KeepTheErrorLinesAndTheirDetailsWholeFromBetweenTheEdges) {
    std::string filler;
    for (int n = 0; n < 5000; ++n) filler += "psql:<stdin>:2: NOTICE:  " + std::to_string(n) + "\n";
    const std::string error_lines = "psql:<stdin>:3: ERROR:  relation \"t\" does not exist\n"
                                    "DETAIL:  why\n"
                                    "HINT:  what to do\n"
                                    "pg_dump: Fatal: gone\n";
    // This DETAIL follows a LINE row, not an error, so it must be cut although the DETAIL right
    // after the ERROR is kept.
    const std::string not_kept = "LINE 1: select\nDETAIL:  of a notice\n";
    auto kept = tool_messages();
    // One filler before the error lines and two after push them out of both edges. Finish the
    // input before asking for the text.
    for (const auto &piece : {filler, error_lines, not_kept, filler, filler}) kept.append(piece);
    kept.finish();
    const std::string text = kept.text();
    EXPECT_TRUE(text.starts_with("psql:<stdin>:2: NOTICE:  0\n"));
    // The cut marker right behind the error lines shows that they survived unbroken and in order,
    // and that what came next was left out.
    EXPECT_NE(text.find(error_lines + "[… "), std::string::npos);
    EXPECT_EQ(text.find("of a notice"), std::string::npos);
    EXPECT_TRUE(text.ends_with("psql:<stdin>:2: NOTICE:  4999\n"));
    EXPECT_EQ(summarize_psql_failure(3, text),
              "Restore stopped at line 3 of the SQL file: ERROR: relation \"t\" does not exist. Statements before it "
              "were already applied; nothing after it ran. DETAIL: why HINT: what to do");
}

TEST_F(ToolRunTest, ALogLineThatCannotBeSentIsDroppedAndTheRunGoesOn) {
    tools_.install("pg_restore", "one\ntwo\n", 1);
    PgRestoreRun run = restore_run(true);
    // Every send throws. The lines must still be kept and the exit code still read, so neither may
    // depend on a send that worked.
    run.emit = [](const std::string &, const std::string &) { throw std::runtime_error("the window is gone"); };
    auto output = restore(std::move(run));
    ASSERT_TRUE(output.ok()) << output.message();
    EXPECT_EQ(output->stderr_lines, (Args{"one", "two"}));
    EXPECT_EQ(output->exit_code, 1);
}

TEST_F(ToolRunTest, APgRestoreThatCannotStartFailsWithTheSystemText) {
    const char *path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string previous = path != nullptr ? path : "";
    ::setenv("PATH", tools_.directory().c_str(), 1);
    auto output = restore(restore_run(true));
    ::setenv("PATH", previous.c_str(), 1);
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.message(), "Failed to run pg_restore: No such file or directory");
}

records::ConnectionConfig config_with(std::string host, std::uint16_t port, bool ssh_enabled, std::string ssh_host) {
    records::ConnectionConfig config;
    config.host = std::move(host);
    config.port = port;
    config.ssh_enabled = ssh_enabled;
    config.ssh_host = std::move(ssh_host);
    config.ssh_port = 1;  // nothing listens there: a tunnel cannot open
    return config;
}

TEST_F(ToolRunTest, WithoutSshATargetIsTheStoredHostAndPort) {
    struct Case {
        const char *label;
        records::ConnectionConfig config;
    };
    // A blank SSH host counts as no SSH even when SSH is switched on, so both cases must connect
    // directly.
    const Case cases[] = {
        {"ssh off", config_with(" db.example ", 5433, false, "bastion.example")},
        {"ssh on with a blank host", config_with(" db.example ", 5433, true, " \t ")},
    };
    for (const auto &c : cases) {
        auto target = runtime::block_on(runtime_, resolve_tool_target(c.config));
        ASSERT_TRUE(target.ok()) << c.label << ": " << target.message();
        // The stored host comes back with its blanks: nothing on this path trims it.
        EXPECT_EQ(target->host, " db.example ") << c.label;
        EXPECT_EQ(target->port, 5433) << c.label;
        EXPECT_FALSE(target->tunnel.has_value()) << c.label;
    }
}

TEST_F(ToolRunTest, ATunnelThatCannotOpenFailsTheTargetWithItsWrappedText) {
    // The temporary config lives to the end of this full expression, so it is still there while
    // block_on waits.
    auto target = runtime::block_on(runtime_, resolve_tool_target(config_with("db", 5432, true, "127.0.0.1")));
    ASSERT_FALSE(target.ok());
    // Only the wrapping is compared, as the cause after it depends on how the connection fails.
    EXPECT_TRUE(target.message().starts_with("Failed to open SSH tunnel: ")) << target.message();
}

TEST(TunnelFailure, WrapsEveryCauseButAChangedHostKey) {
    const std::string mismatch =
        R"(ssh_host_key_mismatch:{"host":"h","port":22,"fingerprint":"SHA256:x","knownHostsPath":"/k"})";
    // The text begins with a marker followed by JSON. With the usual prefix it would no longer
    // begin with that marker.
    EXPECT_EQ(tunnel_failure(make_error(mismatch)).message, mismatch);
    EXPECT_EQ(tunnel_failure(make_error("Connection refused")).message,
              "Failed to open SSH tunnel: Connection refused");
}

TEST(PgDbnameArgument, QuotesTheNameAsOneConninfoValue) {
    // An empty name still gets its quotes, so the argument holds an explicit empty value.
    EXPECT_EQ(pg_dbname_argument(""), "--dbname=dbname=''");
    EXPECT_EQ(pg_dbname_argument("it's a\\b"), "--dbname=dbname='it\\'s a\\\\b'");
}

}  // namespace
}  // namespace morvex::backup
