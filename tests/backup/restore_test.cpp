// restore_database through its command: the choice of tool, the tools' argument vectors and
// environment (fake tools first on PATH), how their outcomes become answers, the refusals, and
// the SQLite file replacement with its closing and reopening of the connection.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "backup/command_fixture.hpp"
#include "backup/restore.hpp"
#include "util/home_directory.hpp"

namespace morvex::backup::testing {
namespace {

using records::DbType;
using Strings = std::vector<std::string>;

// The first bytes of pg_dump's custom and tar archives, as pg_restore recognises them.
std::string custom_archive_start() { return std::string("PGDMP\x01\x0e\x00\x04\x08", 10) + std::string(100, 'x'); }
// A tar header is one 512-byte block with the entry's name at offset 0 and the "ustar" mark at
// 257. The mark is 8 bytes, six for "ustar" with its zero and two for the version "00". The
// literal is split because "\000" would be read as a single octal escape and lose the version.
std::string tar_archive_start() {
    std::string header(512, '\0');
    header.replace(0, 7, "toc.dat");
    header.replace(257, 8,
                   std::string("ustar\0"
                               "00",
                               8));
    return header;
}

// The names are chosen to contradict the contents, so a choice made by extension fails here.
TEST(ChooseRestoreTool, AnExplicitFormatDecidesAndAutoLooksAtTheBackupNotItsName) {
    const morvex::testing::TempDir scratch;
    const auto at = [&](const char *name) { return (scratch.path() / name).string(); };
    write_bytes(at("custom.SQL"), custom_archive_start());
    write_bytes(at("archive.psql"), tar_archive_start());
    fs::create_directory(at("directory.sql"));
    for (const char *name : {"shop.SQL", "shop.psql", "shop.sql.txt", "shop"}) write_bytes(at(name), "SELECT 1;\n");
    // One letter short of the five that mark a custom archive.
    write_bytes(at("short"), "PGDM");
    // Cut at 260 bytes, three into the mark at 257, so only "ust" is left of it.
    write_bytes(at("short.tar"), tar_archive_start().substr(0, 260));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);  // nobody writes: opening it to read would wait
    struct Case {
        const char *format;
        std::string path;
        RestoreTool expected;
    };
    // No second member means that no format option is passed, which leaves it to pg_restore to
    // recognise the archive by itself. An explicit format adds the matching -F option.
    const RestoreTool psql{"psql", std::nullopt};
    const RestoreTool pg_restore{"pg_restore", std::nullopt};
    // Explicit formats don't look at the file: "/b/shop.sql" need not exist to get -Fd. Format
    // names must match exactly. "Custom" and "plain " are treated like "auto", so the tar archive
    // under "plain " still goes to pg_restore. A short, missing or unreadable start falls back to
    // psql.
    const Case cases[] = {
        {"plain", at("custom.SQL"), psql},
        {"custom", at("shop.sql"), {"pg_restore", "-Fc"}},
        {"tar", at("shop.psql"), {"pg_restore", "-Ft"}},
        {"directory", "/b/shop.sql", {"pg_restore", "-Fd"}},
        {"auto", at("custom.SQL"), pg_restore},
        {"auto", at("archive.psql"), pg_restore},
        {"auto", at("directory.sql"), pg_restore},
        {"auto", at("shop.SQL"), psql},
        {"auto", at("shop.psql"), psql},
        {"auto", at("shop.sql.txt"), psql},
        {"auto", at("shop"), psql},
        {"auto", at("short"), psql},
        {"auto", at("short.tar"), psql},
        {"auto", at("pipe"), psql},
        {"auto", at("missing.dump"), psql},
        {"", at("custom.SQL"), pg_restore},
        {"Custom", at("shop"), psql},
        {"plain ", at("archive.psql"), pg_restore},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(choose_restore_tool(c.format, c.path), c.expected) << c.format << " " << c.path;
    }
}

// The psql fake answers the help probe with or without restricted mode, and otherwise reads its input.
std::string fake_psql(const std::string &after_input, bool knows_restrict = true) {
    // The probe is told apart by its second argument; in a real run that is the host, after -h.
    // The lines go through '%s\n' because printf would take the \r of \restrict in its format for
    // a carriage return. Outside the probe, cat drains the input first, so the side that writes
    // the script doesn't meet a closed pipe.
    return std::string("if [ \"$2\" = --help=commands ]; then printf '%s\\n' '  \\set [NAME [VALUE]]'; ") +
           (knows_restrict ? "printf '%s\\n' '  \\restrict RESTRICT_KEY'; " : "") + "exit 0; fi\n" +
           "cat >\"$input\"\n" + after_input;
}

// Unlike the SQLite fixture it sets nothing up: each test opens the connections it needs and puts
// its own fake tools in place, whose recorded calls show what was started.
class RestoreCommand : public BackupCommandTest {
protected:
    dispatch::Answer restore(const std::string &id, const std::string &database, const std::string &path,
                             const std::string &format) {
        return call(
            "restore_database",
            {{"request", {{"connection_id", id}, {"database", database}, {"input_path", path}, {"format", format}}}});
    }
};

TEST_F(RestoreCommand, RefusesWhatItCannotRestoreAndStartsNothing) {
    // The tools are there and would succeed, so an empty list of calls means that none was tried,
    // not that none was found.
    fake_tool("psql", "exit 0");
    fake_tool("pg_restore", "exit 0");
    fake_tool("mysql", "exit 0");
    open_connection(server_config("cassandra", DbType::Cassandra));
    open_connection(server_config("mssql", DbType::MsSql));
    auto memory = server_config("memory", DbType::Sqlite);
    memory.database = ":memory:";
    open_connection(memory);
    auto memory_url = server_config("memory-url", DbType::Sqlite);
    // The URL form of the same in-memory database, which must be recognised as well as the bare
    // name.
    memory_url.database = "sqlite::memory:";
    open_connection(memory_url);
    struct Case {
        const char *id;
        const char *expected;
    };
    const Case cases[] = {
        {"missing", "error: Config for 'missing' not found"},
        {"cassandra", "error: Restore is not supported for Cassandra/ScyllaDB"},
        {"mssql", "error: Restore is not supported for Microsoft SQL Server"},
        {"memory", "error: Restore is not supported for in-memory SQLite databases"},
        {"memory-url", "error: Restore is not supported for in-memory SQLite databases"},
    };
    // The script doesn't exist, yet no answer mentions it: these refusals are decided from the
    // connection alone, before the file is opened.
    for (const auto &c : cases) EXPECT_EQ(text(restore(c.id, "db", "/nowhere/x.sql", "plain")), c.expected) << c.id;
    // An in-memory database is lost when its connection closes, so a refusal must leave it open.
    EXPECT_TRUE(is_open("memory"));
    EXPECT_TRUE(is_open("memory-url"));
    EXPECT_TRUE(calls_of("psql").empty());
    EXPECT_TRUE(calls_of("pg_restore").empty());
    EXPECT_TRUE(calls_of("mysql").empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RestoreCommand, ALongRestoreHoldsUpNoOtherCommand) {
    const auto release = scratch_ / "release";
    // The fake reads its input and then waits for the release file, so the test and not a timer
    // decides when the restore ends.
    fake_tool("psql", fake_psql("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done; exit 0"));
    open_connection(server_config("pg", DbType::Postgres));
    open_connection(server_config("other", DbType::Postgres));
    const auto script = scratch_ / "x.sql";
    write_bytes(script, "SELECT 1;\n");
    auto restoring = start(
        "restore_database",
        {{"request",
          {{"connection_id", "pg"}, {"database", "shop"}, {"input_path", script.string()}, {"format", "plain"}}}});
    // The release file is written only after this answer, so if commands ran one after another
    // this call would never return.
    EXPECT_EQ(text(call("list_databases", {{"connectionId", "other"}})), "ok (not a string): []");
    // Still no answer from the restore: the other command was really served while it was running.
    EXPECT_TRUE(restoring->answers().empty());
    write_bytes(release, "");
    EXPECT_EQ(text(answer_of(*restoring)), "ok: Restore completed");
}

TEST_F(RestoreCommand, ARecordThatCannotBeReadIsTheArgumentError) {
    // One request has the wrong argument name, the other lacks two fields. Only the start of the
    // message is compared, as the rest depends on what exactly could not be read.
    const auto answer = call("restore_database", {{"req", {{"connection_id", "c"}}}});
    EXPECT_TRUE(text(answer).starts_with("error: invalid args `request` for command `restore_database`: "))
        << text(answer);
    const auto partial = call("restore_database", {{"request", {{"connection_id", "c"}, {"database", "d"}}}});
    EXPECT_TRUE(text(partial).starts_with("error: invalid args `request` for command `restore_database`: "))
        << text(partial);
}

TEST_F(RestoreCommand, PostgresToolsGetTheirArgumentVectorAndThePasswordOnlyInTheEnvironment) {
    fake_tool("psql", fake_psql("exit 0"));
    const auto dump = scratch_ / "shop.dump";
    const auto script = scratch_ / "shop.sql";
    // The content is plain SQL in both files, while the cases below ask for "plain" on the .dump
    // and "custom" on the .sql: the given format decides over both name and content.
    write_bytes(dump, "SELECT 1;\n");
    write_bytes(script, "SELECT 2;\n");
    fake_tool("pg_restore", "exit 0");
    // Set before "~/" is expanded below, so that the path with a tilde leads to the scratch
    // directory, for the command as well as for the expected value.
    const VariableOverride home_directory("HOME", scratch_.string());
    write_bytes(scratch_ / "shop.DUMP", custom_archive_start());
    open_connection(server_config("pg", DbType::Postgres));  // empty password
    open_connection(server_config("crdb", DbType::CockroachDb, "s3cret"));
    // The name is passed as a quoted connection string. libpq parses a database name that contains
    // "=" as a list of settings, and the quotes keep the name a single value. --no-password makes
    // a missing password an error rather than a prompt that nobody would answer.
    const Strings prefix = {"-h", "db.example", "-p", "5433", "-U", "owner", "--dbname=dbname='shop'", "--no-password"};
    struct Case {
        const char *id;
        const char *format;
        const char *path;
        const char *tool;
        Strings tail;
        const char *password;
    };
    const auto home = util::expand_tilde("~/");
    // psql gets the script on its standard input, hence "-f -", while pg_restore opens the path
    // itself, after "--" so that it can't be taken for an option. Paths under /b need not exist,
    // since the fake doesn't open them. With "auto" no -F option is passed.
    const Case cases[] = {
        {"pg", "plain", dump.c_str(), "psql", {"-X", "-v", "ON_ERROR_STOP=1", "-f", "-"}, ""},
        {"pg", "custom", script.c_str(), "pg_restore", {"-Fc", "--verbose", "--", script.string()}, ""},
        {"pg", "custom", "/b/shop.dump", "pg_restore", {"-Fc", "--verbose", "--", "/b/shop.dump"}, ""},
        {"pg", "tar", "/b/-shop.tar", "pg_restore", {"-Ft", "--verbose", "--", "/b/-shop.tar"}, ""},
        {"crdb", "directory", "/b/shop", "pg_restore", {"-Fd", "--verbose", "--", "/b/shop"}, "s3cret"},
        {"crdb", "auto", "~/shop.DUMP", "pg_restore", {"--verbose", "--", home + "shop.DUMP"}, "s3cret"},
    };
    // Recorded calls add up over the cases, so the expected total is carried along: each psql
    // restore adds two, the probe and the run, and each pg_restore one.
    std::size_t psql_runs = 0, pg_restore_runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.path);
        EXPECT_EQ(text(restore(c.id, "shop", c.path, c.format)), "ok: Restore completed");
        const auto runs = calls_of(c.tool);
        // psql is first asked whether it has restricted mode.
        ASSERT_EQ(runs.size(), std::string_view(c.tool) == "psql" ? psql_runs += 2 : ++pg_restore_runs);
        Strings expected = prefix;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(runs.back().arguments, expected);
        // at() throws if the variable is absent, so an empty password has to be passed on as an
        // empty variable and not be left out.
        EXPECT_EQ(runs.back().environment.at("PGPASSWORD"), c.password);
    }
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RestoreCommand, PostgresToolOutcomesBecomeTheAnswer) {
    open_connection(server_config("pg", DbType::Postgres));
    // psql's script is opened and streamed by the command, so it has to exist; pg_restore is
    // handed only a path.
    const auto script = scratch_ / "x.sql";
    write_bytes(script, "SELECT 1;\n");
    struct Case {
        const char *label;
        const char *tool;
        const char *behaviour;
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        {"psql stopped at a statement, counted in the script's own lines", "psql",
         "printf 'psql:<stdin>:13: ERROR:  relation \"t\" does not exist\\nLINE 1: select\\n' >&2; exit 3", "plain",
         "error: Restore stopped at line 12 of the SQL file: ERROR: relation \"t\" does not exist. Statements before "
         "it were already applied; nothing after it ran."},
        {"psql could not connect", "psql",
         "printf 'psql: error: connection to server failed: FATAL:  password authentication failed\\n' >&2; exit 2",
         "plain", "error: psql could not connect to the database: FATAL: password authentication failed"},
        {"psql without output", "psql", "exit 1", "plain", "error: psql restore failed (exit code 1): no error output"},
        {"pg_restore failing before it restored anything", "pg_restore",
         "printf 'pg_restore: error: bad\\n\\n' >&2; exit 1", "custom",
         "error: pg_restore failed: pg_restore: error: bad"},
        {"pg_restore failing after an item, without its progress lines", "pg_restore",
         "printf 'pg_restore: creating TABLE \"public.t\"\\npg_restore: processing data for table \"public.t\"\\n"
         "pg_restore: error: bad\\n' >&2; exit 1",
         "custom",
         "error: pg_restore failed: pg_restore: error: bad Objects restored before the error are still in the "
         "database."},
        {"pg_restore ended by a signal says so", "pg_restore",
         "printf 'pg_restore: creating TABLE \"public.t\"\npg_restore: processing data for table \"public.t\"\n' >&2; "
         "kill -9 $$",
         "custom",
         "error: pg_restore failed: it was ended by signal 9 (Killed). Objects restored before the error are still in "
         "the database."},
        {"pg_restore stdout is not the error", "pg_restore", "echo noise; printf 'bad' >&2; exit 1", "custom",
         "error: pg_restore failed: bad"},
        {"a success says nothing of stderr", "pg_restore", "echo warning >&2; exit 0", "custom",
         "ok: Restore completed"},
    };
    for (const auto &c : cases) {
        const bool psql = std::string_view(c.tool) == "psql";
        // The fake is written anew for each case, replacing the one before. Only psql is probed
        // first, so only its behaviour needs the wrapping.
        fake_tool(c.tool, psql ? fake_psql(c.behaviour) : c.behaviour);
        const std::string path = psql ? script.string() : "/b/x.dump";
        EXPECT_EQ(text(restore("pg", "shop", path, c.format)), c.expected) << c.label;
    }
}

TEST_F(RestoreCommand, AMissingToolIsNamedInTheAnswerAndOnlyAMissingOneAskedAbout) {
    // Without this, a client installed on the machine could be found and run in place of the
    // missing one.
    hide_installed_tools();
    open_connection(server_config("pg", DbType::Postgres));
    open_connection(server_config("maria", DbType::MariaDb));
    const auto dump = scratch_ / "dump.sql";
    write_bytes(dump, "SELECT 1;\n");
    EXPECT_EQ(text(restore("pg", "shop", dump.string(), "plain")),
              "error: Failed to run psql: No such file or directory. Is it installed?");
    // Written as an ordinary file without the execute bit, so starting it fails with another
    // error, and the question whether it is installed must not appear.
    write_bytes(scratch_ / "bin" / "psql", "#!/bin/sh\n");  // there, but not a program anyone may run
    EXPECT_EQ(text(restore("pg", "shop", dump.string(), "plain")), "error: Failed to run psql: Permission denied");
    fs::remove(scratch_ / "bin" / "psql");
    // The question is asked for psql only; the answers for pg_restore and mysql end with the
    // system's message.
    EXPECT_EQ(text(restore("pg", "shop", "/b/x.dump", "custom")),
              "error: Failed to run pg_restore: No such file or directory");
    EXPECT_EQ(text(restore("maria", "shop", dump.string(), "auto")),
              "error: Failed to run mysql: No such file or directory");
}

TEST_F(RestoreCommand, PsqlReadsTheScriptInRestrictedModeUnderAKeyOfItsOwn) {
    fake_tool("psql", fake_psql("exit 0"));
    open_connection(server_config("pg", DbType::Postgres, "pw"));
    const auto script = scratch_ / "dump.sql";
    write_bytes(script, "--\n-- dump\n\n\\restrict Abc123\n\nSELECT 1;\n\\unrestrict Abc123\n\n");
    std::set<std::string> keys;
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(text(restore("pg", "shop", script.string(), "plain")), "ok: Restore completed");
        const auto calls = calls_of("psql");
        // Two calls for each restore, the probe and then the run: 2 after the first and 4 after
        // the second. back() is therefore the run that got the script.
        ASSERT_EQ(calls.size(), 2u * run);
        const auto &input = calls.back().input;
        const auto first_line = input.substr(0, input.find('\n') + 1);
        // "\restrict " is 10 characters, followed by 64 hex digits and a newline, 75 in all. The
        // length is asserted first because the key is cut out by position.
        ASSERT_EQ(first_line.size(), std::string("\\restrict \n").size() + 64) << input;
        EXPECT_TRUE(first_line.starts_with("\\restrict ")) << input;
        const auto key = first_line.substr(10, 64);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        keys.insert(key);
        // The dump's own two lines are emptied but keep their newlines. Every line thus stays
        // exactly one below its place in the file, which is what the line number in an error
        // answer relies on.
        EXPECT_EQ(input.substr(first_line.size()), "--\n-- dump\n\n\n\nSELECT 1;\n\n\n");
        // Other processes may be able to see arguments and environment, so the key may travel only
        // in the input.
        for (const auto &argument : calls.back().arguments) EXPECT_EQ(argument.find(key), std::string::npos);
        for (const auto &[name, value] : calls.back().environment) EXPECT_EQ(value.find(key), std::string::npos);
    }
    EXPECT_EQ(keys.size(), 2u) << "each run has a key of its own";
}

TEST_F(RestoreCommand, APsqlWithoutRestrictedModeRunsNoScriptThatHoldsABackslash) {
    fake_tool("psql", fake_psql("exit 0", false));
    open_connection(server_config("pg", DbType::Postgres));
    const auto commands = scratch_ / "commands.sql";
    // In psql, \! hands the rest of the line to a shell, which is what restricted mode would
    // prevent.
    write_bytes(commands, "SELECT 1;\n\\! touch ran\n");
    EXPECT_EQ(text(restore("pg", "shop", commands.string(), "plain")),
              "error: " + commands.string() +
                  " holds backslashes, which this psql would run as its own commands: it has no restricted mode "
                  "(psql 15.14 and later have). Nothing was restored.");
    ASSERT_EQ(calls_of("psql").size(), 1u) << "only the question what it knows";
    const auto plain = scratch_ / "plain.sql";
    write_bytes(plain, "SELECT 1;\n");
    EXPECT_EQ(text(restore("pg", "shop", plain.string(), "plain")), "ok: Restore completed");
    const auto calls = calls_of("psql");
    // One call is the probe of the refused script; the other two are the probe and the run of this
    // one. The psql is asked again for each restore.
    ASSERT_EQ(calls.size(), 3u);
    // The script arrives unchanged: without restricted mode no \restrict line is put before it.
    EXPECT_EQ(calls.back().input, "SELECT 1;\n");
}

// The mysql fake answers the help probe with or without "--sandbox", and otherwise reads its input.
std::string fake_mysql(bool knows_sandbox, const std::string &after_input) {
    // The probe runs as "--no-defaults --help", so "$2" is --help; in a real run the second
    // argument is the host. As with psql, the input is read to its end before the behaviour under
    // test.
    return std::string("if [ \"$2\" = --help ]; then echo '  --silent'; ") +
           (knows_sandbox ? "echo '  --sandbox           Disallow commands'; " : "") + "exit 0; fi\n" +
           "cat >\"$input\"\n" + after_input;
}

TEST_F(RestoreCommand, MysqlReadsTheWholeDumpWithItsDatabaseAfterTheOptions) {
    open_connection(server_config("maria", DbType::MariaDb));
    open_connection(server_config("tidb", DbType::TiDb, "pw"));
    // More than the 64 KiB a Linux pipe holds by default, so the dump can't be handed over in one
    // write. The numbered lines make a lost or misplaced piece show in the comparison.
    std::string dump_bytes;
    for (int line = 0; dump_bytes.size() < 100'000; ++line) {
        dump_bytes += "INSERT INTO t VALUES (" + std::to_string(line) + ");\n";
    }
    const auto dump = scratch_ / "dump.sql";
    write_bytes(dump, dump_bytes);
    struct Case {
        const char *id;
        bool knows_sandbox;
        const char *database;
    };
    // "-e" is a database name that looks like an option, and only the "--" before it keeps the
    // client from taking it for one. An empty name is still passed, as an empty last argument.
    const Case cases[] = {{"maria", true, "shop"}, {"tidb", false, "-e"}, {"maria", true, ""}};
    std::size_t runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.database);
        fake_tool("mysql", fake_mysql(c.knows_sandbox, "exit 0"));
        EXPECT_EQ(text(restore(c.id, c.database, dump.string(), "plain")), "ok: Restore completed");
        const auto calls = calls_of("mysql");
        // Calls add up over the cases: after the third there are 6, the probe at index 4 and the
        // run at index 5.
        runs += 2;
        ASSERT_EQ(calls.size(), runs);
        EXPECT_EQ(calls[runs - 2].arguments, (Strings{"--no-defaults", "--help"}));
        const auto &arguments = calls[runs - 1].arguments;
        // The slices below take six arguments from the front and two from the back, so fewer than
        // eight would overlap or run past the ends.
        ASSERT_GE(arguments.size(), 8u);
        EXPECT_EQ(Strings(arguments.begin(), arguments.begin() + 6),
                  (Strings{"-h", "db.example", "-P", "5433", "-u", "owner"}));
        EXPECT_EQ(Strings(arguments.end() - 2, arguments.end()), (Strings{"--", c.database}));
        // The options between the fixed start and end are looked up one by one, so their order is
        // left open.
        const auto given = [&arguments](std::string_view option) {
            return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
        };
        // A client that doesn't know the option would stop at it, so it is passed only if the help
        // text lists it.
        EXPECT_EQ(given("--sandbox"), c.knows_sandbox);
        // Whatever else the client knows, it reads the dump as UTF-8 and sends no local file.
        EXPECT_TRUE(given("--default-character-set=utf8mb4"));
        EXPECT_TRUE(given("--local-infile=0"));
        EXPECT_EQ(calls[runs - 1].input, dump_bytes);
        const auto &environment = calls[runs - 1].environment;
        if (std::string_view(c.id) == "tidb") {
            EXPECT_EQ(environment.at("MYSQL_PWD"), "pw");
        } else {
            // Unlike PGPASSWORD, which is set even when empty, this variable is left out when
            // there is no password.
            EXPECT_FALSE(environment.contains("MYSQL_PWD"));
        }
    }
}

TEST_F(RestoreCommand, MysqlOutcomesBecomeTheAnswer) {
    open_connection(server_config("maria", DbType::MariaDb));
    const auto dump = scratch_ / "dump.sql";
    write_bytes(dump, std::string(1 << 20, '-'));  // more than a pipe holds, so an unread rest fails
    struct Case {
        const char *label;
        std::string behaviour;
        const char *expected;
    };
    // The last two fakes do without fake_mysql, whose cat would read everything: they exit with
    // the megabyte unread, so writing it fails. If the client exits with 0, that failed write is
    // the error; if it exits with 1, its own message is the more useful and wins. Surrounding
    // blanks and the final newline of stderr are cut.
    const Case cases[] = {
        {"trimmed stderr", fake_mysql(true, "printf '  ERROR 1064 (42000) at line 1: bad\\n' >&2; exit 1"),
         "error: mysql restore failed: ERROR 1064 (42000) at line 1: bad"},
        {"no stderr", fake_mysql(true, "exit 1"), "error: mysql restore failed: exit status exit code: 1"},
        {"exited without reading it all", "if [ \"$2\" = --help ]; then exit 0; fi\nexit 0",
         "error: Failed to stream dump to mysql: Broken pipe"},
        {"a failing exit wins over the unread input", "if [ \"$2\" = --help ]; then exit 0; fi\necho no >&2; exit 1",
         "error: mysql restore failed: no"},
    };
    for (const auto &c : cases) {
        fake_tool("mysql", c.behaviour);
        EXPECT_EQ(text(restore("maria", "shop", dump.string(), "plain")), c.expected) << c.label;
    }
}

TEST_F(RestoreCommand, AMissingMysqlDumpIsRefusedBeforeAnythingStarts) {
    fake_tool("mysql", fake_mysql(true, "exit 0"));
    open_connection(server_config("maria", DbType::MySql));
    const auto missing = (scratch_ / "nowhere.sql").string();
    EXPECT_EQ(text(restore("maria", "shop", missing, "plain")),
              "error: Failed to open " + missing + ": No such file or directory");
    // Not even the help probe was run, so the dump is opened before the client is asked anything.
    EXPECT_TRUE(calls_of("mysql").empty());
}

}  // namespace
}  // namespace morvex::backup::testing
