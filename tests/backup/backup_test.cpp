// The backup command's body with stand-in pg_dump and mysqldump on PATH (argument vectors,
// environment, outcome texts) and the SQLite branch on real files; the configurations live in a
// real PoolManager whose drivers are fakes, since a backup reads only the stored configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "backup/backup.hpp"
#include "backup/fake_tools.hpp"
#include "backup/file_size_limit.hpp"
#include "backup/sqlite_exec.hpp"
#include "backup/tool_run.hpp"
#include "platform/program_run.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_driver.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;
using records::DbType;
using Args = std::vector<std::string>;

// Exercises backups from the request down to the bytes on disk. A test keeps a configuration in
// the pool, sends a request that names it by id, and compares the answer, flattened to one string,
// with the expected text. For the server databases it then reads back the arguments and
// environment that the fake tool recorded; for SQLite it opens the copy and looks at its rows, its
// mode and the names left in the directory. PATH, HOME, other environment variables and the
// working directory belong to the whole process, so tests that change them put them back before
// they end.
TEST(ResolveSqliteLocation, ReadsPathQueryAndMemoryFromTheDatabaseText) {
    testing::TempDir home;
    // The cases that start with `~` expand against this home, so it must be set before the first
    // call.
    testing::ScopedHome scoped(home.path());
    const std::string h = home.path().string();
    // The expected location is the path, the query with its `?`, and whether the database lives in
    // memory. `sqlite:/x.db?cache=shared&mode=memory` gives `/x.db`, the whole query and true,
    // while `mode=memory2` gives false, because the value must match in full. `SQLITE:` in
    // capitals is no scheme, so that entire text, question mark included, is a path.
    struct Case {
        std::string text;
        SqliteLocation expected;
    };
    // As the driver opens it: "//" after "sqlite:" is part of the path, "?" outside that form too.
    const Case cases[] = {
        {"/data/app.db", {"/data/app.db", "", false}},
        {"/data/a?b.db", {"/data/a?b.db", "", false}},
        {"sqlite:/data/app.db?mode=ro", {"/data/app.db", "?mode=ro", false}},
        {"sqlite:///data/app.db", {"///data/app.db", "", false}},
        {"sqlite://data/app.db", {"//data/app.db", "", false}},
        {"sqlite:~/app.db", {h + "/app.db", "", false}},
        {"~/app.db", {h + "/app.db", "", false}},
        {"", {"", "", true}},
        {"sqlite:", {"", "", true}},
        {":memory:", {":memory:", "", true}},
        {"sqlite::memory:", {":memory:", "", true}},
        {"sqlite:/x.db?cache=shared&mode=memory", {"/x.db", "?cache=shared&mode=memory", true}},
        {"sqlite:/x.db?vfs=memdb", {"/x.db", "?vfs=memdb", true}},
        {"sqlite:/x.db?mode=memory2", {"/x.db", "?mode=memory2", false}},
        {"SQLITE:/x.db?mode=memory", {"SQLITE:/x.db?mode=memory", "", false}},
    };
    for (const auto &c : cases) EXPECT_EQ(resolve_sqlite_location(c.text), c.expected) << c.text;
}

class BackupTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration and destroyed in reverse. The pool takes
    // its factory from the connector, so the connector has to stay declared before it.
    BackupTest() : pool_(connector_.factory()) {}

    // The id matches the one that request() sends. TLS and certificate settings keep their
    // defaults, and the port is 5432 for every kind, which is why the mysqldump tests expect it
    // too.
    records::ConnectionConfig stored(DbType kind, std::string id = "conn") {
        records::ConnectionConfig config;
        config.id = std::move(id);
        config.db_type = kind;
        config.host = "db.example";
        config.port = 5432;
        config.user = "backer";
        config.password = "pw";
        return config;
    }

    // Tests call this repeatedly with the same id, and each call has to make the new configuration
    // the one that the next backup finds. A failed assertion here leaves only this helper; the
    // calling test goes on.
    void keep(const records::ConnectionConfig &config) {
        auto connected = runtime::block_on(runtime_, pool_.connect(config));
        ASSERT_TRUE(connected.ok()) << connected.message();
    }

    // Both content flags start off; tests that need schema-only or data-only set them on the
    // returned request.
    records::BackupRequest request(std::string database, std::string output, std::string format = "plain") {
        return {"conn", std::move(database), std::move(output), std::move(format), false, false};
    }

    // "ok: <answer>" or "error: <text>".
    std::string backup(records::BackupRequest request) {
        // Blocks until the backup has finished, so the caller may look at files and recorded
        // arguments straight away.
        auto answer = runtime::block_on(runtime_, backup_database(pool_, std::move(request)));
        return answer.ok() ? "ok: " + answer.value() : "error: " + answer.message();
    }

    // The tool's arguments with the staged file or directory it was given to write to, which is
    // checked to lie in a staging directory of a fresh name beside `output`, gone once the backup
    // took the output's place, written as `output` itself.
    Args arguments_naming(const std::string &tool, const std::string &flag, const fs::path &output) {
        Args args = tools_.arguments(tool);
        const auto at = std::find(args.begin(), args.end(), flag);
        // Without the flag, or with nothing after it, the arguments go back unchanged, so the
        // caller's comparison fails and shows what the tool really got.
        if (at == args.end() || at + 1 == args.end()) return args;
        const fs::path staging = fs::path(*(at + 1)).parent_path();
        // A rename works only within one file system, which a directory beside the output normally
        // shares with it.
        EXPECT_EQ(staging.parent_path(), output.parent_path());
        EXPECT_TRUE(util::TemporaryFile::is_name_of_form(staging.filename().string(), ".morvex-backup-")) << staging;
        EXPECT_FALSE(fs::exists(staging)) << "moved onto the output path";
        *(at + 1) = output.string();
        return args;
    }

    runtime::Runtime runtime_;
    testing::FakeTools tools_;
    testing::TempDir dir_;
    db::testing::FakeConnector connector_;
    db::PoolManager pool_;
};

TEST_F(BackupTest, RefusalsComeBeforeAnyToolRuns) {
    struct Case {
        const char *label;
        DbType kind;
        bool schema_only;
        bool data_only;
        std::string connection_id;
        std::string expected;
    };
    // The refusal of both flags together is expected for the kinds that pg_dump serves. TiDB with
    // both flags goes through, as the mysqldump test shows.
    const Case cases[] = {
        {"no open connection", DbType::Postgres, false, false, "nope", "error: Config for 'nope' not found"},
        {"cassandra", DbType::Cassandra, false, false, "conn", "error: Backup is not supported for Cassandra/ScyllaDB"},
        {"sql server", DbType::MsSql, false, false, "conn", "error: Backup is not supported for Microsoft SQL Server"},
        {"postgres both flags", DbType::Postgres, true, true, "conn",
         "error: Cannot use both schema-only and data-only at the same time"},
        {"cockroach both flags", DbType::CockroachDb, true, true, "conn",
         "error: Cannot use both schema-only and data-only at the same time"},
    };
    // The tool is installed although it must not run: were it missing, the last check could not
    // tell a refusal from a failed start.
    tools_.install("pg_dump");
    for (const auto &c : cases) {
        // The configuration is stored as `conn` in every case, so the request for `nope` fails on
        // its id and not because the pool is empty.
        keep(stored(c.kind));
        auto req = request("db", (dir_ / "out.sql").string());
        req.connection_id = c.connection_id;
        req.schema_only = c.schema_only;
        req.data_only = c.data_only;
        EXPECT_EQ(backup(req), c.expected) << c.label;
    }
    // One check after the loop covers all the cases, since a run in any of them would have left
    // its record.
    EXPECT_FALSE(tools_.ran("pg_dump"));
}

TEST_F(BackupTest, PgDumpGetsTheArgumentsOfTheRequest) {
    const std::string out = (dir_ / "out").string();
    const Args head{"-h", "db.example", "-p", "5432", "-U", "backer"};
    // Puts a full argument vector together in the order expected of the tool: connection options,
    // database, `--no-password`, then the output path, format and content flags. The order counts,
    // because the vectors are compared element by element.
    auto args = [&](std::string dbname, Args tail) {
        Args all = head;
        all.push_back(std::move(dbname));
        all.push_back("--no-password");
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char *label;
        DbType kind;
        std::string database;
        std::string format;
        bool schema_only;
        bool data_only;
        Args expected;
    };
    // The database name travels as a quoted value inside a connection string. Unquoted, `host=evil
    // dbname=postgres` would be read as two settings and would send the dump to another host; in
    // quotes it is merely an odd database name. Format names match by exact case, so `TAR` falls
    // back to plain.
    const Case cases[] = {
        {"tar", DbType::Postgres, "shop", "tar", false, false, args("--dbname=dbname='shop'", {"-f", out, "-Ft"})},
        {"custom", DbType::Postgres, "shop", "custom", false, false,
         args("--dbname=dbname='shop'", {"-f", out, "-Fc"})},
        {"directory", DbType::CockroachDb, "shop", "directory", false, false,
         args("--dbname=dbname='shop'", {"-f", out, "-Fd"})},
        {"plain", DbType::Postgres, "shop", "plain", false, false, args("--dbname=dbname='shop'", {"-f", out, "-Fp"})},
        {"other case is plain", DbType::Postgres, "shop", "TAR", false, false,
         args("--dbname=dbname='shop'", {"-f", out, "-Fp"})},
        {"empty format is plain", DbType::Postgres, "shop", "", false, false,
         args("--dbname=dbname='shop'", {"-f", out, "-Fp"})},
        {"schema only", DbType::Postgres, "shop", "plain", true, false,
         args("--dbname=dbname='shop'", {"-f", out, "-Fp", "-s"})},
        {"data only", DbType::Postgres, "shop", "plain", false, true,
         args("--dbname=dbname='shop'", {"-f", out, "-Fp", "-a"})},
        {"empty database", DbType::Postgres, "", "plain", false, false, args("--dbname=dbname=''", {"-f", out, "-Fp"})},
        {"a name that reads as a connection string", DbType::Postgres, "host=evil dbname=postgres", "plain", false,
         false, args("--dbname=dbname='host=evil dbname=postgres'", {"-f", out, "-Fp"})},
    };
    // As pg_dump does, the directory format makes the directory it is given.
    tools_.install("pg_dump", "", 0,
                   "for a in \"$@\"; do [ \"$previous\" = -f ] && out=$a; previous=$a; done\n"
                   "case \" $* \" in *\" -Fd \"*) mkdir \"$out\";; esac");
    for (const auto &c : cases) {
        fs::remove_all(out);  // each format starts from a path that is free
        // Stored anew for each case because the kind changes, for instance to CockroachDB for the
        // directory format.
        keep(stored(c.kind));
        auto req = request(c.database, out, c.format);
        req.schema_only = c.schema_only;
        req.data_only = c.data_only;
        EXPECT_EQ(backup(req), "ok: Backup completed: " + out) << c.label;
        EXPECT_EQ(arguments_naming("pg_dump", "-f", out), c.expected) << c.label;
    }
}

TEST_F(BackupTest, MysqldumpGetsTheArgumentsOfTheRequest) {
    const std::string out = (dir_ / "out.sql").string();
    const Args head{"-h", "db.example", "-P", "5432", "-u", "backer", "--protocol=TCP"};
    // The TLS options stand between the connection options and the output path, and the content
    // flags and database name come after it.
    auto args = [&](Args tls, Args tail) {
        Args all = head;
        all.insert(all.end(), tls.begin(), tls.end());
        all.insert(all.end(), {"--result-file", out});
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char *label;
        DbType kind;
        std::string database;
        bool schema_only;
        bool data_only;
        Args expected;
    };
    // The `--` ends the options, so a database called `--all-databases` is taken as a name and
    // does not widen the dump. Data-only leaves out routines and events as well as table
    // definitions, while schema-only keeps them. TiDB gets neither `--routines` nor `--events`,
    // whatever the flags.
    const Case cases[] = {
        {"mysql", DbType::MySql, "shop", false, false, args({"--skip-ssl"}, {"--routines", "--events", "--", "shop"})},
        {"mariadb prefers tls as its driver does", DbType::MariaDb, "shop", false, false,
         args({"--ssl", "--skip-ssl-verify-server-cert"}, {"--routines", "--events", "--", "shop"})},
        {"schema only keeps routines and events", DbType::MariaDb, "shop", true, false,
         args({"--ssl", "--skip-ssl-verify-server-cert"}, {"--routines", "--events", "--no-data", "--", "shop"})},
        {"data only is rows alone", DbType::MySql, "shop", false, true,
         args({"--skip-ssl"}, {"--no-create-info", "--", "shop"})},
        {"tidb, which has no routines or events, with both flags", DbType::TiDb, "shop", true, true,
         args({"--skip-ssl"}, {"--no-data", "--no-create-info", "--", "shop"})},
        {"empty database", DbType::MySql, "", false, false, args({"--skip-ssl"}, {"--routines", "--events", "--", ""})},
        {"a name that reads as an option", DbType::MySql, "--all-databases", false, false,
         args({"--skip-ssl"}, {"--routines", "--events", "--", "--all-databases"})},
    };
    tools_.install("mysqldump");
    for (const auto &c : cases) {
        keep(stored(c.kind));
        // The format is `custom` on purpose: mysqldump has no such choice, and the expected
        // vectors show that it leaves no trace in the arguments.
        auto req = request(c.database, out, "custom");
        req.schema_only = c.schema_only;
        req.data_only = c.data_only;
        EXPECT_EQ(backup(req), "ok: Backup completed: " + out) << c.label;
        EXPECT_EQ(arguments_naming("mysqldump", "--result-file", out), c.expected) << c.label;
    }
}

TEST_F(BackupTest, ToolsInsistOnTlsAsTheDriverWould) {
    ::setenv("MORVEX_PG_ROOT_CERT", "/roots/pg.pem", 1);
    ::setenv("MORVEX_MYSQL_ROOT_CERT", "/roots/my.pem", 1);
    // An empty `pg_mode` marks a mysqldump case, where the options in `mysql_tls` are compared;
    // the other cases look at the two libpq variables.
    struct Case {
        const char *label;
        DbType kind;
        bool ssl;
        bool trust;
        std::string pg_mode;
        std::string pg_root;
        Args mysql_tls;
    };
    // `/dev/null` is no directory, so nothing can exist at this path. Without an explicit path
    // libpq would look for a root certificate in the user's home, and finding one makes `require`
    // check the server certificate too.
    const std::string none = "/dev/null/no-root-certificates";
    // With TLS off the two pg_dump kinds differ: Postgres still tries it with `prefer`,
    // CockroachDB gets `disable`. With TLS on, trusting the certificate gives `require`, and only
    // full verification names the root file from the environment.
    const Case cases[] = {
        {"postgres without tls", DbType::Postgres, false, false, "prefer", none, {}},
        {"cockroach without tls", DbType::CockroachDb, false, false, "disable", none, {}},
        {"trusted certificate", DbType::Postgres, true, true, "require", none, {}},
        {"verified certificate", DbType::Postgres, true, false, "verify-full", "/roots/pg.pem", {}},
        {"mysql trusted certificate", DbType::MySql, true, true, "", "", {"--ssl", "--skip-ssl-verify-server-cert"}},
        {"mariadb verified certificate",
         DbType::MariaDb,
         true,
         false,
         "",
         "",
         {"--ssl", "--ssl-verify-server-cert", "--ssl-ca=/roots/my.pem"}},
    };
    tools_.install("pg_dump");
    tools_.install("mysqldump");
    for (const auto &c : cases) {
        auto config = stored(c.kind);
        config.ssl = c.ssl;
        config.trust_server_cert = c.trust;
        keep(config);
        EXPECT_EQ(backup(request("shop", (dir_ / "out").string())), "ok: Backup completed: " + (dir_ / "out").string());
        if (c.pg_mode.empty()) {
            const Args args = tools_.arguments("mysqldump");
            // Cuts the TLS options out of the middle. Seven arguments come first, from `-h` to
            // `--protocol=TCP`, and six last: `--result-file`, its path, `--routines`, `--events`,
            // `--` and the name. With two TLS options that is 7 + 2 + 6 = 15. A new argument on
            // either side shifts the cut.
            EXPECT_EQ(Args(args.begin() + 7, args.end() - 6), c.mysql_tls) << c.label;
        } else {
            EXPECT_EQ(tools_.variable("pg_dump", "PGSSLMODE"), c.pg_mode) << c.label;
            EXPECT_EQ(tools_.variable("pg_dump", "PGSSLROOTCERT"), c.pg_root) << c.label;
        }
    }
    ::unsetenv("MORVEX_PG_ROOT_CERT");
    ::unsetenv("MORVEX_MYSQL_ROOT_CERT");
}

TEST_F(BackupTest, PasswordsReachTheToolsOnlyThroughTheirEnvironment) {
    ::setenv("MYSQL_PWD", "from the program's own environment", 1);
    struct Case {
        const char *label;
        DbType kind;
        std::string password;
        std::string tool;
        std::string variable;
        std::optional<std::string> expected;
    };
    // The inherited MYSQL_PWD set above matters in both mysqldump cases: a configured password
    // must replace it, and an empty one must let it through. PGPASSWORD is instead expected to be
    // set even when the password is empty.
    const Case cases[] = {
        {"pg_dump", DbType::Postgres, "p@ss word", "pg_dump", "PGPASSWORD", "p@ss word"},
        {"pg_dump with an empty password", DbType::Postgres, "", "pg_dump", "PGPASSWORD", ""},
        {"mysqldump", DbType::MariaDb, "p@ss word", "mysqldump", "MYSQL_PWD", "p@ss word"},
        {"mysqldump with an empty password keeps the inherited one", DbType::MySql, "", "mysqldump", "MYSQL_PWD",
         "from the program's own environment"},
    };
    tools_.install("pg_dump");
    tools_.install("mysqldump");
    for (const auto &c : cases) {
        auto config = stored(c.kind);
        config.password = c.password;
        keep(config);
        EXPECT_EQ(backup(request("shop", (dir_ / "out").string())), "ok: Backup completed: " + (dir_ / "out").string());
        EXPECT_EQ(tools_.variable(c.tool, c.variable), c.expected) << c.label;
        // An empty text is found at position 0 of every string, so the search below would fail for
        // each argument.
        if (c.password.empty()) continue;
        // Searches inside each argument, so a password joined to an option, as in
        // `--password=...`, is caught as well.
        for (const auto &argument : tools_.arguments(c.tool))
            EXPECT_EQ(argument.find(c.password), std::string::npos) << c.label;
    }
    ::unsetenv("MYSQL_PWD");
}

TEST_F(BackupTest, AFailingOrMissingToolGivesItsText) {
    struct Case {
        const char *label;
        DbType kind;
        std::string tool;
        std::optional<std::string> stderr_bytes;  // none: not installed
        std::string expected;
    };
    // The byte `\xff` is never valid in UTF-8 and comes back as the replacement character U+FFFD,
    // the bytes EF BF BD. The tool's own final newline stays in the message. Only the pg_dump text
    // for a missing tool ends with the question about its installation.
    const Case cases[] = {
        {"pg_dump fails", DbType::Postgres, "pg_dump", "pg_dump: error: connection failed\n",
         "error: pg_dump failed: pg_dump: error: connection failed\n"},
        {"mysqldump fails, bad bytes replaced", DbType::MariaDb, "mysqldump", std::string("bad \xff byte\n"),
         "error: mysqldump failed: bad \xEF\xBF\xBD byte\n"},
        {"pg_dump missing", DbType::Postgres, "pg_dump", std::nullopt,
         "error: Failed to run pg_dump: No such file or directory. Is it installed?"},
        {"mysqldump missing", DbType::TiDb, "mysqldump", std::nullopt,
         "error: Failed to run mysqldump: No such file or directory"},
    };
    const char *path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer hold once PATH is set
    // again.
    const std::string previous = path != nullptr ? path : "";
    for (const auto &c : cases) {
        testing::FakeTools tools;
        // For a missing tool PATH becomes this empty directory alone; otherwise a real pg_dump or
        // mysqldump on the machine could be found and run.
        if (c.stderr_bytes) {
            tools.install(c.tool, *c.stderr_bytes, 2);
        } else {
            ::setenv("PATH", tools.directory().c_str(), 1);
        }
        keep(stored(c.kind));
        // An expectation and not an assertion, so that PATH is restored below even after a
        // mismatch.
        EXPECT_EQ(backup(request("shop", (dir_ / "out").string())), c.expected) << c.label;
        ::setenv("PATH", previous.c_str(), 1);
    }
    testing::FakeTools present;
    {
        // The stream is a temporary, so the file is closed at the end of the statement. It is
        // created without execute permission, which makes the start fail with a different error
        // from that of a missing file, and the message then has no question about installation.
        std::ofstream(present.directory() / "pg_dump") << "#!/bin/sh\n";  // there, but nobody may run it
    }
    ::setenv("PATH", present.directory().c_str(), 1);
    keep(stored(DbType::Postgres));
    EXPECT_EQ(backup(request("shop", (dir_ / "out").string())), "error: Failed to run pg_dump: Permission denied");
    ::setenv("PATH", previous.c_str(), 1);
}

TEST_F(BackupTest, AnOutputPathUnderTheHomeDirectoryIsExpanded) {
    // The home is the fixture's own directory, so `~/dumps/shop.sql` must come out as
    // `dumps/shop.sql` below it, both in the answer and for the tool.
    testing::ScopedHome home(dir_.path());
    tools_.install("pg_dump");
    keep(stored(DbType::Postgres));
    fs::create_directories(dir_ / "dumps");
    EXPECT_EQ(backup(request("shop", "~/dumps/shop.sql")),
              "ok: Backup completed: " + (dir_ / "dumps/shop.sql").string());
    // This call carries the check on the tool's side: it expects the staging directory to lie in
    // the expanded `dumps` directory.
    const Args args = arguments_naming("pg_dump", "-f", dir_ / "dumps/shop.sql");
    // The arguments end in `-f`, the path and `-Fp`, which puts the path second from the end.
    EXPECT_EQ(args[args.size() - 2], (dir_ / "dumps/shop.sql").string());
}

class SqliteBackupTest : public BackupTest {
protected:
    // Each test gets a fresh fixture and so a fresh database. The single row `kept` is the mark by
    // which a copy is recognised as coming from it.
    void SetUp() override {
        testing::sqlite_exec(database_, "CREATE TABLE t(x); INSERT INTO t VALUES ('kept');");
        ::chmod(database_.c_str(), 0640);
        auto config = stored(DbType::Sqlite);
        config.database = database_.string();
        keep(config);
    }

    // Picks out leftovers by the prefix that staging names carry. The set is empty when a backup,
    // successful or not, has cleaned up after itself.
    std::set<std::string> temporary_names(const fs::path &directory) {
        std::set<std::string> names;
        for (const auto &name : testing::names_in(directory))
            if (name.starts_with(".morvex-backup-")) names.insert(name);
        return names;
    }

    // Initialised from the base class's directory, which already exists because bases are built
    // before members.
    fs::path database_ = dir_ / "app.db";
};

// A copy that replaces a file keeps the permissions the user gave that file, whatever the
// database's own; a new one is its owner's alone, as it holds the whole database.
TEST_F(SqliteBackupTest, ACopyKeepsTheModeOfTheFileItReplacesAndANewOneIsOwnerOnly) {
    ::chmod(database_.c_str(), 0644);
    const fs::path folder = dir_ / "backups";
    fs::create_directories(folder);
    struct Case {
        const char *name;
        std::optional<mode_t> before;
        mode_t expected;
    };
    // The database itself is 0644 here, a mode that none of the cases expects, so a copy that took
    // over the database's permissions would fail each of them.
    const Case cases[] = {{"o600.sqlite", 0600, 0600}, {"o640.sqlite", 0640, 0640}, {"new.sqlite", std::nullopt, 0600}};
    for (const auto &c : cases) {
        const fs::path out = folder / c.name;
        if (c.before) {
            testing::write_bytes(out, "old backup");
            ::chmod(out.c_str(), *c.before);
        }
        // The database name and the `tar` format have no effect for SQLite: the file comes from
        // the stored configuration, and the result opens as an ordinary database.
        EXPECT_EQ(backup(request("ignored", out.string(), "tar")), "ok: Backup completed: " + out.string());
        EXPECT_EQ(testing::run_program({"sqlite3", out.string(), "SELECT x FROM t"}).output, "kept\n") << c.name;
        EXPECT_EQ(testing::mode_of(out), c.expected) << c.name;
    }
    EXPECT_TRUE(temporary_names(folder).empty());
}

TEST_F(SqliteBackupTest, ABareOutputNameIsWrittenInTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path());
    // A bare name has an empty parent path, so the staging place and the final move must both
    // resolve against the working directory.
    const std::string answer = backup(request("", "bare.db"));
    // Goes back before anything is checked, so a failure cannot leave later tests in a directory
    // that is about to be removed.
    fs::current_path(previous);
    EXPECT_EQ(answer, "ok: Backup completed: bare.db");
    EXPECT_EQ(testing::sqlite_exec(dir_ / "bare.db", "SELECT x FROM t"), "kept;");
}

// "sqlite://" and an absolute path: the driver opens "//path", the same file; read as a relative
// path the text would name a decoy under the working directory.
TEST_F(SqliteBackupTest, ASqliteUrlWithTwoSlashesIsBackedUpFromTheConnectionsOwnFile) {
    const fs::path decoy_root = dir_ / "cwd";
    // Dropping the root lets the same path be rebuilt below another directory: for `/tmp/a/app.db`
    // the decoy is `cwd/tmp/a/app.db`, just where a relative reading would look.
    const fs::path decoy = decoy_root / database_.relative_path();
    fs::create_directories(decoy.parent_path());
    ASSERT_EQ(testing::sqlite_exec(decoy, "CREATE TABLE decoy(x); INSERT INTO decoy VALUES ('other');"), "");
    auto config = stored(DbType::Sqlite);
    config.database = "sqlite:/" + database_.string();
    keep(config);
    const fs::path out = dir_ / "out.db";
    const fs::path previous = fs::current_path();
    fs::current_path(decoy_root);
    const std::string answer = backup(request("", out.string()));
    fs::current_path(previous);
    EXPECT_EQ(answer, "ok: Backup completed: " + out.string());
    // The table name tells the two files apart: the decoy would show `decoy` here.
    EXPECT_EQ(testing::run_program({"sqlite3", out.string(), "SELECT name FROM sqlite_schema"}).output, "t\n");
    EXPECT_EQ(testing::run_program({"sqlite3", out.string(), "SELECT x FROM t"}).output, "kept\n");
}

TEST_F(SqliteBackupTest, FailuresLeaveTheOutputAsItWasAndNoTemporaryFile) {
    const fs::path out = dir_ / "out.db";
    // These 4096 bytes carry no SQLite header, so the failure shows up as the file is read and not
    // as a missing file.
    testing::write_bytes(dir_ / "garbage.db", std::string(4096, 'g'));
    struct Case {
        const char *label;
        std::string database;
        std::string output;
        std::string expected;
    };
    // The refusals to overwrite the database cover its `-wal` and `-journal` companions, a
    // spelling with `.` in it, and a symbolic link. The journal case must be recognised by name,
    // as no such file exists. In the first of these cases the database holds just the text
    // `previous`, and the answer is still the refusal and not `file is not a database`, so the
    // paths are compared before the content is read.
    const Case cases[] = {
        {"in memory", ":memory:", out.string(), "error: Backup is not supported for in-memory SQLite databases"},
        {"empty text", "", out.string(), "error: Backup is not supported for in-memory SQLite databases"},
        {"memory mode", "sqlite:/x.db?mode=memory", out.string(),
         "error: Backup is not supported for in-memory SQLite databases"},
        {"missing directory", database_.string(), (dir_ / "none" / "out.db").string(),
         "error: Failed to write backup " + (dir_ / "none" / "out.db").string() + ": No such file or directory"},
        {"unknown option", "sqlite:" + database_.string() + "?colour=red", out.string(),
         "error: Invalid SQLite path " + database_.string() +
             ": unknown query parameter `colour` while parsing connection URL"},
        {"missing database", (dir_ / "gone.db").string(), out.string(),
         "error: Failed to open SQLite database " + (dir_ / "gone.db").string() + ": unable to open database file"},
        {"not a database", (dir_ / "garbage.db").string(), out.string(),
         "error: SQLite backup failed: file is not a database"},
        {"onto the database itself", out.string(), (dir_ / "." / "out.db").string(),
         "error: The backup file is the database itself"},
        {"onto its write-ahead log", database_.string(), database_.string() + "-wal",
         "error: The backup file is the database itself"},
        {"onto its journal, not there yet", database_.string(),
         (dir_ / "." / database_.filename()).string() + "-journal", "error: The backup file is the database itself"},
        {"onto a link to the database", database_.string(), (dir_ / "link.db").string(),
         "error: The backup file is the database itself"},
    };
    // The link target is a bare file name, which is resolved in the link's own directory.
    fs::create_symlink(database_.filename(), dir_ / "link.db");
    const fs::path wal = database_.string() + "-wal";
    const fs::path journal = database_.string() + "-journal";
    testing::write_bytes(wal, "log");
    for (const auto &c : cases) {
        // Written again for each case, so every one starts from a known output even if an earlier
        // one damaged it.
        testing::write_bytes(out, "previous");
        auto config = stored(DbType::Sqlite);
        config.database = c.database;
        keep(config);
        EXPECT_EQ(backup(request("", c.output)), c.expected) << c.label;
        EXPECT_EQ(testing::read_bytes(out), "previous") << c.label;
        EXPECT_TRUE(temporary_names(dir_.path()).empty()) << c.label;
        // SQLite can create a missing file when it opens one; a backup from a mistyped path must
        // not leave an empty database there.
        EXPECT_FALSE(fs::exists(dir_ / "gone.db")) << c.label;
        EXPECT_EQ(testing::read_bytes(wal), "log") << c.label;
        EXPECT_FALSE(fs::exists(journal)) << c.label;
    }
}

TEST_F(SqliteBackupTest, ACopyThatRunsOutOfSpaceLeavesNothingBehind) {
    // The query yields 4000 rows of 500 random bytes, about 2 MB, so the copy is sure to pass the
    // limit of 64 * 1024 = 65536 bytes set below. It runs before the limit is in force.
    testing::sqlite_exec(database_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                                    "INSERT INTO t SELECT randomblob(500) FROM n;");
    const fs::path out = dir_ / "out.db";
    testing::write_bytes(out, "previous");
    std::string answer;
    {
        const testing::FileSizeLimit limit(rlim_t{64} * 1024, true);  // writes past it fail as on a full disk
        // The answer is kept outside the block, so that the limit has ended by the time the
        // results are checked.
        answer = backup(request("", out.string()));
    }
    EXPECT_TRUE(answer.starts_with("error: SQLite backup failed: ")) << answer;
    EXPECT_EQ(testing::read_bytes(out), "previous");
    // The name is read only when the check has failed, and then the set has a first element to
    // show.
    EXPECT_TRUE(temporary_names(dir_.path()).empty()) << *temporary_names(dir_.path()).begin();
}

}  // namespace
}  // namespace morvex::backup
