// Plans of data-changing statements whose planning would run code that may write outside any
// transaction (a derived table, a stored function, a sequence step): refused before anything is
// sent, on the text (names of stored functions given) and against the real MariaDB, where the
// MyISAM table and the sequence, read by the mariadb client, stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql_common/explain.hpp"
#include "mysql/mariadb_client.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

// Needs no server: each text goes straight to explain_would_run_code. A stored function has to be
// found in any letter case, in backticks, with a blank before its parenthesis, behind a database
// name and inside an executable comment.
TEST(ExplainOfChanges, TextsThatWouldRunCodeWhilePlannedAreFound) {
    const std::vector<std::string> functions = {"fwm2", "Mixed_Case"};
    const struct {
        const char *sql;
        // False covers near misses: a subquery in IN that is not a derived table, names inside a
        // string or a comment, built-in functions, and a column called fwm2 with no parenthesis
        // after it.
        bool runs_code;
    } cases[] = {
        {"DELETE FROM w WHERE id IN (SELECT x FROM (SELECT 1 AS x) d)", true},
        {"UPDATE w SET v = 1 WHERE id IN (SELECT x FROM (SELECT NEXTVAL(sq) AS x) d)", true},
        {"DELETE FROM w WHERE id = fwm2()", true},
        {"delete from w where id = `FWM2` ()", true},
        {"DELETE FROM w WHERE id = db.mixed_case(1)", true},
        {"UPDATE w SET v = SETVAL(sq, 5)", true},
        {"INSERT INTO w SELECT NEXT VALUE FOR sq", true},
        {"REPLACE INTO w SELECT * FROM w2 JOIN (SELECT 1) d", true},
        {"DELETE w FROM w, (SELECT 2 AS id) d WHERE w.id = d.id", true},
        {"DELETE /*! FROM w WHERE id = fwm2() */", true},
        {"DELETE FROM w WHERE id = 1", false},
        {"DELETE FROM w WHERE id IN (SELECT id FROM w2)", false},
        {"DELETE FROM w WHERE note = 'fwm2() (SELECT 1) NEXTVAL(sq)' -- fwm2()", false},
        {"UPDATE w SET v = CONCAT(v, 'x'), n = COALESCE(n, 0) WHERE fwm2 = 1", false},
        {"INSERT INTO w (id, v) VALUES (1, 2)", false},
        {"SELECT * FROM (SELECT fwm2()) d", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(explain_would_run_code(c.sql, {.stored_functions = functions}), c.runs_code);
    }
}

class ExplainWritesTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so without this
        // check the statements below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE w (id INT PRIMARY KEY, v INT)");
        prepare("INSERT INTO w VALUES (1, 1), (2, 2)");
        // MyISAM ignores transactions, so a row that fwm2 inserts here stays even if the calling
        // statement is rolled back.
        prepare("CREATE TABLE m (n INT) ENGINE=MyISAM");
        prepare("CREATE SEQUENCE sq");
        prepare("CREATE FUNCTION fwm2() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO m VALUES (1); RETURN 1; END");
    }
    // One tab-separated line. Selecting from the sequence does not advance it, while a first
    // NEXTVAL would move NEXT_NOT_CACHED_VALUE from 1 to 1001 with the default cache of 1000.
    std::string state() {
        return testing::mariadb_output(server_, database_,
                                       "SELECT (SELECT COUNT(*) FROM m), (SELECT NEXT_NOT_CACHED_VALUE FROM sq), "
                                       "(SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM w)");
    }
};

TEST_F(ExplainWritesTest, PlansThatWouldWriteAreRefusedAndPlainOnesExplain) {
    const std::string refusal =
        "Explain of this statement is refused: the server would run its derived tables or functions to explain it, "
        "and they may write.";
    // No row in m, the sequence still at 1, and w holding (1, 1) and (2, 2); the client ends the
    // line.
    const std::string untouched = "0\t1\t1:1,2:2\n";
    ASSERT_EQ(state(), untouched);
    const struct {
        const char *sql;
        std::string expected;  // the error, or "explained"
    } cases[] = {
        {"DELETE FROM w WHERE id IN (SELECT x FROM (SELECT fwm2() AS x) d)", refusal},
        {"UPDATE w SET v = 3 WHERE id IN (SELECT x FROM (SELECT NEXTVAL(sq) AS x) d)", refusal},
        {"DELETE FROM w WHERE id = fwm2()", refusal},
        {"INSERT INTO w SELECT 5, NEXTVAL(sq)", refusal},
        {"DELETE FROM w WHERE id = 1", "explained"},
        {"UPDATE w SET v = 9 WHERE id IN (SELECT id FROM w)", "explained"},
    };
    // The tables are not reset between kinds or cases, so one stray write also fails the state
    // checks that follow it.
    for (const auto kind : {records::DbType::MariaDb, records::DbType::MySql}) {
        auto on = driver(kind);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.sql);
            for (int turn = 0; turn < 2; ++turn) {
                const auto plan = run(on->explain_query(database_, c.sql));
                // Only success is checked for a plan, not its content.
                EXPECT_EQ(plan ? std::string("explained") : plan.error().message, c.expected);
            }
            // Had the last UPDATE been executed instead of explained, w would read 1:9,2:9 here.
            EXPECT_EQ(state(), untouched);
        }
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
