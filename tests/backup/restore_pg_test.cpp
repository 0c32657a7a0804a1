// Backups restored with the real psql and pg_restore into databases of the PostgreSQL test server:
// every format round trip under any name, schema-only and data-only backups, a script stopped at
// its first error, archives cut short, a flood of messages, a database name that reads like a
// connection string, file names the tools would read as standard streams, and a restore over
// verified TLS.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "backup/command_fixture.hpp"
#include "platform/program_run.hpp"
#include "support/heap_growth.hpp"

namespace morvex::backup::testing {
namespace {

using db::pg_common::testing::RootCertificateOverride;

// Fixture that drives the backup_database and restore_database commands through call() and judges
// them by what the server holds afterwards, read with query() over admin_. The usual path is to
// fill source_, back it up under scratch_, recreate target_, restore into it and compare rows or
// table names. The answer text is compared as well, since a right answer alone would not show what
// reached the database.
class PgRestore : public BackupCommandTest {
protected:
    // The connection is opened here under the id "pg" because the commands below name their
    // connection by id and carry no host or password of their own.
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        admin_ = pg_config("pg");
        open_connection(admin_);
    }

    // SetUp creates neither database. A test has to call recreate_pg_database before it fills
    // source_ or restores into target_, and again whenever it needs the database empty.
    const std::string source_ = own_name("morvex_restore_source");
    const std::string target_ = own_name("morvex_restore_target");

    // Goes through connection "pg" and passes the path on exactly as given, so a relative name
    // such as "-" reaches the command unchanged. With both flags left false the backup is asked
    // for schema and data.
    dispatch::Answer backup(const std::string &database, const fs::path &output, const std::string &format,
                            bool schema_only = false, bool data_only = false) {
        return call("backup_database", {{"request",
                                         {{"connection_id", "pg"},
                                          {"database", database},
                                          {"output_path", output.string()},
                                          {"format", format},
                                          {"schema_only", schema_only},
                                          {"data_only", data_only}}}});
    }

    // The database need not exist: some tests pass a name nobody created to see how the refusal
    // reads. `id` selects another opened connection, as the TLS test does with "pg-tls".
    dispatch::Answer restore(const std::string &database, const fs::path &input, const std::string &format,
                             const std::string &id = "pg") {
        return call(
            "restore_database",
            {{"request",
              {{"connection_id", id}, {"database", database}, {"input_path", input.string()}, {"format", format}}}});
    }

    records::ConnectionConfig admin_;
};

// The source is filled once and serves every case, while the target is made anew for each. The
// non-ASCII "ü" in the second row would show text damaged on the way through any of the formats.
TEST_F(PgRestore, EveryBackupFormatComesBackWhole) {
    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_,
                    "CREATE TABLE items(id int PRIMARY KEY, name text); "
                    "INSERT INTO items VALUES (1, 'one'), (2, 'zwei ü')"),
              "[]");
    // `backup_format` decides what the file really is, `file` what it is called, and
    // `restore_format` what the restore is told. Pairs that disagree, such as a custom archive
    // called items.sql, are the point of the table.
    struct Case {
        const char *backup_format;
        const char *file;
        const char *restore_format;
    };
    // "auto" goes by what the backup is, never by its name; a named format is followed whatever the name.
    const Case cases[] = {
        {"plain", "items.sql", "auto"},     {"plain", "items.txt", "plain"},
        {"plain", "items.SQL", "auto"},     {"plain", "items.psql", "auto"},
        {"plain", "items.sql.txt", "auto"}, {"plain", "items", "auto"},
        {"custom", "items.dump", "custom"}, {"custom", "items.dump", "auto"},
        {"custom", "items.sql", "custom"},  {"custom", "items.sql", "auto"},
        {"tar", "items.tar", "tar"},        {"tar", "items.tar", "auto"},
        {"tar", "items.SQL", "auto"},       {"directory", "items.d", "directory"},
        {"directory", "items.d", "auto"},   {"directory", "items-directory.sql", "auto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.backup_format) + " restored as " + c.restore_format);
        // The prefix separates cases that share a name: items.d becomes directory-items.d and
        // auto-items.d, which matters because pg_dump refuses a directory that already holds
        // files. auto-items.sql and auto-items.SQL do come up twice, first as a plain script and
        // then as an archive, so the later backup has to replace the earlier file.
        const auto output = scratch_ / (std::string(c.restore_format) + "-" + c.file);
        ASSERT_EQ(text(backup(source_, output, c.backup_format)), "ok: Backup completed: " + output.string());
        // Without a fresh target the previous case's items table would still be there, and its
        // rows could pass for the ones restored now.
        recreate_pg_database(admin_, target_);
        EXPECT_EQ(text(restore(target_, output, c.restore_format)), "ok: Restore completed");
        EXPECT_EQ(query(admin_, target_, "SELECT id, name FROM items ORDER BY id"), R"([[1,"one"],[2,"zwei ü"]])");
    }
}

TEST_F(PgRestore, SchemaOnlyAndDataOnlyBackupsRestoreWhatTheyHold) {
    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_, "CREATE TABLE items(id int); INSERT INTO items VALUES (7)"), "[]");
    const auto schema = scratch_ / "schema.dump";
    const auto data = scratch_ / "data.sql";
    ASSERT_EQ(text(backup(source_, schema, "custom", true, false)), "ok: Backup completed: " + schema.string());
    ASSERT_EQ(text(backup(source_, data, "plain", false, true)), "ok: Backup completed: " + data.string());

    // The target is made once for both restores, and their order matters: a data-only script holds
    // no CREATE TABLE, so it needs the empty table the schema-only archive leaves. The count of 0
    // in between proves that the 7 came from the second file.
    recreate_pg_database(admin_, target_);
    EXPECT_EQ(text(restore(target_, schema, "auto")), "ok: Restore completed");
    EXPECT_EQ(query(admin_, target_, "SELECT count(*) FROM items"), "[[0]]");
    EXPECT_EQ(text(restore(target_, data, "auto")), "ok: Restore completed");
    EXPECT_EQ(query(admin_, target_, "SELECT id FROM items"), "[[7]]");
}

// Each script makes before_it, stops psql at a statement, and would make after_it next. A script's
// notices are its own text: one that imitates psql's report of a failure, or names an error, is not
// the error psql stopped at.
TEST_F(PgRestore, AScriptStopsWherePsqlStoppedAndKeepsWhatRanBefore) {
    const struct {
        const char *label;
        std::string statements;  // between the two tables
        std::string expected;
    } cases[] = {
        {"an error", "INSERT INTO missing_table\n  VALUES (1);\n",
         "error: Restore stopped at line 3 of the SQL file: ERROR: relation \"missing_table\" does not exist. "
         "Statements before it were already applied; nothing after it ran."},
        {"an error after notices that read like one",
         "DO $$BEGIN RAISE NOTICE E'x\\npsql:<stdin>:99: ERROR:  fake failure'; END$$;\n"
         "DO $$BEGIN FOR i IN 1..3 LOOP RAISE NOTICE 'ERROR: fake %', i; END LOOP; END$$;\n"
         "SELECT 1/0;\n",
         "error: Restore stopped at line 4 of the SQL file: ERROR: division by zero. Statements before it were "
         "already applied; nothing after it ran."},
        {"the connection lost", "SELECT pg_terminate_backend(pg_backend_pid());\n",
         "error: Restore stopped at line 2 of the SQL file: the connection to the server was lost (FATAL: "
         "terminating connection due to administrator command). Statements before it were already applied; "
         "nothing after it ran."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        recreate_pg_database(admin_, target_);
        const auto script = scratch_ / "broken.sql";
        write_bytes(script, "CREATE TABLE before_it(id int);\n" + c.statements + "CREATE TABLE after_it(id int);\n");
        EXPECT_EQ(text(restore(target_, script, "plain")), c.expected);
        // before_it must survive, which it would not if the script ran as one transaction;
        // after_it must be absent, which shows that psql stopped instead of going on past the
        // error.
        EXPECT_EQ(
            query(admin_, target_, "SELECT to_regclass('before_it') IS NOT NULL, to_regclass('after_it') IS NOT NULL"),
            "[[true,false]]");
    }
}

TEST_F(PgRestore, PsqlCommandsInAScriptAreRefusedNeverRun) {
    recreate_pg_database(admin_, target_);
    // The table gives \copy a real destination, so a missing relation cannot be the reason that
    // command has no effect.
    ASSERT_EQ(query(admin_, target_, "CREATE TABLE c(x text)"), "[]");
    const auto ran = scratch_ / "ran";
    // Each command would create the same file `ran` if it were executed: by a shell, by the
    // program \copy starts, or as the output file \o opens. One check for that file therefore
    // covers all three.
    const std::string commands[] = {
        "\\! touch '" + ran.string() + "'\n",
        "\\copy c FROM PROGRAM 'id > " + ran.string() + "'\n",
        "\\o " + ran.string() + "\nSELECT 1;\n",
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command);
        const auto script = scratch_ / "commands.sql";
        write_bytes(script, "CREATE TABLE before_it(id int);\n" + command + "CREATE TABLE after_it(id int);\n");
        EXPECT_EQ(text(restore(target_, script, "plain")),
                  "error: Restore stopped at line 2 of the SQL file: it holds a psql command (a backslash command), "
                  "which a restore never runs. Statements before it were already applied; nothing after it ran.");
        EXPECT_FALSE(fs::exists(ran));
        EXPECT_EQ(
            query(admin_, target_, "SELECT to_regclass('before_it') IS NOT NULL, to_regclass('after_it') IS NOT NULL"),
            "[[true,false]]");
        ASSERT_EQ(query(admin_, target_, "DROP TABLE before_it"), "[]");
    }
}

TEST_F(PgRestore, APlainDumpsOwnRestrictLinesAreDroppedAndItsLineNumbersKept) {
    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_, "CREATE TABLE items(id int); INSERT INTO items VALUES (7)"), "[]");
    const auto dump = scratch_ / "items.sql";
    // The dump is taken straight from pg_dump and not through backup(), so the restore is given
    // the tool's own output, restrict lines included.
    auto made = morvex::testing::run_program({"pg_dump", "-h", admin_.host, "-p", std::to_string(admin_.port), "-U",
                                              admin_.user, "-d", source_, "-f", dump.string()},
                                             {{"PGPASSWORD", admin_.password}});
    ASSERT_EQ(made.exit_status, 0) << made.output;
    const std::string bytes = read_bytes(dump);
    // Guards the premise of the test: with a pg_dump that writes no such lines, the restore would
    // succeed without showing anything about how they are handled. The leading newline in the
    // search makes sure the match starts a line.
    ASSERT_NE(bytes.find("\n\\restrict "), std::string::npos) << "the installed pg_dump writes its own restrict lines";
    recreate_pg_database(admin_, target_);
    EXPECT_EQ(text(restore(target_, dump, "auto")), "ok: Restore completed");
    EXPECT_EQ(query(admin_, target_, "SELECT id FROM items"), "[[7]]");

    // The same dump with a failing statement just before its end: the line is the file's own.
    const auto closing = bytes.rfind("\\unrestrict ");
    ASSERT_NE(closing, std::string::npos);
    const std::string broken = bytes.substr(0, closing) + "INSERT INTO missing_table VALUES (1);\n" +
                               bytes.substr(closing);
    write_bytes(dump, broken);
    const auto line = 1 + std::count(broken.begin(), broken.begin() + static_cast<std::ptrdiff_t>(closing), '\n');
    recreate_pg_database(admin_, target_);
    EXPECT_EQ(text(restore(target_, dump, "plain")),
              "error: Restore stopped at line " + std::to_string(line) +
                  " of the SQL file: ERROR: relation \"missing_table\" does not exist. Statements before it were "
                  "already applied; nothing after it ran.");
}

TEST_F(PgRestore, ADamagedArchiveSaysWhatItLeftInTheDatabase) {
    recreate_pg_database(admin_, source_);
    // The 20000 md5 values make the row data the bulk of the archive even when compressed, so a
    // cut at half its size falls inside that data and leaves the table definitions ahead of it
    // readable.
    ASSERT_EQ(query(admin_, source_,
                    "CREATE TABLE first_table(id int); CREATE TABLE items(id int, name text); "
                    "INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 20000) g"),
              "[]");
    const auto archive = scratch_ / "items.dump";
    ASSERT_EQ(text(backup(source_, archive, "custom")), "ok: Backup completed: " + archive.string());
    const std::string whole = read_bytes(archive);
    write_bytes(archive, whole.substr(0, whole.size() / 2));  // the data of "items" cut off
    recreate_pg_database(admin_, target_);
    const auto answer = text(restore(target_, archive, "custom"));
    EXPECT_TRUE(answer.starts_with("error: pg_restore failed: pg_restore: error: ")) << answer;
    EXPECT_TRUE(answer.ends_with(". Objects restored before the error are still in the database.") ||
                answer.ends_with(" Objects restored before the error are still in the database."))
        << answer;
    // pg_restore creates the tables before it loads rows, so first_table is there although loading
    // "items" failed. This checks that the closing sentence of the answer is true.
    EXPECT_EQ(query(admin_, target_, "SELECT to_regclass('first_table') IS NOT NULL"), "[[true]]");
}

// The relations of the target's public schema, as psql lists them.
std::string public_relations(const records::ConnectionConfig &server, const std::string &database) {
    // string_agg over no rows yields null; coalesce turns that into an empty string, so an empty
    // schema prints as a bare "\n", the value the cases compare with. pg_class lists indexes too,
    // so a restored items_id would show up in the result, and the ORDER BY keeps the list stable.
    const std::string listing = "SELECT coalesce(string_agg(relname, ',' ORDER BY relname), '') FROM pg_class "
                                "WHERE relnamespace = 'public'::regnamespace";
    // -X keeps a personal psqlrc from changing the output, and -At drops headers and alignment,
    // leaving the names and one newline.
    const auto listed = morvex::testing::run_program({"psql", "-X", "-At", "-h", server.host, "-p",
                                                      std::to_string(server.port), "-U", server.user, "-d", database,
                                                      "-c", listing},
                                                     {{"PGPASSWORD", server.password}});
    EXPECT_EQ(listed.exit_status, 0) << listed.output;
    return listed.output;
}

// Cuts one archive at several lengths and checks the answer against the relations really present,
// so the sentence about objects left behind is tested both where it must appear and where it must
// not.
TEST_F(PgRestore, ACutArchiveSaysObjectsStayOnlyWhenItRestoredSome) {
    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_,
                    "CREATE TABLE first_table(id int); CREATE TABLE items(id int, name text); "
                    "INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 20000) g; "
                    "CREATE INDEX items_id ON items(id)"),
              "[]");
    const auto whole_archive = scratch_ / "whole.dump";
    const auto dumped = morvex::testing::run_program({"pg_dump", "-h", admin_.host, "-p", std::to_string(admin_.port),
                                                      "-U", admin_.user, "-d", source_, "-Fc", "-f",
                                                      whole_archive.string()},
                                                     {{"PGPASSWORD", admin_.password}});
    ASSERT_EQ(dumped.exit_status, 0) << dumped.output;
    const std::string whole = read_bytes(whole_archive);
    const std::string nothing_read = "error: pg_restore failed: pg_restore: error: could not read from input file: "
                                     "end of file";
    // `kept` is the number of bytes left from the start of the archive; `relations` is the exact
    // output of public_relations, newline included.
    struct Case {
        std::size_t kept;
        std::string answer;
        const char *relations;
    };
    // The short prefixes end before pg_restore has read the table of contents, which it needs
    // whole before it creates anything, hence the empty listing. The two long ones break off in
    // the row data, after both tables exist. items_id is missing even ten bytes short of the end,
    // because indexes are built after the data.
    const Case cases[] = {
        {5, nothing_read, "\n"},
        {100, nothing_read, "\n"},
        {400, nothing_read, "\n"},
        {1000, nothing_read, "\n"},
        {whole.size() / 2, nothing_read + " Objects restored before the error are still in the database.",
         "first_table,items\n"},
        {whole.size() - 10, nothing_read + " Objects restored before the error are still in the database.",
         "first_table,items\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept);
        const auto archive = scratch_ / "cut.dump";
        write_bytes(archive, whole.substr(0, c.kept));
        recreate_pg_database(admin_, target_);
        // The first case also shows that five bytes are enough for "auto" to choose pg_restore,
        // since the expected answer is that tool's error and not one from psql.
        EXPECT_EQ(text(restore(target_, archive, "auto")), c.answer);
        EXPECT_EQ(public_relations(admin_, target_), c.relations);
    }
}

TEST_F(PgRestore, AFloodOfMessagesIsKeptWithinBoundsAndTheErrorStillNamed) {
    recreate_pg_database(admin_, target_);
    const auto script = scratch_ / "notices.sql";
    // About 150 MB of notices on psql's error output, then the statement that fails.
    write_bytes(script, "CREATE TABLE before_it(id int);\n"
                        "DO $$ BEGIN FOR i IN 1..150000 LOOP RAISE NOTICE '%', repeat('x', 1000); END LOOP; END $$;\n"
                        "SELECT * FROM missing_table;\n"
                        "CREATE TABLE after_it(id int);\n");
    // Measurement starts after the script is written and the peak is read directly after the
    // restore, so that it reflects the restore and not the checks that follow.
    morvex::testing::HeapGrowth growth;
    const auto answer = text(restore(target_, script, "plain"));
    const auto peak = growth.peak();
    EXPECT_EQ(answer,
              "error: Restore stopped at line 3 of the SQL file: ERROR: relation \"missing_table\" does not exist. "
              "Statements before it were already applied; nothing after it ran.");
    // The bound is 64 MiB, 67,108,864 bytes. The notices carry 150000 times 1000 bytes, about 150
    // MB, so a restore that collected them all in memory would go well past it.
    EXPECT_LT(peak, std::size_t{64} << 20);
    EXPECT_EQ(public_relations(admin_, target_), "before_it\n");
}

// Where pg_restore fails before it restores anything, the answer does not say objects were left.
TEST_F(PgRestore, WhatPgRestoreCannotReadOrReachIsAnsweredInItsOwnWords) {
    // An empty database is enough here: the archive just has to be valid, so that in the last case
    // the missing database is the sole reason to fail.
    recreate_pg_database(admin_, source_);
    const auto archive = scratch_ / "whole.dump";
    ASSERT_EQ(text(backup(source_, archive, "custom")), "ok: Backup completed: " + archive.string());
    recreate_pg_database(admin_, target_);
    const auto not_an_archive = scratch_ / "notes.dump";
    write_bytes(not_an_archive, "just some notes\n");
    const auto missing = scratch_ / "missing.dump";
    // A name that is generated but not created, so connecting to it must fail at the server.
    const std::string nowhere = own_name("morvex_no_such_database");
    struct Case {
        std::string database;
        fs::path input;
        const char *format;
        std::string expected;
    };
    // The cases fail at successive points: a file that is no archive, a file that is absent, a
    // directory without the toc.dat a directory archive needs, and a sound archive with no
    // database to go to. The answers are compared whole, so an added sentence about objects left
    // behind would fail them.
    const Case cases[] = {
        {target_, not_an_archive, "custom",
         "error: pg_restore failed: pg_restore: error: did not find magic string in file header"},
        {target_, missing, "custom",
         "error: pg_restore failed: pg_restore: error: could not open input file \"" + missing.string() +
             "\": No such file or directory"},
        {target_, scratch_, "directory",
         "error: pg_restore failed: pg_restore: error: could not open input file \"" + (scratch_ / "toc.dat").string() +
             "\": No such file or directory"},
        {nowhere, archive, "custom",
         fmt::format("error: pg_restore failed: pg_restore: error: connection to server at \"{}\", port {} failed: "
                     "FATAL:  database \"{}\" does not exist",
                     admin_.host, admin_.port, nowhere)},
    };
    for (const auto &c : cases) EXPECT_EQ(text(restore(c.database, c.input, c.format)), c.expected) << c.input;
}

TEST_F(PgRestore, ADatabaseNameIsOnlyEverAName) {
    // Read as a connection string, this name would send the tool to another database.
    const std::string odd = "host=nowhere.invalid dbname=" + own_name("morvex_restore_odd");
    recreate_pg_database(admin_, odd);
    const auto script = scratch_ / "marker.sql";
    write_bytes(script, "CREATE TABLE marker_from_script(id int);\n");
    // The name is tried with a script and then with an archive, because psql and pg_restore each
    // take a database name that they could read as a connection string.
    EXPECT_EQ(text(restore(odd, script, "plain")), "ok: Restore completed");

    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_, "CREATE TABLE marker_from_archive(id int)"), "[]");
    const auto archive = scratch_ / "marker.dump";
    ASSERT_EQ(text(backup(source_, archive, "custom")), "ok: Backup completed: " + archive.string());
    EXPECT_EQ(text(restore(odd, archive, "custom")), "ok: Restore completed");

    const auto markers = "SELECT to_regclass('marker_from_script') IS NOT NULL, "
                         "to_regclass('marker_from_archive') IS NOT NULL";
    // Both markers must be in the oddly named database and neither in "postgres", so a restore
    // that reported success after landing there would be caught.
    EXPECT_EQ(query(admin_, odd, markers), "[[true,true]]");
    EXPECT_EQ(query(admin_, "postgres", markers), "[[false,false]]");
    const auto option_like = scratch_ / "-f.sql";
    write_bytes(option_like, "SELECT 1;\n");
    // Read as an option, --help would make psql print its usage and exit with success. A failure
    // to connect shows that it was taken for the name of a database, one that does not exist.
    const auto refused = text(restore("--help", option_like, "plain"));
    EXPECT_TRUE(refused.starts_with("error: psql could not connect to the database: ")) << refused;
}

// Standard input of this process, taken from a file for as long as the guard lives.
class StandardInputFrom {
public:
    // The original standard input is duplicated before dup2 replaces it, or there would be nothing
    // to put back. O_CLOEXEC stays with file_ alone: the copy dup2 makes on descriptor 0 does not
    // carry the flag, so tools started meanwhile can inherit it as their standard input.
    explicit StandardInputFrom(const fs::path &file)
        : saved_(::dup(STDIN_FILENO)), file_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        ::dup2(file_, STDIN_FILENO);
    }
    // The guard owns two descriptors; a copy would close both a second time and restore standard
    // input twice.
    StandardInputFrom(const StandardInputFrom &) = delete;
    StandardInputFrom &operator=(const StandardInputFrom &) = delete;
    // Standard input is put back first, while saved_ is still open; closing it earlier would leave
    // dup2 without a source.
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(file_);
    }

private:
    // Declared before file_ because members are initialised in declaration order, and the original
    // is to be duplicated before the replacement is opened.
    int saved_;
    int file_;
};

TEST_F(PgRestore, PathsThatToolsReadAsStandardStreamsOrOptionsAreFiles) {
    // "-" means standard output to pg_dump -f and standard input to psql -f; the process's own
    // standard input holds a script of its own, so reading it instead of the file shows.
    const auto stray = scratch_ / "stray.sql";
    write_bytes(stray, "CREATE TABLE from_standard_input(id int);\n");
    // Stays in place until the test ends, so each backup and restore below runs with the stray
    // script waiting on standard input.
    const StandardInputFrom input(stray);
    recreate_pg_database(admin_, source_);
    ASSERT_EQ(query(admin_, source_, "CREATE TABLE items(id int); INSERT INTO items VALUES (7)"), "[]");
    const fs::path previous = fs::current_path();
    // The names have to reach the commands bare, because a directory in front would take away the
    // leading dash. Working from scratch_ makes "-" mean the file scratch_/"-".
    fs::current_path(scratch_);
    for (const std::string path : {"-", "-items.sql"}) {
        SCOPED_TRACE(path);
        // Clears whatever may hold the name, so the contents read below come from this backup;
        // remove does nothing when there is no such file.
        fs::remove(scratch_ / path);
        EXPECT_EQ(text(backup(source_, path, "plain")), "ok: Backup completed: " + path);
        // Finding the table in the file shows the dump went there and not to standard output,
        // which the answer alone would not reveal.
        EXPECT_NE(read_bytes(scratch_ / path).find("CREATE TABLE public.items"), std::string::npos);
        recreate_pg_database(admin_, target_);
        EXPECT_EQ(text(restore(target_, path, "plain")), "ok: Restore completed");
        // from_standard_input would exist if psql had read the stray script. The row count after
        // it confirms that the named file was restored instead.
        EXPECT_EQ(query(admin_, target_, "SELECT to_regclass('from_standard_input') IS NULL"), "[[true]]");
        EXPECT_EQ(query(admin_, target_, "SELECT count(*) FROM items"), "[[1]]");
    }
    // The working directory belongs to the whole process, so later tests depend on this line. The
    // checks in the loop are EXPECTs, which carry on after a failure; an ASSERT there would return
    // early and skip it.
    fs::current_path(previous);
}

TEST_F(PgRestore, ATlsConnectionRestoresOverVerifiedTls) {
    recreate_pg_database(admin_, target_);
    const auto script = scratch_ / "tls.sql";
    // The script records, from inside the restoring session, whether that session is encrypted:
    // pg_backend_pid() picks its own row of pg_stat_ssl. The result stays in tls_seen, where
    // admin_ can read it later.
    write_bytes(script, "CREATE TABLE tls_seen AS SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid();\n");
    // Same server and user as admin_, opened under a second id so that a request can choose TLS by
    // naming "pg-tls".
    auto tls = admin_;
    tls.id = "pg-tls";
    tls.ssl = true;
    open_connection(tls);
    const auto server = *morvex::testing::pg_server();
    {
        // The override lasts to the end of its block, so the certificate trusted here is out of
        // force before the other one is set below.
        const RootCertificateOverride trusted(server.ca_file);
        EXPECT_EQ(text(restore(target_, script, "plain", "pg-tls")), "ok: Restore completed");
    }
    EXPECT_EQ(query(admin_, target_, "SELECT ssl FROM tls_seen"), "[[true]]");
    {
        // The server is unchanged and just the trusted authority differs, so a refusal here means
        // the certificate is really verified and not merely used to encrypt.
        const RootCertificateOverride stranger(server.other_ca_file);
        const auto refused = text(restore(target_, script, "plain", "pg-tls"));
        EXPECT_TRUE(refused.starts_with("error: psql could not connect to the database: ")) << refused;
        // The reason is checked too, since an unreachable server or a wrong password would give an
        // answer with the same beginning.
        EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;
    }
}

}  // namespace
}  // namespace morvex::backup::testing
