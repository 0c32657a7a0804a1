// The SQL Server activity view and connection probe against a scripted client: the statement sent,
// which rows become sessions, and that the view's failure is an empty list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mssql/activity.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

// The exact statement text, line breaks and indentation included: it is both the key of the
// scripted reply and the value expected in the sent list, so a change of spacing in the driver's
// statement has to be repeated here. The session id is cast to text because session_info_from_row
// rejects a numeric id, and the LEFT JOIN keeps requests that have no connection row.
const std::string activity_sql =
    "SELECT CAST(r.session_id AS varchar(20)), s.login_name,\n                          DB_NAME(r.database_id), "
    "r.status, t.text,\n                          CAST(r.total_elapsed_time AS float),\n                          "
    "CONVERT(varchar(48), c.client_net_address)\n                   FROM sys.dm_exec_requests r\n                   "
    "INNER JOIN sys.dm_exec_sessions s ON r.session_id = s.session_id\n                   CROSS APPLY "
    "sys.dm_exec_sql_text(r.sql_handle) t\n                   LEFT JOIN sys.dm_exec_connections c ON r.session_id = "
    "c.session_id\n                   WHERE r.session_id <> @@SPID AND r.sql_handle IS NOT NULL";

using ServerViewsTest = ReplyingDriverTest;

// Feeds three rows through the driver and expects two sessions, covering a full row, a row to be
// skipped and a row with nulls in optional cells.
TEST_F(ServerViewsTest, ActivityListsTheAcceptedRowsInServerOrder) {
    script_->replies[activity_sql] = MssqlResultSet{
        {"", "login_name", "", "status", "text", "", ""},
        {
            {MssqlString{"61"}, MssqlString{"app"}, MssqlString{"shop"}, MssqlString{"running"},
             MssqlString{"UPDATE t SET a = 1"}, MssqlFloat{1520.0}, MssqlString{"10.0.0.7"}},
            {MssqlNull{}, MssqlString{"ghost"}, MssqlNull{}, MssqlNull{}, MssqlNull{}, MssqlNull{}, MssqlNull{}},
            // No row in sys.dm_exec_connections: no client address.
            {MssqlString{"12"}, MssqlString{"sa"}, MssqlNull{}, MssqlString{"suspended"}, MssqlString{"WAITFOR"},
             MssqlFloat{0.25}, MssqlNull{}},
        }};
    auto sessions = run(driver_->get_server_activity());
    ASSERT_TRUE(sessions) << sessions.message();
    // Comparing the whole list also proves that the view sends nothing besides this one statement.
    EXPECT_EQ(script_->sent, std::vector<std::string>{activity_sql});
    // The "ghost" row has a null session id and is dropped. Session 61 stays ahead of 12, which
    // shows that the rows are not sorted by id.
    ASSERT_EQ(sessions->size(), 2u);
    const auto &running = (*sessions)[0];
    EXPECT_EQ(running.pid, "61");
    EXPECT_EQ(running.user, "app");
    EXPECT_EQ(running.database, "shop");
    EXPECT_EQ(running.state, "running");
    EXPECT_EQ(running.query, "UPDATE t SET a = 1");
    EXPECT_EQ(running.duration_ms, 1520.0);
    EXPECT_EQ(running.client_addr, "10.0.0.7");
    const auto &local = (*sessions)[1];
    EXPECT_EQ(local.pid, "12");
    // A null database name or client address turns into an empty string and does not cost the row
    // its place.
    EXPECT_EQ(local.database, "");
    EXPECT_EQ(local.duration_ms, 0.25);
    EXPECT_EQ(local.client_addr, "");
}

// A server error must come back as a successful result with no sessions, so the caller cannot tell
// a denied permission from an idle server.
TEST_F(ServerViewsTest, AFailedActivityStatementIsAnEmptyList) {
    script_->replies[activity_sql] = ClientError{ClientErrorKind::Server,
                                                 "VIEW SERVER STATE permission was denied on object 'server'."};
    auto sessions = run(driver_->get_server_activity());
    ASSERT_TRUE(sessions) << sessions.message();
    EXPECT_TRUE(sessions->empty());
}

// Calls session_info_from_row directly with JSON cells, to reach shapes that the scripted result
// set above does not cover.
TEST(SessionRows, RowsWithoutTextIdAndLoginAreSkippedAndOtherCellsFallBack) {
    struct Case {
        const char *name;
        std::vector<Json> row;
        // Empty means the row must be rejected; the duration is then not compared.
        std::optional<std::vector<std::string>> texts;  // pid, user, database, state, query, client_addr
        std::optional<double> duration_ms;
    };
    // A row needs seven cells with text in the first two; further cells are ignored. Other text
    // cells fall back to an empty string, so database 5 and state true both give "". A duration
    // counts only as a number: 7 becomes 7.0, while the text "7" leaves none.
    const std::vector<Case> cases = {
        {"six cells", {"1", "sa", "db", "running", "q", 1.0}, std::nullopt, std::nullopt},
        {"numeric id", {61, "sa", "db", "running", "q", 1.0, "::1"}, std::nullopt, std::nullopt},
        {"null login", {"61", nullptr, "db", "running", "q", 1.0, "::1"}, std::nullopt, std::nullopt},
        {"integer duration",
         {"61", "sa", "db", "running", "q", 7, "::1"},
         std::vector<std::string>{"61", "sa", "db", "running", "q", "::1"},
         7.0},
        {"text duration and non-text cells",
         {"61", "sa", 5, true, nullptr, "7", 9},
         std::vector<std::string>{"61", "sa", "", "", "", ""},
         std::nullopt},
        {"extra cells",
         {"61", "sa", "db", "running", "q", 2.5, "::1", "more"},
         std::vector<std::string>{"61", "sa", "db", "running", "q", "::1"},
         2.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = session_info_from_row(c.row);
        // Has to come before the comparisons: once it holds, a present session guarantees that
        // c.texts can be dereferenced.
        ASSERT_EQ(session.has_value(), c.texts.has_value());
        if (!session) continue;
        EXPECT_EQ(std::vector<std::string>({session->pid, session->user, session->database, session->state,
                                            session->query, session->client_addr}),
                  *c.texts);
        // Compares against an optional, so a missing duration must be missing, not zero.
        EXPECT_EQ(session->duration_ms, c.duration_ms);
    }
}

// Runs the probe twice on one driver, first with a scripted success and then with a scripted
// error.
TEST_F(ServerViewsTest, TheConnectionProbeSucceedsWhateverItsRowsAndFailsWithTheStatementError) {
    // A result set with no columns and no rows is enough, so success depends on the statement
    // running and not on what it returns.
    script_->replies["SELECT 1"] = MssqlResultSet{};
    auto probed = run(driver_->test_connection());
    ASSERT_TRUE(probed) << probed.message();
    EXPECT_EQ(script_->sent, std::vector<std::string>{"SELECT 1"});

    // Replaces the reply under the same key, so the second probe meets the error. Unlike the
    // activity view, the probe reports it, with the server's message unchanged.
    script_->replies["SELECT 1"] = ClientError{ClientErrorKind::Server, "Login failed for user 'app'."};
    auto failed = run(driver_->test_connection());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "Login failed for user 'app'.");
}

}  // namespace
}  // namespace morvex::db::mssql
