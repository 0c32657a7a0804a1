// Statement checks in the MySQL family: what a refusal tells the user (the server's message alone,
// or the client's whole text when the server never answered), and against the real MariaDB through
// the three kinds of driver: the answers for valid, invalid and empty texts, the database argument
// left unused, and that a checked statement, or a second one after it, is never run.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/connection_pool.hpp"
#include "db/mysql_common/validate.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

// The prefix is cut only when the whole form is there: the fixed words, a number, a state in
// brackets, a colon and a blank. A text that misses one of these is returned unchanged rather than
// cut in part.
TEST(ValidationMessage, TheServersRefusalLosesItsPrefixNumberAndStateAndAnythingElseStaysWhole) {
    // The form is removed once, at the front, so a table name that repeats it survives. A server
    // message that is empty stays empty and does not fall back to the full text.
    const struct {
        const char *label;
        const char *error;
        const char *message;
    } cases[] = {
        {"a syntax error",
         "error returned from database: 1064 (42000): You have an error in your SQL syntax; check the manual",
         "You have an error in your SQL syntax; check the manual"},
        {"a message that repeats the form",
         "error returned from database: 1146 (42S02): Table 'x.error returned from database: 1 (HY000): ' "
         "doesn't exist",
         "Table 'x.error returned from database: 1 (HY000): ' doesn't exist"},
        {"an empty message", "error returned from database: 1105 (HY000): ", ""},
        {"a lost connection", "error communicating with database: Lost connection to server during query",
         "error communicating with database: Lost connection to server during query"},
        {"the pool's wait", "pool timed out while waiting for an open connection",
         "pool timed out while waiting for an open connection"},
        {"no error number", "error returned from database: (42000): x", "error returned from database: (42000): x"},
        {"a state cut short", "error returned from database: 1064 (420", "error returned from database: 1064 (420"},
        {"no blank after the state", "error returned from database: 1064 (42000):x",
         "error returned from database: 1064 (42000):x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(validation_message(c.error), c.message);
    }
}

using records::DbType;
using records::ValidationError;

// The answer as the interface reads it: null, or the refusal with its position.
std::string verdict(const Result<std::optional<ValidationError>> &checked) {
    // A check that itself failed gets a prefix that no JSON answer begins with, so the tests
    // cannot take it for a refusal.
    if (!checked) return "error: " + checked.message();
    return records::to_json_text(*checked);
}

// Expected refusals go through the same JSON writer as the answers, so quotes inside a message are
// escaped alike on both sides. The position is always left out.
std::string refusal(const std::string &message) {
    return records::to_json_text(std::optional<ValidationError>(ValidationError{message, std::nullopt}));
}

constexpr const char *syntax_error_near = "You have an error in your SQL syntax; check the manual that corresponds to "
                                          "your MariaDB server version for the right syntax to use near ";

// Gives each test a table t holding the ids 1 and 2, the state that a mere check must leave as it
// is.
class ValidateTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        // Without this, the statements below would still be sent after the base class had skipped
        // the test or failed.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE t (id int PRIMARY KEY)");
        prepare("INSERT INTO t VALUES (1), (2)");
    }

    // An empty database name stands for the test's own database, so a test that wants another one
    // has to name it.
    std::string validate(DatabaseDriver &driver, const std::string &sql, const std::string &database = "") {
        return verdict(run(driver.validate_query(database.empty() ? database_ : database, sql)));
    }
    // Reads all ids in order as one text: 1,2 when untouched, 11,12 had the UPDATE been run, 1,2,9
    // had the function written its row.
    std::string rows_in_t() { return value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"); }
};

TEST_F(ValidateTest, TheServersMessageAloneWithoutAPosition) {
    // The string with the NUL has an explicit length of 10. Cut at the NUL it would end in an open
    // quote and be refused, so the answer null shows that the server got all of it. A semicolon at
    // the end is accepted, but a statement after it is a syntax error near that second statement.
    const struct {
        const char *label;
        std::string sql;
        std::string answer;
    } cases[] = {
        {"valid", "SELECT id FROM t", "null"},
        {"valid with blanks around it", "\n  SELECT 1  \t", "null"},
        {"a trailing semicolon", "SELECT 1;", "null"},
        {"a NUL inside a string, sent whole", std::string("SELECT '\0'", 10), "null"},
        {"a misspelled keyword", "SELEC 1", refusal(std::string(syntax_error_near) + "'SELEC 1' at line 1")},
        {"a missing table", "SELECT * FROM missing_table",
         refusal("Table '" + database_ + ".missing_table' doesn't exist")},
        {"two statements are one text to the server", "SELECT 1; SELECT 2",
         refusal(std::string(syntax_error_near) + "'SELECT 2' at line 1")},
        {"empty", "", refusal("Empty query")},
        {"blanks only", " \t\r\n ", refusal("Empty query")},
        {"Unicode blanks only", "\u00a0\u2003\u3000", refusal("Empty query")},
    };
    // All three kinds of driver talk to the same server and must give the same answers.
    for (DbType kind : {DbType::MySql, DbType::MariaDb, DbType::TiDb}) {
        auto on = driver(kind);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << records::wire_text(kind) << ": " << c.label);
            EXPECT_EQ(validate(*on, c.sql), c.answer);
        }
    }
}

TEST_F(ValidateTest, ACheckedStatementIsPreparedOnlyAndASecondOneNeverRuns) {
    // The function leaves a row with id 9 in t whenever it is evaluated, which reveals a check
    // that goes further than preparing.
    prepare("CREATE FUNCTION writes() RETURNS int MODIFIES SQL DATA BEGIN INSERT INTO t VALUES (9); RETURN 1; END");
    // Each statement would change t or the list of tables if it ran, except that the first SELECT
    // does so only through the function.
    const char *statements[] = {
        // Planning evaluates a derived table; preparing does not.
        "SELECT * FROM (SELECT writes() AS x) d",
        "DELETE FROM t WHERE id IN (SELECT x FROM (SELECT writes() AS x) d)",
        "INSERT INTO t VALUES (3)",
        "  DELETE FROM t ",
        "UPDATE t SET id = id + 10",
        "CREATE TABLE made_by_a_check (id int)",
        "INSERT INTO t VALUES (4); DELETE FROM t",
        "SELECT 1; DROP TABLE t",
    };
    auto on = driver();
    // The answers are ignored, since some of these texts are valid and others are refused. What
    // counts is that t is unchanged, and looking after each statement lets the trace name the one
    // that wrote.
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        (void)validate(*on, sql);
        EXPECT_EQ(rows_in_t(), "1,2");
    }
    // Only t may exist: a table made by the CREATE would raise the count to 2.
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), "1");
}

// SCHEMATA exists in information_schema, so if the argument were used the second statement would
// be valid for that name. Both statements are instead resolved in the test's database, where t is
// found and SCHEMATA is not, and even a database that does not exist causes no error.
TEST_F(ValidateTest, TheRequestsDatabaseIsNotUsed) {
    auto on = driver();
    for (const char *database : {"information_schema", "no_such_database"}) {
        SCOPED_TRACE(database);
        EXPECT_EQ(validate(*on, "SELECT id FROM t", database), "null");
        EXPECT_EQ(validate(*on, "SELECT * FROM SCHEMATA", database),
                  refusal("Table '" + database_ + ".SCHEMATA' doesn't exist"));
    }
}

// No connection to be had in time: the pool's own text is the answer.
TEST_F(ValidateTest, APoolThatHandsOutNoConnectionIsAnAnswer) {
    auto params = connect_params(config(), SslMode::Disabled);
    ASSERT_TRUE(params.ok()) << params.message();
    // The pool has a single connection and waits 200 milliseconds for it, which keeps the test
    // short.
    auto single = run(
        Pool::connect(PoolFamily{*params}, PoolSettings{1, std::chrono::milliseconds(200), std::chrono::seconds(60),
                                                        std::chrono::seconds(60)}));
    ASSERT_TRUE(single.ok()) << single.message();
    {
        // Holding the only connection leaves none for the check below. The block ends before the
        // pool is closed, so the connection is no longer held by then.
        auto held = run(single->acquire());
        ASSERT_TRUE(held.ok()) << held.message();
        // The timeout comes back as a refusal, not as a failed result, which verdict would print
        // with its error prefix.
        EXPECT_EQ(verdict(run(validate_query(*single, "SELECT 1"))), refusal(pool_timed_out_message));
    }
    run(single->close());
    // A closed pool is answered in the same way, with its own text.
    EXPECT_EQ(verdict(run(validate_query(*single, "SELECT 1"))), refusal(pool_closed_message));
}

}  // namespace
}  // namespace morvex::db::mysql_common
