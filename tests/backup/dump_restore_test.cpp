// dump_and_restore through its command with fake pg_dump and pg_restore first on PATH: the checks
// before anything starts, the tools' argument vectors, each pg_restore outcome with its answer and
// its log, and the work directory that never outlives the command.
#include <regex>

#include "backup/command_fixture.hpp"

namespace morvex::backup::testing {
namespace {

using records::DbType;
using Strings = std::vector<std::string>;

// Writes an empty archive where "-f" points (the last argument), after the given behaviour's output.
std::string fake_pg_dump(const std::string &behaviour) {
    // The loop does nothing but leave the final argument in `last`, as plain sh has no direct way
    // to index it. The file is created before the behaviour runs, so a behaviour ending in "exit
    // 0" still leaves an archive.
    return "for last in \"$@\"; do :; done\n: >\"$last\"\n" + behaviour;
}

// pg_restore that behaves one way with "--single-transaction" and another without.
std::string fake_pg_restore(const std::string &transactional, const std::string &retried) {
    // The spaces around $* let the pattern match the option as a whole word wherever it stands,
    // first and last place included.
    return "case \" $* \" in *' --single-transaction '*) " + transactional + " ;; *) " + retried + " ;; esac";
}

// Source and target differ in host, port, user and password, so a value handed to the wrong tool
// shows up in the recorded calls.
class DumpAndRestore : public BackupCommandTest {
protected:
    void SetUp() override {
        auto source = server_config("source", DbType::Postgres, "source-pw");
        open_connection(source);
        auto target = server_config("target", DbType::Postgres, "target-pw");
        target.host = "target.example";
        target.port = 5434;
        target.user = "restorer";
        open_connection(target);
    }

    dispatch::Answer copy(const std::string &source_id, const std::string &source_database,
                          const std::string &target_id, const std::string &target_database) {
        return call("dump_and_restore", {{"request",
                                          {{"source_connection_id", source_id},
                                           {"source_database", source_database},
                                           {"target_connection_id", target_id},
                                           {"target_database", target_database}}}});
    }
};

TEST_F(DumpAndRestore, RefusalsComeBeforeAnyDirectoryOrTool) {
    // Both tools would succeed if started, so a missing check would turn the expected error into a
    // success and leave a recorded call.
    fake_tool("pg_dump", fake_pg_dump("exit 0"));
    fake_tool("pg_restore", "exit 0");
    open_connection(server_config("crdb", DbType::CockroachDb));
    open_connection(server_config("maria", DbType::MariaDb));
    struct Case {
        const char *source;
        const char *source_database;
        const char *target;
        const char *target_database;
        const char *expected;
    };
    // "gone" is an id that was not opened. It and the wrong kinds appear once on each side, so
    // checking only the source or only the target fails a row. CockroachDB is refused although it
    // speaks PostgreSQL's protocol.
    const Case cases[] = {
        {"gone", "a", "target", "b", "error: Config for 'gone' not found"},
        {"source", "a", "gone", "b", "error: Config for 'gone' not found"},
        {"crdb", "a", "target", "b", "error: Dump & Restore currently only supports PostgreSQL connections"},
        {"source", "a", "maria", "b", "error: Dump & Restore currently only supports PostgreSQL connections"},
        {"source", "a", "source", "a", "error: Source and target database cannot be the same"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(copy(c.source, c.source_database, c.target, c.target_database)), c.expected) << c.expected;
    }
    // The refusals must also leave no trace: no pg_dump run, no work directory and no log line.
    EXPECT_TRUE(calls_of("pg_dump").empty());
    EXPECT_TRUE(temporary_entries().empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(DumpAndRestore, ToolsGetTheirSidesConnectionAndShareOneArchive) {
    fake_tool("pg_dump", fake_pg_dump("echo 'pg_dump: reading schemas' >&2"));
    // The line ends in a carriage return and a newline; the log is expected to hold it without
    // either.
    fake_tool("pg_restore", "printf 'pg_restore: connecting to database for restore\\r\\n' >&2");
    // One connection, with names that differ only in case, is a valid copy: PostgreSQL treats
    // "Shop" and "shop" as two databases. The check for equal source and target must therefore
    // compare case exactly.
    EXPECT_EQ(text(copy("source", "Shop", "source", "shop")), "ok: Successfully dumped 'Shop' and restored to 'shop'");
    EXPECT_EQ(text(copy("source", "a", "target", "b")), "ok: Successfully dumped 'a' and restored to 'b'");

    const auto dumps = calls_of("pg_dump");
    const auto restores = calls_of("pg_restore");
    ASSERT_EQ(dumps.size(), 2u);
    ASSERT_EQ(restores.size(), 2u);
    const auto &dump = dumps.back().arguments;
    // Eleven fixed arguments and the archive path. The size is asserted before the range below
    // leaves out the last one.
    ASSERT_EQ(dump.size(), 12u);
    // libpq reads a --dbname value containing "=" as a connection string, so the database name is
    // passed as its quoted dbname value. Comparing the whole vector also proves that the password
    // is not an argument; it is looked for in PGPASSWORD instead.
    EXPECT_EQ(Strings(dump.begin(), dump.end() - 1),
              (Strings{"-h", "db.example", "-p", "5433", "-U", "owner", "--dbname=dbname='a'", "--no-password", "-Fc",
                       "--verbose", "-f"}));
    const auto archive = dump.back();
    // The six characters differ from run to run, so the path is matched by shape here and then
    // required, character for character, as pg_restore's last argument.
    EXPECT_TRUE(std::regex_match(archive, std::regex(".*/tmp/morvex-dump-[A-Za-z0-9]{6}/dump\\.backup"))) << archive;
    EXPECT_EQ(dumps.back().environment.at("PGPASSWORD"), "source-pw");
    const auto &restore = restores.back().arguments;
    EXPECT_EQ(restore,
              (Strings{"-h", "target.example", "-p", "5434", "-U", "restorer", "--dbname=dbname='b'", "--no-password",
                       "--clean", "--if-exists", "--single-transaction", "--verbose", "--", archive}));
    EXPECT_EQ(restores.back().environment.at("PGPASSWORD"), "target-pw");
    EXPECT_TRUE(temporary_entries().empty());

    const auto lines = log_lines();
    // The first copy logged five lines (start, one from pg_dump, the marker, one from pg_restore,
    // the end), so the second begins at index 5.
    const Strings second_run(lines.begin() + 5, lines.end());
    EXPECT_EQ(second_run,
              (Strings{"Starting pg_dump from db.example / a…", "pg_dump: reading schemas",
                       "Dump complete. Starting pg_restore (transactional)…",
                       "pg_restore: connecting to database for restore", "Restore complete (transactional)."}));
}

TEST_F(DumpAndRestore, EachPgRestoreOutcomeHasItsAnswerAndItsLastLogLine) {
    fake_tool("pg_dump", fake_pg_dump("exit 0"));
    struct Case {
        const char *label;
        std::string pg_restore;
        // How many times pg_restore must start for the case: 1 without a retry, 2 with one.
        std::size_t runs;
        const char *expected;
        const char *last_line;
    };
    // An ordinary restore error, not a connection failure, which is what makes the command try
    // again without the transaction.
    const std::string role_missing = "echo 'pg_restore: error: role \"x\" does not exist' >&2; exit 1";
    // In the first case a retry would exit 0, so a wrong one would show as a success; its capitals
    // show that the connection text is matched whatever the case. The failed retry prints two
    // lines and the answer quotes the one with ERROR, while the killed one has no such line and is
    // quoted by what it printed, with -1 as its exit code.
    const Case cases[] = {
        {"no connection: no retry",
         fake_pg_restore("echo 'pg_restore: error: Could Not Connect To server' >&2; exit 1", "exit 0"), 1,
         "error: pg_restore could not connect to the target database: pg_restore: error: Could Not Connect To server",
         "pg_restore could not connect to the target."},
        {"retried and succeeded", fake_pg_restore(role_missing, "exit 0"), 2,
         "ok: Successfully dumped 'a' and restored to 'b'", "Restore complete."},
        {"retried with ignored errors",
         fake_pg_restore(role_missing, "echo 'pg_restore: warning: errors ignored on restore: 2' >&2; exit 1"), 2,
         "ok: Dumped 'a' and restored to 'b', but pg_restore ignored 2 error(s) — check the logs",
         "Restore finished; pg_restore ignored 2 error(s) — see logs above."},
        {"retried and failed",
         fake_pg_restore(role_missing, "printf 'pg_restore: creating TABLE\\npg_restore: ERROR: no\\n' >&2; exit 1"), 2,
         "error: pg_restore failed (exit code 1): pg_restore: ERROR: no — see logs for details",
         "pg_restore failed with exit code 1"},
        {"retry lost its connection",
         fake_pg_restore(role_missing, "echo 'server closed the connection unexpectedly' >&2; exit 1"), 2,
         "error: pg_restore lost its connection to the target database: server closed the connection unexpectedly",
         "server closed the connection unexpectedly"},
        {"retry ended by a signal", fake_pg_restore(role_missing, "echo 'pg_restore: working' >&2; kill -9 $$"), 2,
         "error: pg_restore failed (exit code -1): pg_restore: working — see logs for details",
         "pg_restore failed with exit code -1"},
    };
    // Recorded calls and events pile up over the cases, as nothing clears them. The expected total
    // therefore grows as 1, 3, 5, 7, 9, 11.
    std::size_t runs = 0;
    std::size_t lines_before = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fake_tool("pg_restore", c.pg_restore);
        EXPECT_EQ(text(copy("source", "a", "target", "b")), c.expected);
        runs += c.runs;
        const auto restores = calls_of("pg_restore");
        ASSERT_EQ(restores.size(), runs);
        if (c.runs == 2) {
            // The last two calls are this case's: in the second case the total is 3, so index 1 is
            // the transactional attempt and index 2 the retry. Once the option is erased, exactly
            // once, the two must be equal, archive path included, so the retry reads the same
            // dump.
            Strings without_transaction = restores[runs - 2].arguments;
            EXPECT_EQ(std::erase(without_transaction, "--single-transaction"), 1u);
            EXPECT_EQ(restores.back().arguments, without_transaction);
        }
        const auto lines = log_lines();
        // Without new lines, back() would still be the last line of the case before.
        ASSERT_GT(lines.size(), lines_before);
        EXPECT_EQ(lines.back(), c.last_line);
        lines_before = lines.size();
        EXPECT_TRUE(temporary_entries().empty());
    }
}

TEST_F(DumpAndRestore, AFailedDumpEndsTheCopyBeforeAnyRestore) {
    fake_tool("pg_restore", "exit 0");
    // A tool that fails without printing leaves nothing after the colon in the answer.
    fake_tool("pg_dump", "exit 1");
    EXPECT_EQ(text(copy("source", "a", "target", "b")), "error: pg_dump failed: ");
    fake_tool("pg_dump",
              "printf 'pg_dump: last words\\npg_dump: error: query failed\\npg_dump: detail\\n' >&2; exit 1");
    // Of the three lines the answer quotes the middle one, because it carries "error:"; taking the
    // first or the last would fail here.
    EXPECT_EQ(text(copy("source", "a", "target", "b")), "error: pg_dump failed: pg_dump: error: query failed");
    EXPECT_TRUE(calls_of("pg_restore").empty());
    EXPECT_TRUE(temporary_entries().empty());

    // Both steps are needed: with the fake alone removed, a pg_dump installed on the machine would
    // be found further along PATH.
    hide_installed_tools();
    std::filesystem::remove(scratch_ / "bin" / "pg_dump");
    EXPECT_EQ(text(copy("source", "a", "target", "b")),
              "error: Failed to run pg_dump: No such file or directory. Is it installed?");
    EXPECT_TRUE(calls_of("pg_restore").empty());
    EXPECT_TRUE(temporary_entries().empty());
}

TEST_F(DumpAndRestore, ALineThatIsNotUtf8EndsTheLogButNotTheToolThatWroteIt) {
    // After the bad line comes more than a pipe holds: a reader that stopped would leave pg_dump
    // to die of SIGPIPE half-way, and the copy would fail.
    fake_tool("pg_dump", fake_pg_dump("printf 'pg_dump: first\\n\\377\\376 bad\\n' >&2\n"
                                      "head -c 1048576 /dev/zero | tr '\\0' x >&2\n"
                                      "printf '\\npg_dump: after\\n' >&2\nexit 0"));
    fake_tool("pg_restore", "exit 0");
    // Success shows that pg_dump's standard error was read to its end: the 1048576 bytes are far
    // more than the 64 KiB a Linux pipe holds by default.
    EXPECT_EQ(text(copy("source", "a", "target", "b")), "ok: Successfully dumped 'a' and restored to 'b'");
    // Bytes 377 and 376 (octal) cannot occur in UTF-8. The bad line and all that pg_dump writes
    // after it, "pg_dump: after" included, are missing, yet the command's own lines still follow:
    // only that tool's part of the log ends.
    EXPECT_EQ(log_lines(),
              (Strings{"Starting pg_dump from db.example / a…", "pg_dump: first",
                       "Dump complete. Starting pg_restore (transactional)…", "Restore complete (transactional)."}));
}

}  // namespace
}  // namespace morvex::backup::testing
