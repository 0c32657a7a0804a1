// Plans of data-changing statements whose code the server would run is hidden from a plain reading
// of the text: behind a view (whose definition may call a function or step a sequence) or inside
// what only looks like a string when backslashes are read as escapes, while the session reads them
// as plain characters. Refused before anything is sent; the mariadb client shows nothing written.
#include <gtest/gtest.h>

#include <string>

#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/explain.hpp"
#include "db/mysql_common/pool.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

const std::string refusal =
    "Explain of this statement is refused: the server would run its derived tables or functions to explain it, "
    "and they may write.";

class ExplainHiddenCodeTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE r (id INT PRIMARY KEY, v VARCHAR(20))");
        prepare("INSERT INTO r VALUES (1, 'a')");
        prepare("CREATE TABLE wm (n INT) ENGINE=MyISAM");
        prepare("CREATE SEQUENCE s1");
        prepare("CREATE FUNCTION fdet() RETURNS INT DETERMINISTIC MODIFIES SQL DATA "
                "BEGIN INSERT INTO wm VALUES (1); RETURN 1; END");
        prepare("CREATE VIEW vwd AS SELECT fdet() AS x");
        prepare("CREATE VIEW vseq AS SELECT NEXTVAL(s1) AS x");
    }
    std::string state() {
        return mariadb("SELECT (SELECT COUNT(*) FROM wm), (SELECT NEXT_NOT_CACHED_VALUE FROM s1), "
                       "(SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM r)");
    }
    void expect_explains(SharedDriver &on, const std::string &sql, const std::string &expected) {
        SCOPED_TRACE(sql);
        const auto plan = run(on->explain_query(database_, sql));
        EXPECT_EQ(plan ? std::string("explained") : plan.error().message, expected);
        EXPECT_EQ(state(), "0\t1\t1:a\n");
    }
};

TEST_F(ExplainHiddenCodeTest, StatementsNamingAViewAreRefused) {
    ASSERT_EQ(state(), "0\t1\t1:a\n");
    const struct {
        std::string sql;
        std::string expected;
    } cases[] = {
        {"DELETE FROM r WHERE id IN (SELECT x FROM vwd)", refusal},
        {"UPDATE r, vwd SET r.v = vwd.x", refusal},
        {"DELETE r FROM r JOIN `VWD` ON r.id = VWD.x", refusal},
        {"INSERT INTO r SELECT 962, x FROM vwd", refusal},
        {"REPLACE INTO r SELECT 962, x FROM vwd", refusal},
        {"INSERT INTO r VALUES (1, 'b') ON DUPLICATE KEY UPDATE v = (SELECT x FROM vwd)", refusal},
        {"DELETE FROM r WHERE EXISTS (SELECT 1 FROM vwd WHERE x = r.id)", refusal},
        {"UPDATE r SET v = 'q' WHERE id IN (SELECT x FROM vseq)", refusal},
        {"DELETE FROM r WHERE id IN (SELECT x FROM `" + database_ + "`.vseq)", refusal},
        {"DELETE FROM r WHERE id IN (SELECT x FROM " + database_ + ".`Vseq`)", refusal},
        {"DELETE FROM r WHERE v = 'vwd' AND id = 5", "explained"},
        {"UPDATE r SET v = 'b' WHERE id IN (SELECT n FROM wm)", "explained"},
    };
    auto on = driver();
    for (const auto &c : cases) expect_explains(on, c.sql, c.expected);
}

// The pool lends the session that ran the SET to the listing and then to the plan, which closes it.
TEST_F(ExplainHiddenCodeTest, CodeThatOnlyEscapedBackslashesHideIsRefusedUnderNoBackslashEscapes) {
    auto on = driver();
    const Pool &pool = dynamic_cast<MySqlFamilyDriver &>(*on).pool();
    const struct {
        const char *sql;
        std::string expected;
    } cases[] = {
        {R"(DELETE FROM r WHERE v = 'a\' OR id IN (SELECT x FROM (SELECT fdet() x) d) OR v = '\')", refusal},
        {R"(UPDATE r SET v = 'a\' WHERE id = (SELECT fdet()) OR v = '\')", refusal},
        {R"(DELETE FROM r WHERE v = 'a\' OR id IN (SELECT x FROM vwd) OR v = '\')", refusal},
        {R"(DELETE FROM r WHERE v = 'a\b' AND id = 7)", "explained"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(run(execute_on(pool, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')")));
        auto mode = run(query_on(pool, "SELECT @@sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'"));
        ASSERT_TRUE(mode) << mode.error().message;
        ASSERT_EQ(*mode->raw(0, 0), "1");
        expect_explains(on, c.sql, c.expected);
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
