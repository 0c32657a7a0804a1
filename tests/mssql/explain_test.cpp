// The plan and the syntax check of a query on a driver over replying clients: exactly what each
// sends and in which order, the plan panel built from every outcome, which failures keep the shared
// client and which drop it, and the texts refused unsent because they would switch the check off.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/mssql/explain.hpp"
#include "records/json_write.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

using Texts = std::vector<std::string>;

constexpr auto plan_xml = "<ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\"/>";
constexpr auto plan_column = "Microsoft SQL Server 2005 XML Showplan";
constexpr auto query = "SELECT * FROM orders WHERE id = 7";

const ClientError syntax_error{ClientErrorKind::Server,
                               "Token error: 'Incorrect syntax near 'FROM'.' on server db1 executing  on line 1 "
                               "(code: 102, state: 1, class: 15)"};
const ClientError cut_off{ClientErrorKind::Io, "Read from the server failed"};

// The plan as its JSON text with the two timings, which must agree, written as 0.
std::string plan_json(records::ExplainResult plan) {
    EXPECT_EQ(plan.plan.actual_time_ms, static_cast<double>(plan.execution_time_ms));
    plan.plan.actual_time_ms = 0;
    plan.execution_time_ms = 0;
    return records::to_json_text(plan);
}

std::string failure_json(std::string_view sql, std::string_view error) {
    return fmt::format(R"({{"plan":{{"node_type":"Explain","relation":null,"startup_cost":0.0,"total_cost":0.0,)"
                       R"("actual_time_ms":0.0,"rows_estimated":0,"rows_actual":null,"width":0,"filter":{},)"
                       R"("children":[]}},"raw_text":{},"execution_time_ms":0}})",
                       Json(sql).dump(), Json("Could not run SHOWPLAN_XML: " + std::string(error)).dump());
}

decltype(ReplyScript::replies) standard_replies() {
    decltype(ReplyScript::replies) replies;
    replies["USE [shop]"] = MssqlResultSet{};
    replies[std::string(showplan_xml_on)] = MssqlResultSet{};
    replies[std::string(showplan_xml_off)] = MssqlResultSet{};
    replies[std::string(parse_only_on)] = MssqlResultSet{};
    replies[std::string(parse_only_off)] = MssqlResultSet{};
    replies[query] = MssqlResultSet{{plan_column}, {{MssqlXml{plan_xml}}}};
    replies["SELECT 1"] = MssqlResultSet{{"one"}, {{MssqlInt{1}}}};
    return replies;
}

class PlansTest : public ReplyingDriverTest {
protected:
    PlansTest() { script_->replies = standard_replies(); }

    // A new driver over a new script with the standard replies and `failures`: one case of a table.
    void start_over(const std::map<std::string, ClientError> &failures) {
        script_ = std::make_shared<ReplyScript>();
        script_->replies = standard_replies();
        for (const auto &[text, error] : failures) script_->replies[text] = error;
        auto connected = run(MssqlDriver::connect_with(ClientConfig{}, replying_connector(script_)));
        ASSERT_TRUE(connected) << connected.message();
        driver_ = std::move(connected).value();
    }

    // The client the next operation runs on: 1 while the first is kept, 2 once it was dropped.
    int next_client() {
        auto ran = run(driver_->query("SELECT 1"));
        EXPECT_TRUE(ran) << ran.message();
        return script_->sent_on.back();
    }

    // Empties the slot and makes the reopen fail.
    void lose_the_server() {
        script_->replies["SELECT 2"] = cut_off;
        ASSERT_FALSE(run(driver_->query("SELECT 2")));
        script_->open_failure = "TCP connect failed: Connection refused (os error 111)";
        script_->sent.clear();
    }

    records::ExplainResult explain(const std::string &database, const std::string &sql) {
        auto plan = run(driver_->explain_query(database, sql));
        EXPECT_TRUE(plan) << plan.message();
        return plan ? std::move(plan).value() : records::ExplainResult{};
    }

    std::optional<records::ValidationError> validate(const std::string &database, const std::string &sql) {
        auto verdict = run(driver_->validate_query(database, sql));
        EXPECT_TRUE(verdict) << verdict.message();
        return verdict ? std::move(verdict).value() : std::nullopt;
    }
};

TEST_F(PlansTest, ExplainSendsTheSwitchPlanModeTheTextAndPlanModeOffInThisOrder) {
    const auto plan = explain("shop", query);
    EXPECT_EQ(script_->sent, (Texts{"USE [shop]", "SET SHOWPLAN_XML ON", query, "SET SHOWPLAN_XML OFF"}));
    EXPECT_EQ(plan_json(plan),
              fmt::format(R"({{"plan":{{"node_type":"SQL Server SHOWPLAN_XML","relation":null,"startup_cost":0.0,)"
                          R"("total_cost":0.0,"actual_time_ms":0.0,"rows_estimated":0,"rows_actual":null,"width":0,)"
                          R"("filter":"{}","children":[]}},"raw_text":{},"execution_time_ms":0}})",
                          plan_column, Json(plan_xml).dump()));
    // Plan mode is off again: the next explain, here without a database, goes the same way.
    script_->sent.clear();
    EXPECT_EQ(explain("  ", query).raw_text, plan_xml);
    EXPECT_EQ(script_->sent, (Texts{"SET SHOWPLAN_XML ON", query, "SET SHOWPLAN_XML OFF"}));
    EXPECT_EQ(script_->opened, 1);
}

TEST_F(PlansTest, ExplainShowsTheFirstCellOfTheFirstRowAndTheFirstColumnsName) {
    const struct {
        const char *label;
        MssqlResultSet reply;
        std::optional<std::string> filter;
        std::string raw_text;
    } cases[] = {
        {"a text, further cells and rows ignored",
         {{"plan", "more"}, {{MssqlString{"<p/>"}, MssqlInt{1}}, {MssqlString{"<q/>"}, MssqlInt{2}}}},
         "plan",
         "<p/>"},
        {"another value as its JSON text", {{"n"}, {{MssqlInt{7}}}}, "n", "7"},
        {"a null as its JSON text", {{"n"}, {{MssqlNull{}}}}, "n", "null"},
        {"no row at all", {{"plan"}, {}}, std::nullopt, "(no plan output)"},
        {"no result set", {}, std::nullopt, "(no plan output)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        script_->replies["SELECT shown"] = c.reply;
        const auto plan = explain("", "SELECT shown");
        EXPECT_EQ(plan.plan.node_type, "SQL Server SHOWPLAN_XML");
        EXPECT_EQ(plan.plan.filter, c.filter);
        EXPECT_EQ(plan.raw_text, c.raw_text);
    }
}

TEST_F(PlansTest, ExplainTurnsEveryFailureIntoThePlanPanelAndKeepsOnlyAClientOutOfPlanMode) {
    const auto off = std::string(showplan_xml_off);
    const struct {
        const char *label;
        std::map<std::string, ClientError> failures;
        Texts sent;
        std::string error;
        bool dropped;
    } cases[] = {
        {"a database that does not exist: plan mode never on, but turned off",
         {{"USE [shop]", {ClientErrorKind::Server, "Database 'shop' does not exist."}}},
         {"USE [shop]", off},
         "Database 'shop' does not exist.",
         false},
        {"plan mode refused",
         {{"SET SHOWPLAN_XML ON", syntax_error}},
         {"USE [shop]", "SET SHOWPLAN_XML ON", off},
         syntax_error.message,
         false},
        {"the text refused",
         {{query, syntax_error}},
         {"USE [shop]", "SET SHOWPLAN_XML ON", query, off},
         syntax_error.message,
         false},
        {"the connection cut during the text",
         {{query, cut_off}},
         {"USE [shop]", "SET SHOWPLAN_XML ON", query, off},
         cut_off.message,
         true},
        // Whatever the failure's kind, a client that may still only show plans is not kept.
        {"plan mode not turned off",
         {{off, syntax_error}},
         {"USE [shop]", "SET SHOWPLAN_XML ON", query, off},
         syntax_error.message,
         true},
        {"plan mode not turned off after a failed text",
         {{query, syntax_error}, {off, cut_off}},
         {"USE [shop]", "SET SHOWPLAN_XML ON", query, off},
         syntax_error.message,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        start_over(c.failures);
        EXPECT_EQ(plan_json(explain("shop", query)), failure_json(query, c.error));
        EXPECT_EQ(script_->sent, c.sent);
        EXPECT_EQ(next_client(), c.dropped ? 2 : 1);
    }
}

TEST_F(PlansTest, ExplainAndValidateFailOnlyWhenTheClientCannotBeOpened) {
    lose_the_server();
    const auto plan = run(driver_->explain_query("shop", query));
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.message(), "TCP connect failed: Connection refused (os error 111)");
    const auto verdict = run(driver_->validate_query("shop", query));
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.message(), "TCP connect failed: Connection refused (os error 111)");
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(PlansTest, ValidateParsesEachBatchOfTheScriptAloneBetweenParseOnlyOnAndOff) {
    // GO lines are never sent, and a CREATE VIEW, PROCEDURE, FUNCTION or TRIGGER opens its own
    // batch, as SQL Server parses it only there. A trailing "--" comments out nothing but the rest of
    // its own batch. A batch that GO repeats is checked once.
    const std::string sql = "CREATE TABLE t (a int)\nGO\nSELECT 1; CREATE VIEW v AS SELECT a FROM t\nGO 3\n"
                            "CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT a FROM v;\ngo\n  SELECT 1 -- last";
    const Texts batches = {"CREATE TABLE t (a int)", "SELECT 1", "CREATE VIEW v AS SELECT a FROM t",
                           "CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT a FROM v;", "SELECT 1 -- last"};
    for (const auto &batch : batches) script_->replies[batch] = MssqlResultSet{};
    EXPECT_FALSE(validate("shop", sql));
    Texts sent = {"USE [shop]", "SET PARSEONLY ON"};
    sent.insert(sent.end(), batches.begin(), batches.end());
    sent.push_back("SET PARSEONLY OFF");
    EXPECT_EQ(script_->sent, sent);
    EXPECT_TRUE(script_->sent_through_executesql.empty());
    script_->sent.clear();
    EXPECT_FALSE(validate("", "SELECT 1"));
    EXPECT_EQ(script_->sent, (Texts{"SET PARSEONLY ON", "SELECT 1", "SET PARSEONLY OFF"}));
}

TEST_F(PlansTest, ValidateAnswersAScriptOfOnlyGoLinesAsEmpty) {
    const auto verdict = validate("shop", "GO\n  go 2\n");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->message, "Empty query");
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(PlansTest, ValidateStopsAtTheFirstFailureAndAlwaysEndsParseOnlyMode) {
    const ClientError refused{ClientErrorKind::Server, "Token error: 'refused'"};
    const Texts through_the_failure = {"SET PARSEONLY ON", "SELECT 1", "SELEC 1", "SET PARSEONLY OFF"};
    const struct {
        const char *label;
        std::map<std::string, ClientError> failures;
        Texts sent;  // after the switch
        std::string verdict;
        bool dropped;
    } cases[] = {
        {"a syntax error in the second batch: the third is not sent",
         {{"SELEC 1", syntax_error}},
         through_the_failure,
         syntax_error.message,
         false},
        {"the connection cut", {{"SELEC 1", cut_off}}, through_the_failure, cut_off.message, true},
        {"PARSEONLY ON refused: no batch is sent, OFF still is",
         {{"SET PARSEONLY ON", refused}},
         {"SET PARSEONLY ON", "SET PARSEONLY OFF"},
         refused.message,
         false},
        // A client that may still only parse would report every later statement as done.
        {"PARSEONLY OFF refused after valid batches: its error, and the client is dropped",
         {{"SET PARSEONLY OFF", refused}},
         {"SET PARSEONLY ON", "SELECT 1", "SELECT 2", "SET PARSEONLY OFF"},
         refused.message,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        start_over(c.failures);
        script_->replies["SELECT 2"] = MssqlResultSet{};
        const bool valid_text = c.failures.contains("SET PARSEONLY OFF");
        const auto verdict = validate("shop",
                                      valid_text ? "SELECT 1\nGO\nSELECT 2" : "SELECT 1\nGO\nSELEC 1\nGO\nSELECT 2");
        ASSERT_TRUE(verdict);
        EXPECT_EQ(records::to_json_text(*verdict),
                  records::to_json_text(records::ValidationError{c.verdict, std::nullopt}));
        Texts sent = {"USE [shop]"};
        sent.insert(sent.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(script_->sent, sent);
        EXPECT_EQ(next_client(), c.dropped ? 2 : 1);
    }
}

TEST_F(PlansTest, ValidateLeavesNoSharedClientWithASettingTheScriptMade) {
    // The batches are parsed as plain batches of the session, and some settings (QUOTED_IDENTIFIER)
    // take effect while a batch is parsed.
    script_->replies["SET QUOTED_IDENTIFIER OFF"] = MssqlResultSet{};
    EXPECT_FALSE(validate("shop", "SET QUOTED_IDENTIFIER OFF"));
    EXPECT_EQ(next_client(), 2);
}

TEST_F(PlansTest, ValidateFailsWhenTheDatabaseSwitchFails) {
    script_->replies["USE [gone]"] = ClientError{ClientErrorKind::Server, "Database 'gone' does not exist."};
    const auto verdict = run(driver_->validate_query("gone", "SELECT 1"));
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.message(), "Database 'gone' does not exist.");
    EXPECT_EQ(script_->sent, Texts{"USE [gone]"});
    EXPECT_EQ(next_client(), 1);
}

TEST_F(PlansTest, ValidateAnswersAnEmptyQueryWithoutTheServer) {
    lose_the_server();
    for (const auto *sql : {"", "   ", "\n\t \r\n"}) {
        SCOPED_TRACE(sql);
        const auto verdict = validate("shop", sql);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(records::to_json_text(*verdict), R"({"message":"Empty query","position":null})");
    }
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(PlansTest, RefusesUnsentATextThatSwitchesTheCheckOffItself) {
    const std::string sql = "SELECT 1; set  ParseOnly\n\tOFF; DELETE FROM orders";
    const std::string refusal =
        "The query turns PARSEONLY off itself (SET PARSEONLY OFF), after which the server would run its statements "
        "instead of only checking them; it was not sent. Remove that statement and try again.";
    const auto verdict = validate("shop", sql);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(records::to_json_text(*verdict), records::to_json_text(records::ValidationError{refusal, std::nullopt}));
    EXPECT_EQ(plan_json(explain("shop", sql)), failure_json(sql, refusal));
    const std::string plan_off = "SET SHOWPLAN_XML OFF SELECT 1";
    EXPECT_NE(explain("shop", plan_off).raw_text.find("turns SHOWPLAN_XML off itself"), std::string::npos);
    EXPECT_NE(validate("shop", plan_off)->message.find("turns SHOWPLAN_XML off itself"), std::string::npos);
    // Nothing was sent, not even the database switch.
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(PlansTest, ExplainLeavesNoSharedClientInAModeThatSkipsStatements) {
    // The explained text goes as a plain batch, so a setting it makes stays with the session. PARSEONLY
    // takes effect while the batch is parsed, even under SHOWPLAN_XML, and the SET SHOWPLAN_XML OFF
    // after it is then only parsed as well; NOEXEC and FMTONLY skip the work of later statements too.
    // Every later operation on such a client would report success without doing anything.
    for (const std::string sql : {"SET PARSEONLY ON", "SET NOEXEC ON", "SELECT 1 SET FMTONLY ON"}) {
        SCOPED_TRACE(sql);
        start_over({});
        script_->replies[sql] = MssqlResultSet{};
        explain("shop", sql);
        const bool sent = std::find(script_->sent.begin(), script_->sent.end(), sql) != script_->sent.end();
        if (sent) {
            EXPECT_EQ(next_client(), 2) << "the client that ran the text serves the next operation";
        }
    }
}

TEST(PlanSettingRefusal, ReadsTheSettingsOffInCodeOnlyAsSqlServerReadsIt) {
    const struct {
        const char *text;
        const char *refused;  // the setting named, or nullptr when the text may be checked
    } cases[] = {
        {"SET PARSEONLY OFF", "PARSEONLY"},
        {"set showplan_xml off", "SHOWPLAN_XML"},
        {"SET/* a */PARSEONLY-- b\nOFF", "PARSEONLY"},
        {"SET NOCOUNT, PARSEONLY OFF", "PARSEONLY"},
        {"SET NOCOUNT ON SET PARSEONLY OFF", "PARSEONLY"},
        {"SELECT @x = 1 SET PARSEONLY OFF", "PARSEONLY"},
        // What SQL Server reads as code although other dialects would not.
        {"SELECT [a]]'] SET PARSEONLY OFF SELECT [']", "PARSEONLY"},
        {"SELECT $a$ SET PARSEONLY OFF SELECT $a$", "PARSEONLY"},
        {"SELECT E'\\' SET PARSEONLY OFF SELECT '", "PARSEONLY"},
        {"/* /* */ 'x */ SET PARSEONLY OFF --'", "PARSEONLY"},
        {"SELECT `a SET PARSEONLY OFF`", "PARSEONLY"},
        {"SELECT 1 # SET PARSEONLY OFF", "PARSEONLY"},
        // What is no code.
        {"SELECT 'SET PARSEONLY OFF'", nullptr},
        {"SELECT N'it''s SET PARSEONLY OFF'", nullptr},
        {"-- SET PARSEONLY OFF\nSELECT 1", nullptr},
        {"/* /* nested */ SET PARSEONLY OFF */ SELECT 1", nullptr},
        {"SELECT [SET PARSEONLY OFF], \"SET SHOWPLAN_XML OFF\"", nullptr},
        {"EXEC('SET PARSEONLY OFF')", nullptr},
        // Other settings, and the checks' own direction.
        {"SET PARSEONLY ON", nullptr},
        {"SET SHOWPLAN_TEXT OFF", nullptr},
        {"SET NOCOUNT OFF SELECT parseonly FROM t", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto refusal = plan_setting_refusal(c.text);
        ASSERT_EQ(refusal.has_value(), c.refused != nullptr) << refusal.value_or("");
        if (c.refused) {
            EXPECT_TRUE(refusal->starts_with(fmt::format("The query turns {0} off itself (SET {0} OFF)", c.refused)))
                << *refusal;
        }
    }
}

}  // namespace
}  // namespace morvex::db::mssql
