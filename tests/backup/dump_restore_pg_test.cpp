// dump_and_restore with the real pg_dump and pg_restore from one PostgreSQL test server into the
// other: a clean copy, a copy retried without a transaction after an object fails, and a target
// that refuses the login; each with the live log the page sees.
#include <algorithm>

#include "backup/command_fixture.hpp"

namespace morvex::backup::testing {
namespace {

using Strings = std::vector<std::string>;

class PgCopy : public BackupCommandTest {
protected:
    // The two requirement checks must stay first: each leaves SetUp by a skip or a failure, and
    // the configurations below dereference optionals that are empty when a server is not set up.
    // GoogleTest then does not run the test body either.
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        MORVEX_REQUIRE_SECOND_PG_SERVER();
        source_ = pg_config("source");
        target_ = *second_pg_config("target");
        open_connection(source_);
        open_connection(target_);
        // Both databases start empty in every test: the names stay the same for the whole process,
        // so tables of the previous test would otherwise still be there.
        recreate_pg_database(source_, source_database_);
        recreate_pg_database(target_, target_database_);
    }

    // Only the connections vary. A test that changes a login or TLS opens that variant under an id
    // of its own and passes the id, while the databases stay the two from SetUp.
    dispatch::Answer copy(const std::string &target_id = "target", const std::string &source_id = "source") {
        return call("dump_and_restore", {{"request",
                                          {{"source_connection_id", source_id},
                                           {"source_database", source_database_},
                                           {"target_connection_id", target_id},
                                           {"target_database", target_database_}}}});
    }

    std::string copied() const {
        return "ok: Successfully dumped '" + source_database_ + "' and restored to '" + target_database_ + "'";
    }

    // Matches by prefix because the rest of a tool's line is the installed tool's own wording.
    static bool has_line_starting(const Strings &lines, std::string_view prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto &line) { return line.starts_with(prefix); });
    }

    records::ConnectionConfig source_;
    records::ConnectionConfig target_;
    // With process id 4321 this is "morvex_copy_source_4321".
    const std::string source_database_ = own_name("morvex_copy_source");
    const std::string target_database_ = own_name("morvex_copy_target");
};

TEST_F(PgCopy, CopiesOneServersDatabaseIntoTheOthersAsOneTransaction) {
    // Statements that return no rows give "[]", while an error gives tagged text, so this also
    // checks that the setup worked. The serial column numbers the two rows 1 and 2.
    ASSERT_EQ(query(source_, source_database_,
                    "CREATE TABLE items(id serial PRIMARY KEY, name text); "
                    "INSERT INTO items(name) VALUES ('one'), ('two')"),
              "[]");
    EXPECT_EQ(text(copy()), copied());
    EXPECT_EQ(query(target_, target_database_, "SELECT id, name FROM items ORDER BY id"), R"([[1,"one"],[2,"two"]])");

    const auto lines = log_lines();
    // Stops the test here on a short log, since front() and back() need a line to exist.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Starting pg_dump from " + source_.host + " / " + source_database_ + "…");
    EXPECT_TRUE(has_line_starting(lines, "pg_dump: "));
    EXPECT_TRUE(has_line_starting(lines, "pg_restore: "));
    const auto restore_start = std::find(lines.begin(), lines.end(),
                                         "Dump complete. Starting pg_restore (transactional)…");
    ASSERT_NE(restore_start, lines.end());
    // From the marker to the end no pg_dump line may appear: everything the dump printed has to be
    // logged before the restore is announced.
    EXPECT_FALSE(has_line_starting(Strings(restore_start, lines.end()), "pg_dump: "));
    EXPECT_EQ(lines.back(), "Restore complete (transactional).");
    EXPECT_TRUE(temporary_entries().empty());
}

TEST_F(PgCopy, AnObjectTheTargetCannotTakeIsRetriedWithoutATransaction) {
    // The table's owner exists on the source server only, so the target refuses its ALTER ... OWNER.
    ASSERT_EQ(query(source_, "postgres",
                    "DO $$ BEGIN CREATE ROLE morvex_copy_owner; EXCEPTION WHEN duplicate_object THEN NULL; END $$"),
              "[]");
    ASSERT_EQ(query(source_, source_database_,
                    "CREATE TABLE owned(id int); INSERT INTO owned VALUES (5); "
                    "ALTER TABLE owned OWNER TO morvex_copy_owner"),
              "[]");
    // The one refused statement is the change of owner. It rolls back the first attempt whole; the
    // retry counts it as 1 ignored error and keeps the table with its row 5.
    EXPECT_EQ(text(copy()), "ok: Dumped '" + source_database_ + "' and restored to '" + target_database_ +
                                "', but pg_restore ignored 1 error(s) — check the logs");
    EXPECT_EQ(query(target_, target_database_, "SELECT id FROM owned"), "[[5]]");
    const auto lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Transactional restore rolled back. Retrying without --single-transaction (not atomic)…"),
              lines.end());
    EXPECT_EQ(lines.back(), "Restore finished; pg_restore ignored 1 error(s) — see logs above.");
    EXPECT_TRUE(temporary_entries().empty());
}

// Left to its own "prefer", pg_dump would take any certificate, or none; the source's TLS
// requirement goes with it, so a server certificate from another CA stops the copy.
TEST_F(PgCopy, ATlsSourceIsDumpedOverVerifiedTlsOnly) {
    // Same server and databases as the plain source, but a new id, as the pool finds a
    // configuration by id.
    auto tls_source = source_;
    tls_source.id = "tls-source";
    tls_source.ssl = true;
    // This succeeds whichever CA is in force, because the pool has a fake driver for server kinds.
    // The certificate is first checked when pg_dump connects.
    open_connection(tls_source);
    const auto server = *morvex::testing::pg_server();
    {
        const db::pg_common::testing::RootCertificateOverride stranger(server.other_ca_file);
        const auto refused = text(copy("target", "tls-source"));
        EXPECT_TRUE(refused.starts_with("error: pg_dump failed: ")) << refused;
        EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;
    }
    const db::pg_common::testing::RootCertificateOverride trusted(server.ca_file);
    EXPECT_EQ(text(copy("target", "tls-source")), copied());
    EXPECT_TRUE(temporary_entries().empty());
}

TEST_F(PgCopy, ATargetThatRefusesTheLoginIsNotRetried) {
    auto refused = target_;
    refused.id = "refused";
    refused.password = "wrong";
    // The wrong password goes unnoticed here, again because of the fake driver; pg_restore is the
    // first to try it, after a complete dump.
    open_connection(refused);
    const auto answer = text(copy("refused"));
    EXPECT_TRUE(answer.starts_with("error: pg_restore could not connect to the target database: ")) << answer;
    EXPECT_NE(answer.find("password authentication failed"), std::string::npos) << answer;
    const auto lines = log_lines();
    EXPECT_EQ(lines.back(), "pg_restore could not connect to the target.");
    // The same login would fail again without a transaction, so the log must show no second
    // attempt.
    EXPECT_FALSE(has_line_starting(lines, "Transactional restore rolled back."));
    EXPECT_TRUE(temporary_entries().empty());
}

}  // namespace
}  // namespace morvex::backup::testing
