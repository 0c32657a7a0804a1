// MariaDB writes the texts of its JSON plan without escaping them: a condition holding a double
// quote (a name under ANSI_QUOTES, a string) breaks the document, which is read all the same with
// those texts escaped. On the text the server sends, and against the real MariaDB with a session
// whose sql_mode holds ANSI_QUOTES, as a global setting would give every new session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/mysql_common/explain.hpp"
#include "db/mysql_common/plan.hpp"
#include "db/mysql_common/pool.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_text.hpp"

namespace morvex::db::mysql_common {
namespace {

TEST(JsonPlanQuotes, UnescapedMemberTextsAreReadAsWritten) {
    const struct {
        const char *label;
        std::string text;
        std::string condition;  // the attached condition read from the document
    } cases[] = {
        {"a name under ANSI_QUOTES",
         "{\n  \"query_block\": {\n    \"table\": {\n      \"table_name\": \"w2\",\n"
         "      \"attached_condition\": \"w2.\"id\" = 'a'\"\n    }\n  }\n}",
         "w2.\"id\" = 'a'"},
        {"a quote and a backslash in a string, a comma after",
         "{\n  \"query_block\": {\n    \"table\": {\n"
         "      \"attached_condition\": \"w2.`id` = 'a\"b' and w2.v like 'x\\\\y'\",\n"
         "      \"table_name\": \"w2\"\n    }\n  }\n}",
         "w2.`id` = 'a\"b' and w2.v like 'x\\\\y'"},
        {"a tab inside a string",
         "{\n  \"query_block\": {\n    \"table\": {\n      \"table_name\": \"w2\",\n"
         "      \"attached_condition\": \"w2.\"id\" <> 'tab\there'\"\n    }\n  }\n}",
         "w2.\"id\" <> 'tab\there'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto plan = read_json_plan_text(c.text);
        ASSERT_TRUE(plan) << plan.error().message;
        EXPECT_EQ(plan->plan.relation, "w2");
        auto document = records::parse_json_text(plan->raw_text);
        ASSERT_TRUE(document) << plan->raw_text;
        EXPECT_EQ((*document)["query_block"]["table"]["attached_condition"], c.condition);
    }
    // A document that is valid keeps its texts as the server wrote them, and one broken elsewhere
    // still fails with the reader's message on the text as sent.
    auto valid = read_json_plan_text(R"({"query_block": {"table": {"attached_condition": "a like 'x\\y'"}}})");
    ASSERT_TRUE(valid);
    EXPECT_EQ((*records::parse_json_text(valid->raw_text))["query_block"]["table"]["attached_condition"],
              "a like 'x\\y'");
    EXPECT_FALSE(read_json_plan_text("{\n  \"query_block\": {\n    \"select_id\": 1,,\n  }\n}"));
}

class PlanQuotesTest : public testing::MysqlServerTest {};

TEST_F(PlanQuotesTest, PlansUnderAnsiQuotesAreRead) {
    prepare("CREATE TABLE w2 (id VARCHAR(5), v INT)");
    prepare("INSERT INTO w2 VALUES ('a', 1), ('b', 2)");
    auto params = connect_params(config(), SslMode::Disabled);
    ASSERT_TRUE(params);
    const struct {
        const char *sql;
        const char *condition_part;  // in the plan's text
    } cases[] = {
        {"SELECT * FROM w2 WHERE \"id\" = 'a' AND v > 0", "w2.\\\"id\\\" = 'a'"},
        {"SELECT * FROM w2 WHERE \"id\" <> 'a\"b' AND v < 3", "'a\\\"b'"},
        {"DELETE FROM w2 WHERE \"id\" = 'c'", "w2.\\\"id\\\" = 'c'"},
        {"UPDATE w2 SET v = 4 WHERE \"id\" = 'c'", "w2.\\\"id\\\" = 'c'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        // One session, given the mode the way a global sql_mode reaches every new session.
        auto pool = run(Pool::connect(
            PoolFamily{*params}, {1, std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(60)}));
        ASSERT_TRUE(pool) << pool.error().message;
        ASSERT_TRUE(run(execute_on(*pool, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')")));
        auto plan = run(explain_query(*pool, c.sql));
        ASSERT_TRUE(plan) << plan.error().message;
        EXPECT_NE(plan->raw_text.find(c.condition_part), std::string::npos) << plan->raw_text;
    }
    EXPECT_EQ(value("SELECT GROUP_CONCAT(id, v ORDER BY id) FROM w2"), "a1,b2");
}

}  // namespace
}  // namespace morvex::db::mysql_common
