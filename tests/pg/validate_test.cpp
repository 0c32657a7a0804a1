// The statement check against the real server, through both drivers: the server's primary message
// with its position in characters, the texts that get no position, the failures that are answers
// rather than errors, and that a checked statement is only prepared, never run.
#include <optional>
#include <string>

#include "db/connection_pool.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/pg_common/validate.hpp"
#include "pg/two_kinds_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using records::ValidationError;

// The answer as the interface reads it: null, or the error with its position.
std::string verdict(const Result<std::optional<ValidationError>> &checked) {
    if (!checked) return "error: " + checked.message();
    return records::to_json_text(*checked);
}

std::string refusal(const std::string &message, std::optional<std::uint64_t> position) {
    return records::to_json_text(std::optional<ValidationError>(ValidationError{message, position}));
}

class ValidateTest : public testing::TwoKindsTest {
protected:
    void SetUp() override {
        TwoKindsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare_script("CREATE TABLE t (id int); INSERT INTO t VALUES (1)");
    }

    std::string validate(DatabaseDriver &driver, const std::string &sql) {
        return verdict(run(driver.validate_query(database_, sql)));
    }
};

TEST_F(ValidateTest, TheServersMessageAloneWithItsPositionInCharacters) {
    const struct {
        const char *label;
        std::string sql;
        std::string answer;
    } cases[] = {
        {"valid", "SELECT id FROM t", "null"},
        {"valid with blanks around it", "\n  SELECT 1  \t", "null"},
        {"syntax error at the start", "SELEC 1", refusal("syntax error at or near \"SELEC\"", 1)},
        {"missing relation, at its name", "SELECT * FROM missing_table",
         refusal("relation \"missing_table\" does not exist", 15)},
        // 18 characters in, 22 bytes.
        {"characters, not bytes", "SELECT '€€' FROM missing_table",
         refusal("relation \"missing_table\" does not exist", 18)},
        // A first character of three bytes can only start a comment or a name; the error right
        // after this comment is at 6, not at byte 8.
        {"right after a comment holding a three-byte character", "/*€*/SELEC 1",
         refusal("syntax error at or near \"SELEC\"", 6)},
        {"without the hint the server adds", "SELECT lenght('x')",
         refusal("function lenght(unknown) does not exist", 8)},
        {"two statements, no position", "SELECT 1; SELECT 2",
         refusal("cannot insert multiple commands into a prepared statement", std::nullopt)},
        {"empty", "", refusal("Empty query", std::nullopt)},
        {"blanks only", " \t\r\n ", refusal("Empty query", std::nullopt)},
        {"a NUL character, refused before sending", std::string("SELECT '\0'", 10),
         refusal("The statement contains a NUL character (U+0000), which PostgreSQL does not accept in text; "
                 "remove it and try again.",
                 std::nullopt)},
    };
    for (DatabaseDriver *driver : {driver_.get(), cockroach_.get()}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(validate(*driver, c.sql), c.answer);
        }
    }
}

TEST_F(ValidateTest, ACheckedStatementIsPreparedAsGivenAndNeverRun) {
    const char *statements[] = {
        "INSERT INTO t VALUES (2)",
        "  DELETE FROM t ",
        "UPDATE t SET id = 3",
        "TRUNCATE t",
        "CREATE TABLE made_by_a_check (id int)",
        "SELECT pg_terminate_backend(pg_backend_pid())",
    };
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        StatementTrace trace;
        EXPECT_EQ(validate(*driver_, sql), "null");
        const auto sent = trace.statements();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].sql, sql);
        EXPECT_EQ(sent[0].protocol, TracedProtocol::PrepareOnly);
        EXPECT_EQ(value("SELECT string_agg(id::text, ',') FROM t"), "1");
    }
    EXPECT_EQ(value("SELECT to_regclass('made_by_a_check') IS NULL"), "t");
}

TEST_F(ValidateTest, AMissingDatabaseIsTheCallsErrorEvenForABlankText) {
    const std::string missing = database_ + "_missing";
    const std::string error = "error: error returned from database: database \"" + missing + "\" does not exist";
    for (DatabaseDriver *driver : {driver_.get(), cockroach_.get()}) {
        for (const char *sql : {"SELECT 1", "   "}) {
            SCOPED_TRACE(sql);
            EXPECT_EQ(verdict(run(driver->validate_query(missing, sql))), error);
        }
    }
}

// No connection to be had in time: the pool's own text is the answer, without a position.
TEST_F(ValidateTest, APoolThatHandsOutNoConnectionIsAnAnswerWithoutPosition) {
    // The pool opens and checks its one connection within the same short wait that the check is to
    // run out of, which a loaded machine may miss: then another pool is made.
    const PoolSettings short_wait{1, std::chrono::milliseconds(200), std::chrono::seconds(60),
                                  std::chrono::seconds(60)};
    const auto params = connect_params(config(), server_.database, SslMode::Disable);
    ASSERT_TRUE(params.ok()) << params.message();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto single = run(Pool::connect(PoolFamily{*params}, short_wait));
        if (!single) {
            ASSERT_EQ(single.message(), pool_timed_out_message);
            continue;
        }
        auto held = run(single->acquire());
        if (!held) {
            ASSERT_EQ(held.message(), pool_timed_out_message);
            continue;
        }
        EXPECT_EQ(verdict(run(validate_query(*single, "SELECT 1"))), refusal(pool_timed_out_message, std::nullopt));
        return;
    }
    FAIL() << "no pool had its connection within its wait";
}

}  // namespace
}  // namespace morvex::db::pg_common
