// Watching the real server: another session running pg_sleep in the session list and stopped by a
// backend cancel that names its run, a session repeating one statement where a cancel naming an
// earlier run stops nothing, a waiting and a granted lock, the settings in the server's order, and the
// rows of each view read leniently. The pid of a cancel is read whole before anything is sent: hostile
// texts answer their parse message with nothing sent, whichever kind the driver is; CockroachDB sends
// the same statements, checked as the server received them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/cockroachdb/activity.hpp"
#include "db/cockroachdb/config.hpp"
#include "db/pg_common/activity.hpp"
#include "db/pg_common/cancel.hpp"
#include "db/pg_common/config.hpp"
#include "db/pg_common/locks.hpp"
#include "pg/monitoring_fixture.hpp"
#include "pg/psql_oracle.hpp"
#include "records/json_write.hpp"
#include "support/cancel_request.hpp"

namespace morvex::db::pg_common {
namespace {

using morvex::testing::cancel_request;
using testing::MonitoringTest;

// The sleep is far longer than the steps around it, so a test that cancels it sees the cancel and
// not a natural end. The same text is later compared with the listed query.
constexpr const char *sleeper_statement = "SELECT pg_sleep(30)";
// The start of the line that sent reports for a cancel: the statement, an arrow, then the bound
// values. A full line ends in "<pid> | <start>", with NULL for a start that was not given.
const std::string cancel_sent = std::string(cancel_run_query) + " <- ";

// The result points into the vector passed in, so that vector must outlive it and stay unchanged.
// It is null when no session has the pid.
const records::SessionInfo *session_of(const std::vector<records::SessionInfo> &sessions, const std::string &pid) {
    const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto &s) { return s.pid == pid; });
    return found == sessions.end() ? nullptr : &*found;
}

// One run is followed from its listing to its end: the pid and start that the view gives are
// handed back in the cancel, and the same pair is then tried again once the run is over.
TEST_F(MonitoringTest, ActivityListsAnotherSessionAndCancelStopsItsStatement) {
    // The premise of reading durations as numeric: this server's EXTRACT answers numeric.
    ASSERT_EQ(value("SELECT pg_typeof(EXTRACT(EPOCH FROM interval '1 second') * 1000)::text"), "numeric");
    auto &sleeper = open_session();
    // start returns only after it has looked for the statement among the running ones, so the
    // listing below can be expected to hold it.
    auto sleeping = start(sleeper, sleeper_statement);
    const auto pid = std::to_string(sleeper.backend_pid());

    // Declared outside the lambda because sent returns the statements, leaving the answer of the
    // call to be carried out by reference.
    Result<std::vector<records::SessionInfo>> sessions = std::vector<records::SessionInfo>{};
    const auto sent_lines = sent([&] { sessions = run(driver_->get_server_activity()); });
    ASSERT_TRUE(sessions.ok()) << sessions.message();
    // The whole vector is compared, so an extra statement around the listing would fail here too.
    EXPECT_EQ(sent_lines, std::vector<std::string>{server_activity_query});
    const auto *listed = session_of(*sessions, pid);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->user, server_.user);
    EXPECT_EQ(listed->database, database_);
    EXPECT_EQ(listed->state, "active");
    EXPECT_EQ(listed->query, sleeper_statement);
    ASSERT_TRUE(listed->duration_ms.has_value()) << "read from the server's numeric";
    // The server subtracts two backends' clock readings: just after the start they may differ by
    // a fraction of a millisecond either way (-0.447 ms was seen on a loaded machine).
    EXPECT_GT(*listed->duration_ms, -50.0);
    // The upper bound is the length of the sleep, 30 s in milliseconds; a value in seconds or
    // microseconds is not told apart by this line alone, only one beyond the run's possible age.
    EXPECT_LT(*listed->duration_ms, 30'000.0);
    // An inet address cast to text carries its mask length, hence the /32 on a single IPv4
    // address.
    EXPECT_EQ(listed->client_addr, "127.0.0.1/32");
    // The server's own text of the start, to the microsecond, as another client reads it.
    ASSERT_TRUE(listed->query_start.has_value());
    // The cancel sends this text back to name the run, so it has to agree with the server's to the
    // last digit; a start rounded to milliseconds would no longer match.
    EXPECT_EQ(*listed->query_start, value("SELECT query_start::text FROM pg_stat_activity WHERE pid = " + pid));
    // On PostgreSQL a run is named by its pid and start, and the query id stays unset.
    EXPECT_EQ(listed->query_id, std::nullopt);

    // Checks both halves at once: the cancel succeeds, and the server receives exactly one
    // statement with the pid and the listed start as bound values.
    EXPECT_EQ(sent([&] {
                  const auto cancelled = run(driver_->cancel_query(cancel_request(pid, listed->query_start)));
                  EXPECT_TRUE(cancelled.ok()) << cancelled.message();
              }),
              std::vector<std::string>{cancel_sent + pid + " | " + *listed->query_start});
    // outcome waits for the sleeping statement to end, so the state read next is that of a session
    // whose run is over.
    EXPECT_EQ(outcome(sleeping), "error returned from database: canceling statement due to user request");
    // The ended run is named no more, though the idle session still shows its start.
    ASSERT_EQ(value("SELECT state || ' ' || query_start::text FROM pg_stat_activity WHERE pid = " + pid),
              "idle " + *listed->query_start);
    // The pid and start still match what the server shows for the session, but its state is now
    // idle. The answer is therefore the changed-statement message and not a success that stopped
    // nothing.
    const auto again = run(driver_->cancel_query(cancel_request(pid, listed->query_start)));
    EXPECT_EQ(again.ok() ? "succeeded" : again.message(), changed_statement_message);
    // The session stays connected: only its statement was cancelled.
    EXPECT_EQ(scalar(sleeper, "SELECT 'still here'"), "still here");
}

// One session keeps its pid through all the runs, so a cancel by pid alone would hit whichever run
// is going on. The test names the first run while the second is going on, then checks that the
// second completes, and only then cancels a current one.
TEST_F(MonitoringTest, ACancelReachesOnlyTheRunItNames) {
    // psql runs one statement again and again on one session, and stops at the first run that is
    // cancelled; each run that completes prints "done".
    const std::string app = "repeating_" + database_;
    // Twelve runs of 0.9 s last about 10.8 s, which leaves time to see three different runs and
    // still cancel one before the script ends.
    std::string script;
    for (int run = 0; run < 12; ++run) script += "SELECT 'done' FROM pg_sleep(0.9);\n";
    // The lambda reads script and app by reference. Both are declared before the future, whose
    // destructor waits for the thread, so they are still there when an ASSERT leaves the test
    // early.
    auto repeating = std::async(std::launch::async, [&] {
        // There is no -c, so psql reads the script as input and sends its statements one by one.
        // Each run thus gets a query_start of its own, where a single -c string would be sent as
        // one request.
        return morvex::testing::run_program({"psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-h", server_.host, "-p",
                                             std::to_string(server_.port), "-U", server_.user, "-d", database_},
                                            {{"PGPASSWORD", server_.password}, {"PGAPPNAME", app}}, script);
    });
    // The session's current run as another client sees it: "pid start", or "" between runs.
    const auto current_run = [&] {
        // The application name contains the test's database name, which keeps the sessions of
        // other tests out of the answer.
        const auto run = value("SELECT pid::text || ' ' || query_start::text FROM pg_stat_activity WHERE "
                               "application_name = '" +
                               app + "' AND state = 'active'");
        // value answers "no rows" for an empty result; turning that into an empty string lets
        // callers treat the gap between two runs as no run at all.
        return run == "no rows" ? std::string() : run;
    };
    // Wraps the shared helper with this test's reader. The argument is the run already seen, and
    // an empty result counts as no further run found.
    const auto next_run_after = [&](const std::string &seen) {
        return morvex::testing::next_run_after(current_run, seen);
    };
    // With nothing seen before, whichever run is going on counts as the first.
    const auto first = next_run_after("");
    ASSERT_FALSE(first.empty()) << "psql never ran its statement";
    // The text is cut at the first space because the start contains one itself: "4711 2026-12-25
    // 00:04:46.12+00" gives 4711.
    const auto pid = first.substr(0, first.find(' '));
    // Reads the start the way a user of the view gets it, through the driver. There is no value
    // when the listing fails, when the session is not in it, or when it is listed without a start.
    const auto listed_start = [&]() -> std::optional<std::string> {
        auto sessions = run(driver_->get_server_activity());
        if (!sessions) return std::nullopt;
        const auto *listed = session_of(*sessions, pid);
        return listed ? listed->query_start : std::nullopt;
    };
    // The run listed is the one the other client saw, or the next one if that ended in between.
    const auto chosen = listed_start();
    // Without a start the later cancel would name no run, and its refusal would prove nothing
    // about stale runs.
    ASSERT_TRUE(chosen.has_value());
    const auto listed = pid + " " + *chosen;
    // A run may end between the two readings, so the listed one is accepted if it is the first run
    // or the one going on now. A start that is spelled differently from the server's matches
    // neither and fails here.
    ASSERT_TRUE(listed == first || listed == current_run()) << listed << " beside " << first;

    // The session has moved on to its next run: the cancel naming the listed one stops nothing.
    const auto second = next_run_after(listed);
    // Being past the listed run is the premise of the stale cancel; if the two were the same run,
    // the cancel would rightly stop it.
    ASSERT_NE(second, listed);
    EXPECT_EQ(second.substr(0, second.find(' ')), pid) << "one session runs them all";
    // The pid is right and the session is busy, so only the start tells the server that the chosen
    // run is gone.
    auto stale = run(driver_->cancel_query(cancel_request(pid, chosen)));
    EXPECT_EQ(stale.ok() ? "succeeded" : stale.message(), changed_statement_message);
    // psql quits at the first error because of ON_ERROR_STOP, so a third run can only begin if the
    // second one was not cancelled.
    const auto third = next_run_after(second);
    EXPECT_TRUE(!third.empty() && third != second) << "the run that was going on completed and another one began";

    // The run going on now is the one named: it is cancelled, and psql stops there.
    // (A listing read in the last moment of a run names a run that has ended: chosen again, as a user
    // would.)
    Result<void> now_running = make_error("not sent");
    // The placeholder error gets the loop going. A changed-statement answer means that the run
    // ended between listing and cancel, and up to five fresh listings are tried; another error
    // ends the loop at once, so the check after it shows that message.
    for (int attempt = 0; attempt < 5 && !now_running.ok(); ++attempt) {
        now_running = run(driver_->cancel_query(cancel_request(pid, listed_start())));
        if (!now_running.ok() && now_running.message() != changed_statement_message) break;
    }
    EXPECT_TRUE(now_running.ok()) << now_running.message();
    // Waits until psql has left, so its output and exit status are complete.
    const auto ended = repeating.get();
    EXPECT_NE(ended.output.find("canceling statement due to user request"), std::string::npos) << ended.output;
    // With -At each completed run prints the bare row "done", so counting those lines counts the
    // runs that were left to finish.
    std::size_t completed = 0;
    for (auto at = ended.output.find("done\n"); at != std::string::npos; at = ended.output.find("done\n", at + 1))
        ++completed;
    // psql exits with 3 when a script stops on an error under ON_ERROR_STOP; 0 would mean it came
    // to the end of the script.
    EXPECT_EQ(ended.exit_status, 3) << "stopped by the error of the cancelled run";
    // The listed run and the one after it both ended before the final cancel was sent, which makes
    // two the least number that can have completed.
    EXPECT_GE(completed, 2u) << ended.output;
    // All twelve lines would mean that no run was cut short.
    EXPECT_LT(completed, 12u) << ended.output;
}

// Two connections of one pool are needed here: one is kept busy by the sleep, so the listing has
// to go out on another. The first must be listed and the second must not.
TEST_F(MonitoringTest, ActivityLeavesOutTheListingSessionAndSessionsWithoutState) {
    // One pooled connection of the driver's main pool sleeps while another one lists; the pool is on
    // the test's database, so only this test's sessions have it.
    auto &driver = driver_on(records::DbType::Postgres, database_);
    // The alias makes this text differ from the other sleeps, so the wait below finds this run and
    // no other.
    const std::string pooled_sleep = "SELECT pg_sleep(30) AS pooled";
    runtime::CancellationToken token;
    // The token is captured by reference and is declared before the future, so it outlives the
    // thread that uses it.
    auto sleeping = std::async(std::launch::async,
                               [&] { return run(driver.execute_query_cancellable("", pooled_sleep, token)); });
    // await_running returns the pid of the session that runs the statement, or an empty string if
    // it never showed up.
    const auto pooled_pid = await_running(pooled_sleep);
    ASSERT_FALSE(pooled_pid.empty());

    // The sleep is still going on while this runs, so both sessions exist at the moment of the
    // listing.
    auto sessions = run(driver.get_server_activity());
    ASSERT_TRUE(sessions.ok()) << sessions.message();
    // The connection that ran the listing is idle now, its last statement the listing.
    auto listers = run(own_->query("SELECT pid::text FROM pg_stat_activity WHERE datname = $1 AND query = $2",
                                   {database_, std::string(server_activity_query)}));
    ASSERT_TRUE(listers.ok()) << listers.message();
    // Exactly one session must have the listing as its last statement. With two, the check that
    // follows could look at the wrong pid.
    ASSERT_EQ(listers->size(), 1);
    EXPECT_EQ(session_of(*sessions, listers->get<std::string>(0, "pid").value()), nullptr)
        << "the listing session is not listed";
    EXPECT_NE(session_of(*sessions, pooled_pid), nullptr) << "the driver's other pooled connection is";

    // The server's own processes (checkpointer, writers) have no state and are not listed.
    const auto stateless = value("SELECT pid::text FROM pg_stat_activity WHERE backend_type = 'checkpointer'");
    // If the server showed no checkpointer, the search below would look for the text "no rows",
    // find nothing and pass without having tested anything.
    ASSERT_NE(stateless, "no rows");
    EXPECT_EQ(session_of(*sessions, stateless), nullptr);
    // The view leaves out sessions without a state, so an empty one here would be a row that
    // slipped through the filter.
    for (const auto &session : *sessions) EXPECT_FALSE(session.state.empty()) << session.pid;

    // Newest statement first: the durations grow down the list, and none without a start comes
    // before one with a start.
    for (std::size_t at = 1; at < sessions->size(); ++at) {
        // Neighbours are enough to prove the order of the whole list. Durations of 5, 20, none,
        // none pass; none followed by 5 fails in the else branch.
        const auto &before = (*sessions)[at - 1].duration_ms;
        const auto &after = (*sessions)[at].duration_ms;
        if (before && after) {
            EXPECT_LE(*before, *after) << at;
        } else {
            // Two sessions without a duration may follow each other, and so may a value and then
            // none; only a missing value ahead of a present one is out of order.
            EXPECT_FALSE(!before && after) << at;
        }
    }

    // The cancel has to come before the get, which would otherwise wait for the sleep to run out.
    token.cancel();
    auto ended = sleeping.get();
    // A run stopped through its token answers with the driver's own text, not with the server's
    // "canceling statement due to user request".
    EXPECT_EQ(ended ? "finished" : ended.message(), "Query cancelled");
}

// The cancel binds an integer, so the text of the pid is parsed first. Each text either goes out
// as the number it stands for or is refused with no statement sent.
TEST_F(MonitoringTest, APidIsReadWholeBeforeAnythingIsSent) {
    // Reading goes from left to right and the first problem decides the message: 99999999999x is
    // already too large before the x is reached, while 1x99999999999 stops at the x. The limits
    // are those of int4, -2147483648 to 2147483647. The text with a NUL is given its length, 3,
    // and is split in two literals, because "\02" would be read as one octal escape.
    const struct {
        const char *label;
        std::string pid;
        std::string answer;  // "sent <n>" when the cancel goes out with n bound (and no start: no run)
    } cases[] = {
        {"a pid", "12", "sent 12"},
        {"a plus sign before the digits", "+42", "sent 42"},
        {"leading zeros", "007", "sent 7"},
        {"zero", "0", "sent 0"},
        {"a negative pid", "-1", "sent -1"},
        {"the largest int4", "2147483647", "sent 2147483647"},
        {"the smallest int4", "-2147483648", "sent -2147483648"},
        {"empty", "", "cannot parse integer from empty string"},
        {"a leading space", " 12", "invalid digit found in string"},
        {"a trailing space", "12 ", "invalid digit found in string"},
        {"a trailing newline", "12\n", "invalid digit found in string"},
        {"a statement terminator", "12;", "invalid digit found in string"},
        {"an injected statement", "12); SELECT pg_terminate_backend(1", "invalid digit found in string"},
        {"an exponent", "1e3", "invalid digit found in string"},
        {"a decimal point", "12.0", "invalid digit found in string"},
        {"a hexadecimal prefix", "0x1F", "invalid digit found in string"},
        {"a sign alone", "+", "invalid digit found in string"},
        {"a minus alone", "-", "invalid digit found in string"},
        {"two signs", "--1", "invalid digit found in string"},
        {"non-ASCII digits", "\xD9\xA1\xD9\xA2", "invalid digit found in string"},
        {"a NUL inside",
         std::string("1\0"
                     "2",
                     3),
         "invalid digit found in string"},
        {"one above int4", "2147483648", "number too large to fit in target type"},
        {"one below int4", "-2147483649", "number too small to fit in target type"},
        {"huge", "99999999999999999999999999999999", "number too large to fit in target type"},
        {"out of range before a bad character", "99999999999x", "number too large to fit in target type"},
        {"a bad character before the range", "1x99999999999", "invalid digit found in string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Result<void> cancelled;
        // The request carries no start, so even a pid that belongs to a session cannot name a run,
        // and nothing on the server is stopped by this table.
        const auto lines = sent([&] { cancelled = run(driver_->cancel_query(cancel_request(c.pid))); });
        if (c.answer.starts_with("sent ")) {
            // Being sent is not the same as succeeding: with no start there is no run to match,
            // and the server's answer is turned into the changed-statement message.
            EXPECT_EQ(cancelled.ok() ? "succeeded" : cancelled.message(), changed_statement_message);
            // substr(5) drops "sent " and leaves the number. It is the parsed value that is bound
            // and not the text typed, so "+42" arrives as 42 and "007" as 7.
            EXPECT_EQ(lines, std::vector<std::string>{cancel_sent + c.answer.substr(5) + " | NULL"});
        } else {
            EXPECT_EQ(cancelled.ok() ? "succeeded" : cancelled.message(), c.answer);
            // The error alone would not show when it was raised; the empty list shows that it came
            // before the server was asked.
            EXPECT_EQ(lines, std::vector<std::string>{});
        }
    }
}

TEST_F(MonitoringTest, CockroachListsTheClusterSessionsNamedByTheirIds) {
    // The statement as sent, which PostgreSQL cannot read ([SHOW ...] is CockroachDB's).
    Result<std::vector<records::SessionInfo>> refused = std::vector<records::SessionInfo>{};
    // The server refuses the statement but has still received it, so its text can be compared.
    EXPECT_EQ(sent([&] { refused = run(cockroach_->get_server_activity()); }),
              std::vector<std::string>{cockroachdb::server_activity_query});
    // The error points at the bracket, which means that the parser accepted everything ahead of
    // it.
    EXPECT_EQ(refused.ok() ? "succeeded" : refused.message(),
              "error returned from database: syntax error at or near \"[\"");

    // The rest of it on the real server, over a table of the columns and types SHOW CLUSTER SESSIONS
    // answers: two sessions running a statement, one idle, one that never ran any.
    prepare("CREATE TABLE shown_sessions (node_id int8, session_id text, status text, user_name text, "
            "client_address text, application_name text, active_queries text, last_active_query text, "
            "session_start timestamptz, active_query_start timestamptz, num_txns_executed int8, trace_id int8, "
            "goroutine_id int8)");
    // The starts lie 60 and 5 seconds back and are inserted out of order, so the sorting has work
    // to do. The two sessions without an active query differ in their last one: a text for one,
    // NULL for the other.
    prepare("INSERT INTO shown_sessions (session_id, user_name, client_address, active_queries, last_active_query, "
            "active_query_start) VALUES ('ffffffffffffffffffffffffffffffff', 'root', '127.0.0.1:56211', "
            "'SELECT pg_sleep(60)', '', now() - interval '60 seconds'), ('1530fd8813ad694b0000000000000001', "
            "'mroach', '192.168.0.72:56194', '', 'SELECT k, v FROM test.kv WHERE k = $1', NULL), "
            "('17056cb7396db5900000000000000001', 'mroach', '192.168.0.72:56201', 'UPSERT INTO test.kv(k, v) "
            "VALUES ($1, $2)', 'SELECT 1', now() - interval '5 seconds'), ('00000000000000000000000000000001', "
            "'lroach', '192.168.0.71:56180', NULL, NULL, NULL)");
    std::string statement = cockroachdb::server_activity_query;
    const std::string shown = "[SHOW CLUSTER SESSIONS]";
    // Without this check a changed statement would make find return npos, and the replace would
    // throw instead of failing with a readable message.
    ASSERT_NE(statement.find(shown), std::string::npos);
    // Only the source of the rows is swapped; the rest of the statement runs exactly as the driver
    // sends it.
    statement.replace(statement.find(shown), shown.size(), "shown_sessions");
    const auto rows = rows_of(statement);
    std::vector<std::string> listed;
    for (int row = 0; row < rows.size(); ++row) {
        // The same mapping as for PostgreSQL reads these rows, so the statement has to answer with
        // the column names that mapping looks for.
        auto session = session_info_from_pg_row(rows, row);
        // Whole five seconds, as the rows were made.
        if (session.duration_ms) session.duration_ms = std::floor(*session.duration_ms / 5000.0) * 5000.0;
        listed.push_back(records::to_json_text(session));
    }
    // Fatal, because the entries are read by index below.
    ASSERT_EQ(listed.size(), 4u);
    // The newest statement first; the sessions without one after, in either order.
    EXPECT_EQ(listed[0], R"({"pid":"17056cb7396db5900000000000000001","user":"mroach","database":"",)"
                         R"~("state":"active","query":"UPSERT INTO test.kv(k, v) VALUES ($1, $2)",)~"
                         R"("duration_ms":5000.0,"client_addr":"192.168.0.72:56201",)"
                         R"("query_start":null,"query_id":null})");
    // The start 60 seconds back puts this session second, after the one that began 5 seconds back.
    EXPECT_EQ(listed[1], R"({"pid":"ffffffffffffffffffffffffffffffff","user":"root","database":"","state":"active",)"
                         R"~("query":"SELECT pg_sleep(60)","duration_ms":60000.0,"client_addr":"127.0.0.1:56211",)~"
                         R"("query_start":null,"query_id":null})");
    // Neither of the last two has a start, so their order is open. Each text begins with the pid,
    // and sorting them therefore puts 0000... ahead of 1530....
    std::sort(listed.begin() + 2, listed.end());
    // With both statements NULL the session reads as idle with an empty query, and the row is
    // still mapped without an error.
    EXPECT_EQ(listed[2], R"({"pid":"00000000000000000000000000000001","user":"lroach","database":"","state":"idle",)"
                         R"("query":"","duration_ms":null,"client_addr":"192.168.0.71:56180",)"
                         R"("query_start":null,"query_id":null})");
    // An empty active statement also means idle, and the last statement is shown in its place.
    EXPECT_EQ(listed[3], R"({"pid":"1530fd8813ad694b0000000000000001","user":"mroach","database":"",)"
                         R"("state":"idle","query":"SELECT k, v FROM test.kv WHERE k = $1","duration_ms":null,)"
                         R"("client_addr":"192.168.0.72:56194",)"
                         R"("query_start":null,"query_id":null})");
}

// A CockroachDB session id is no int4, so it gets a check of its own in place of the pid parser:
// digits 0 to 9 and letters a to f in either case, at least one of them, and nothing else.
TEST_F(MonitoringTest, CockroachCancelsTheStatementsOfASessionNamedByHexadecimalDigits) {
    // Spelled out here so that a change to the statement the driver sends shows up as a failure.
    const std::string cancel =
        "CANCEL QUERIES IF EXISTS (SELECT query_id FROM [SHOW CLUSTER QUERIES] WHERE session_id = $1)";
    // The length is not checked: "12" goes out although a listed id has 32 digits. A prefix such
    // as 0x fails on its x, and a sign or a blank is refused like a letter beyond f.
    const struct {
        const char *label;
        std::string id;
        bool sent;
    } cases[] = {
        {"a session id as listed", "17056cb7396db5900000000000000001", true},
        {"upper-case digits", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true},
        {"decimal digits only", "12", true},
        {"empty", "", false},
        {"a leading space", " 17056cb7", false},
        {"a trailing newline", "17056cb7\n", false},
        {"a hexadecimal prefix", "0x1F", false},
        {"a letter beyond f", "17056cg7", false},
        {"a quote and a second statement", "1'; DROP TABLE held; --", false},
        {"a sign", "-1", false},
        {"a NUL inside",
         std::string("1\0"
                     "2",
                     3),
         false},
        {"non-ASCII digits", "\xD9\xA1\xD9\xA2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Result<void> cancelled;
        const auto lines = sent([&] { cancelled = run(cockroach_->cancel_query(cancel_request(c.id))); });
        // For an accepted id the server's syntax error is the expected end, since it shows that
        // the statement got there.
        if (c.sent) {
            // Bound, never in the text; PostgreSQL has no CANCEL statement to run it.
            EXPECT_EQ(lines, std::vector<std::string>{cancel + " <- " + c.id});
            EXPECT_EQ(cancelled.ok() ? "succeeded" : cancelled.message(),
                      "error returned from database: syntax error at or near \"CANCEL\"");
        } else {
            // A refused id leaves no trace on the server, and the message is the driver's own.
            EXPECT_EQ(lines, std::vector<std::string>{});
            EXPECT_EQ(cancelled.ok() ? "succeeded" : cancelled.message(), cockroachdb::invalid_session_id_message);
        }
    }
}

// The refusal has to come from the server's signalling rule and not from the search for the run.
// The same request is therefore sent twice, first by a role without the right and then by the test
// server's own user.
TEST_F(MonitoringTest, CancelWithoutTheRightToSignalFailsWithTheServersText) {
    auto &sleeper = open_session();
    auto sleeping = start(sleeper, sleeper_statement);
    // A role that sees every session's statement (so it could choose this one) but may not signal it.
    auto &plain = driver_as_plain_role("pg_read_all_stats");
    const auto pid = std::to_string(sleeper.backend_pid());
    // Read on the test's own connection, so the request is correct whatever the plain role can
    // see.
    const auto chosen = cancel_request(pid, value("SELECT query_start::text FROM pg_stat_activity WHERE pid = " + pid));
    auto refused = run(plain.cancel_query(chosen));
    // The sleeper is logged in as the test server's superuser, which is why the server words its
    // refusal this way.
    EXPECT_EQ(refused.ok() ? "succeeded" : refused.message(),
              "error returned from database: must be a superuser to cancel superuser query");
    // A future that is still not ready after 200 ms shows that the refused cancel did not stop the
    // run all the same.
    EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "still sleeping";
    // Proves that the request itself was good, and ends the sleep so that the outcome below does
    // not wait for the full 30 s.
    ASSERT_TRUE(run(driver_->cancel_query(chosen)).ok());
    EXPECT_EQ(outcome(sleeping), "error returned from database: canceling statement due to user request");
}

// One session holds an exclusive lock on a table and another waits for it. Both locks must be
// listed, the waiting one first, by drivers whose pool is on the test's database and by drivers
// whose pool is elsewhere.
TEST_F(MonitoringTest, LocksListAWaitingLockFirstAndTheLockItWaitsFor) {
    prepare("CREATE TABLE held (id int)");
    auto &holder = open_session();
    // Nothing commits, so the lock is kept until the ROLLBACK at the end. Both statements go in
    // one request, and the server therefore shows this whole text as the holder's query.
    const std::string hold = "BEGIN; LOCK TABLE held IN ACCESS EXCLUSIVE MODE";
    ASSERT_TRUE(run(holder.simple_query(hold, [](const PGresult &) { return runtime::ok(); })).ok());
    auto &waiter = open_session();
    // A plain SELECT needs ACCESS SHARE, which conflicts with ACCESS EXCLUSIVE. A session that
    // waits for a lock still counts as active, so start finds it.
    auto waiting = start(waiter, "SELECT * FROM held");

    // The lock table covers the server, but a relation's name is only found from its own database.
    const auto locks_of = [&](DatabaseDriver &driver) {
        // Checks on the way that each call sends the locks statement and nothing else. A failed
        // call is reported and gives an empty list, which the caller's ASSERT then catches.
        Result<std::vector<records::LockInfo>> locks = std::vector<records::LockInfo>{};
        EXPECT_EQ(sent([&] { locks = run(driver.get_locks()); }), std::vector<std::string>{locks_query});
        EXPECT_TRUE(locks.ok()) << locks.message();
        return locks ? std::move(locks).value() : std::vector<records::LockInfo>{};
    };
    // Finds the first relation lock of a session with the given granted flag and returns it as
    // JSON, so that all its fields are compared in one step. "no such lock" never equals an
    // expected text and makes the failure readable.
    const auto on_table = [&](const std::vector<records::LockInfo> &locks, std::int32_t pid,
                              bool granted) -> std::string {
        for (const auto &lock : locks)
            if (lock.pid == std::to_string(pid) && lock.locktype == "relation" && lock.granted == granted) {
                auto copy = lock;
                // A duration that is present becomes 1 and prints as 1.0; a missing one stays null
                // and does not match the expected text.
                if (copy.duration_ms) copy.duration_ms = 1;  // present; its value varies
                return records::to_json_text(copy);
            }
        return "no such lock";
    };
    const auto waiting_lock = [&](const char *relation) {
        // The doubled braces are how fmt writes a literal brace; the single pairs are filled with
        // the pid, database, relation and user.
        return fmt::format(R"({{"pid":"{}","locktype":"relation","database":"{}","relation":"{}",)"
                           R"("mode":"AccessShareLock","granted":false,"query":"SELECT * FROM held",)"
                           R"("user":"{}","state":"active","duration_ms":1.0}})",
                           waiter.backend_pid(), database_, relation, server_.user);
    };
    // The holder has finished its statements but not its transaction, hence "idle in transaction"
    // beside the text of its last request.
    const auto granted_lock = [&](const char *relation) {
        return fmt::format(R"({{"pid":"{}","locktype":"relation","database":"{}","relation":"{}",)"
                           R"("mode":"AccessExclusiveLock","granted":true,"query":"{}",)"
                           R"("user":"{}","state":"idle in transaction","duration_ms":1.0}})",
                           holder.backend_pid(), database_, relation, hold, server_.user);
    };

    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        // These drivers have their main pool on the test's database, where the relation's name can
        // be looked up.
        const auto locks = locks_of(driver_on(kind.type, database_));
        ASSERT_FALSE(locks.empty());
        EXPECT_FALSE(locks.front().granted) << "the locks still waited for come first";
        // Together with the check of the first lock this covers the whole list: no waiting lock
        // may come after a granted one.
        EXPECT_TRUE(std::is_partitioned(locks.begin(), locks.end(), [](const auto &l) { return !l.granted; }));
        EXPECT_EQ(on_table(locks, waiter.backend_pid(), false), waiting_lock("held"));
        EXPECT_EQ(on_table(locks, holder.backend_pid(), true), granted_lock("held"));
        // A lock on no relation and no database: the holder's own transaction id.
        const auto own_xid = std::find_if(locks.begin(), locks.end(), [&](const auto &l) {
            return l.pid == std::to_string(holder.backend_pid()) && l.locktype == "virtualxid";
        });
        ASSERT_NE(own_xid, locks.end());
        EXPECT_EQ(own_xid->relation, "");
        EXPECT_EQ(own_xid->database, "");

        // From a pool on another database the same locks are listed, their table unnamed.
        const auto elsewhere = locks_of(kind_driver(kind));
        EXPECT_EQ(on_table(elsewhere, waiter.backend_pid(), false), waiting_lock(""));
        EXPECT_EQ(on_table(elsewhere, holder.backend_pid(), true), granted_lock(""));
    }

    // This must come before the wait: the SELECT can only finish once the exclusive lock is gone.
    ASSERT_TRUE(run(holder.simple_query("ROLLBACK", [](const PGresult &) { return runtime::ok(); })).ok());
    EXPECT_EQ(outcome(waiting), "finished");
}

// The mapping of rows the live views cannot produce on demand, read from rows the server builds.
class MonitoringRowsTest : public MonitoringTest {};

// A value that is NULL or of an unexpected type becomes an empty text or null, and the rest of the
// row is still read. One odd session therefore cannot make the whole list fail.
TEST_F(MonitoringRowsTest, ASessionRowNeverFailsAndReadsDurationsAsFloat8OrNumeric) {
    // The pid is accepted as int4, int8 or text, but the numeric 4.2 is not and gives "". A
    // duration is read from numeric or float8 only: int4 gives null, and so does a numeric NaN,
    // which JSON could not hold as a number. Some rows have no query_start column at all, and that
    // reads as null too.
    const struct {
        const char *label;
        const char *select;
        const char *expected;
    } cases[] = {
        {"every value readable, duration numeric",
         "SELECT 42 AS pid, 'ann'::name AS usename, 'db'::name AS datname, 'active' AS state, 'SELECT 1' AS query, "
         "1500.25::numeric AS duration_ms, '10.0.0.1/32' AS client_addr, "
         "'2026-12-25 00:04:46.123456+00' AS query_start",
         R"({"pid":"42","user":"ann","database":"db","state":"active","query":"SELECT 1","duration_ms":1500.25,)"
         R"("client_addr":"10.0.0.1/32","query_start":"2026-12-25 00:04:46.123456+00","query_id":null})"},
        {"duration float8, negative pid",
         "SELECT -7 AS pid, 'ann' AS usename, 'db' AS datname, 'idle' AS state, '' AS query, "
         "2.5::float8 AS duration_ms, '::1/128' AS client_addr",
         R"({"pid":"-7","user":"ann","database":"db","state":"idle","query":"","duration_ms":2.5,)"
         R"("client_addr":"::1/128","query_start":null,"query_id":null})"},
        {"NULLs everywhere",
         "SELECT NULL::int4 AS pid, NULL::name AS usename, NULL::name AS datname, NULL::text AS state, "
         "NULL::text AS query, NULL::numeric AS duration_ms, NULL::text AS client_addr, NULL::text AS query_start",
         R"({"pid":"","user":"","database":"","state":"","query":"","duration_ms":null,"client_addr":"",)"
         R"("query_start":null,"query_id":null})"},
        {"values of other types",
         "SELECT 4.2 AS pid, 1 AS usename, true AS datname, 2.0 AS state, now() AS query, "
         "12::int4 AS duration_ms, '10.0.0.1'::inet AS client_addr, now() AS query_start",
         R"({"pid":"","user":"","database":"","state":"","query":"","duration_ms":null,"client_addr":"",)"
         R"("query_start":null,"query_id":null})"},
        {"an int8 pid beyond int4, whole",
         "SELECT 5000000000::int8 AS pid, 'a' AS usename, 'b' AS datname, 'idle' AS state, '' AS query, "
         "NULL::float8 AS duration_ms, '' AS client_addr",
         R"({"pid":"5000000000","user":"a","database":"b","state":"idle","query":"","duration_ms":null,)"
         R"("client_addr":"","query_start":null,"query_id":null})"},
        {"a session id as text, CockroachDB's 128 bits in hexadecimal",
         "SELECT 'ffffffffffffffff0000000000000001' AS pid, 'a' AS usename, '' AS datname, 'active' AS state, "
         "'SELECT 1' AS query, 1.0::float8 AS duration_ms, '127.0.0.1:50000' AS client_addr",
         R"({"pid":"ffffffffffffffff0000000000000001","user":"a","database":"","state":"active","query":"SELECT 1",)"
         R"("duration_ms":1.0,"client_addr":"127.0.0.1:50000","query_start":null,"query_id":null})"},
        {"a numeric duration that is not a number",
         "SELECT 1 AS pid, 'a' AS usename, 'b' AS datname, 'c' AS state, 'd' AS query, "
         "'NaN'::numeric AS duration_ms, '' AS client_addr",
         R"({"pid":"1","user":"a","database":"b","state":"c","query":"d","duration_ms":null,"client_addr":"",)"
         R"("query_start":null,"query_id":null})"},
    };
    for (const auto &c : cases) {
        // Each select builds a single row, which is why the mapping is asked for row 0.
        const auto rows = rows_of(c.select);
        EXPECT_EQ(records::to_json_text(session_info_from_pg_row(rows, 0)), c.expected) << c.label;
    }
}

// A prepared transaction keeps its locks after its session has gone, so such a row has no pid and
// no session columns worth reading.
TEST_F(MonitoringRowsTest, ALockRowWithoutSessionKeepsDefaults) {
    // In the last case nothing but the pid has a usable type or value: the texts fall back to "",
    // granted to false and the duration to null. The pid 5000000000 is beyond int4 and must come
    // through whole.
    const struct {
        const char *label;
        const char *select;
        const char *expected;
    } cases[] = {
        {"a prepared transaction's lock: no pid, no session",
         "SELECT NULL::int4 AS pid, 'relation' AS locktype, 'db' AS database, 't' AS relation, "
         "'RowExclusiveLock' AS mode, true AS granted, '' AS query, '' AS username, '' AS state, "
         "NULL::numeric AS duration_ms",
         R"({"pid":"","locktype":"relation","database":"db","relation":"t","mode":"RowExclusiveLock",)"
         R"("granted":true,"query":"","user":"","state":"","duration_ms":null})"},
        {"a duration as float8",
         "SELECT 5 AS pid, 'advisory' AS locktype, '' AS database, '' AS relation, 'ShareLock' AS mode, "
         "false AS granted, 'q' AS query, 'u' AS username, 'active' AS state, 0.5::float8 AS duration_ms",
         R"({"pid":"5","locktype":"advisory","database":"","relation":"","mode":"ShareLock","granted":false,)"
         R"("query":"q","user":"u","state":"active","duration_ms":0.5})"},
        {"values of other types, an int8 pid whole",
         "SELECT 5000000000::int8 AS pid, NULL AS locktype, 1 AS database, 2 AS relation, NULL::text AS mode, "
         "NULL::bool AS granted, 3 AS query, 4 AS username, 5 AS state, 'x' AS duration_ms",
         R"({"pid":"5000000000","locktype":"","database":"","relation":"","mode":"","granted":false,)"
         R"("query":"","user":"","state":"","duration_ms":null})"},
    };
    for (const auto &c : cases) {
        const auto rows = rows_of(c.select);
        EXPECT_EQ(records::to_json_text(lock_info_from_pg_row(rows, 0)), c.expected) << c.label;
    }
}

// The same rows go through both mappings. PostgreSQL's fails on the first required column it
// cannot read and names it; CockroachDB's fills in defaults, with "Uncategorized" for the
// category, and insists only on the name.
TEST_F(MonitoringRowsTest, SettingRowsAreRequiredOnPostgresAndLenientOnCockroach) {
    // A unit may be missing or unreadable on both: with the integer 1 as unit, PostgreSQL's error
    // is about pending_restart. OID 25 in that error is the type text. The set_by_program flag
    // needs one of the program's own setting names, here also as lower-case timezone, with the
    // source "client". CockroachDB's mapping accepts a missing source as well, while a source of
    // "session" means that the value was set later and clears the flag.
    const struct {
        const char *label;
        const char *select;
        const char *postgres;
        const char *cockroach;
    } cases[] = {
        {"every value present",
         "SELECT 'work_mem' AS name, '4096' AS setting, 'kB' AS unit, 'Memory' AS category, 'd' AS short_desc, "
         "'user' AS context, 'default' AS source, true AS pending_restart",
         R"({"name":"work_mem","setting":"4096","unit":"kB","category":"Memory","description":"d","context":"user",)"
         R"("source":"default","pending_restart":true,"set_by_program":false})",
         R"({"name":"work_mem","setting":"4096","unit":"kB","category":"Memory","description":"d","context":"user",)"
         R"("source":"default","pending_restart":true,"set_by_program":false})"},
        {"no unit",
         "SELECT 'a' AS name, 'b' AS setting, NULL::text AS unit, 'c' AS category, 'd' AS short_desc, "
         "'e' AS context, 'f' AS source, false AS pending_restart",
         R"({"name":"a","setting":"b","unit":null,"category":"c","description":"d","context":"e","source":"f",)"
         R"("pending_restart":false,"set_by_program":false})",
         R"({"name":"a","setting":"b","unit":null,"category":"c","description":"d","context":"e","source":"f",)"
         R"("pending_restart":false,"set_by_program":false})"},
        {"everything but the name NULL",
         "SELECT 'a' AS name, NULL::text AS setting, NULL::text AS unit, NULL::text AS category, "
         "NULL::text AS short_desc, NULL::text AS context, NULL::text AS source, NULL::bool AS pending_restart",
         "error occurred while decoding column \"setting\": unexpected NULL",
         R"({"name":"a","setting":"","unit":null,"category":"Uncategorized","description":"","context":"",)"
         R"("source":"","pending_restart":false,"set_by_program":false})"},
        {"a restart flag of another type",
         "SELECT 'a' AS name, 'b' AS setting, 1 AS unit, 'c' AS category, 'd' AS short_desc, "
         "'e' AS context, 'f' AS source, 't' AS pending_restart",
         "error occurred while decoding column \"pending_restart\": expected bool, the server sent type OID 25",
         R"({"name":"a","setting":"b","unit":null,"category":"c","description":"d","context":"e","source":"f",)"
         R"("pending_restart":false,"set_by_program":false})"},
        {"one of this program's session settings, from the client",
         "SELECT 'timezone' AS name, 'UTC' AS setting, NULL::text AS unit, 'c' AS category, 'd' AS short_desc, "
         "'user' AS context, 'client' AS source, false AS pending_restart",
         R"({"name":"timezone","setting":"UTC","unit":null,"category":"c","description":"d","context":"user",)"
         R"("source":"client","pending_restart":false,"set_by_program":true})",
         R"({"name":"timezone","setting":"UTC","unit":null,"category":"c","description":"d","context":"user",)"
         R"("source":"client","pending_restart":false,"set_by_program":true})"},
        {"the same name set later in the session",
         "SELECT 'TimeZone' AS name, 'CET' AS setting, NULL::text AS unit, 'c' AS category, 'd' AS short_desc, "
         "'user' AS context, 'session' AS source, false AS pending_restart",
         R"({"name":"TimeZone","setting":"CET","unit":null,"category":"c","description":"d","context":"user",)"
         R"("source":"session","pending_restart":false,"set_by_program":false})",
         R"({"name":"TimeZone","setting":"CET","unit":null,"category":"c","description":"d","context":"user",)"
         R"("source":"session","pending_restart":false,"set_by_program":false})"},
        {"one of this program's session settings without a source (CockroachDB names none)",
         "SELECT 'extra_float_digits' AS name, '2' AS setting, NULL::text AS unit, 'c' AS category, "
         "'d' AS short_desc, 'user' AS context, NULL::text AS source, false AS pending_restart",
         "error occurred while decoding column \"source\": unexpected NULL",
         R"({"name":"extra_float_digits","setting":"2","unit":null,"category":"c","description":"d",)"
         R"("context":"user","source":"","pending_restart":false,"set_by_program":true})"},
        {"another setting from the client",
         "SELECT 'application_name' AS name, 'x' AS setting, NULL::text AS unit, 'c' AS category, "
         "'d' AS short_desc, 'user' AS context, 'client' AS source, false AS pending_restart",
         R"({"name":"application_name","setting":"x","unit":null,"category":"c","description":"d",)"
         R"("context":"user","source":"client","pending_restart":false,"set_by_program":false})",
         R"({"name":"application_name","setting":"x","unit":null,"category":"c","description":"d",)"
         R"("context":"user","source":"client","pending_restart":false,"set_by_program":false})"},
        {"no name",
         "SELECT NULL::text AS name, 'b' AS setting, 'u' AS unit, 'c' AS category, 'd' AS short_desc, "
         "'e' AS context, 'f' AS source, false AS pending_restart",
         "error occurred while decoding column \"name\": unexpected NULL",
         "error occurred while decoding column \"name\": unexpected NULL"},
    };
    // Puts a success and a failure into one text, so that the table can hold either in the same
    // column.
    const auto text = [](Result<records::ServerSetting> setting) {
        return setting ? records::to_json_text(*setting) : setting.message();
    };
    for (const auto &c : cases) {
        const auto rows = rows_of(c.select);
        EXPECT_EQ(text(server_setting_from_pg_row(rows, 0)), c.postgres) << c.label;
        EXPECT_EQ(text(cockroachdb::server_setting_from_cockroach_row(rows, 0)), c.cockroach) << c.label;
    }
}

TEST_F(MonitoringTest, SettingsComeInTheServersOrderByCategoryThenName) {
    // Asked on the test's own connection, so the expected order does not depend on the driver. If
    // the query fails the loop is skipped and the list stays empty.
    const auto server_order = [&] {
        auto rows = run(own_->query("SELECT name FROM pg_settings ORDER BY category, name"));
        std::vector<std::string> names;
        for (int row = 0; rows && row < rows->size(); ++row)
            names.push_back(rows->get<std::string>(row, "name").value());
        return names;
    }();
    // Keeps two empty lists from passing as equal further down.
    ASSERT_GT(server_order.size(), 100u);
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        Result<std::vector<records::ServerSetting>> settings = std::vector<records::ServerSetting>{};
        // Both kinds of driver send the same settings statement, so the expected text does not
        // depend on the kind.
        EXPECT_EQ(sent([&] { settings = run(kind_driver(kind).get_server_config()); }),
                  std::vector<std::string>{server_settings_query});
        ASSERT_TRUE(settings.ok()) << settings.message();
        std::vector<std::string> names;
        for (const auto &setting : *settings) names.push_back(setting.name);
        EXPECT_EQ(names, server_order);
        // The test server sorts in the C locale: byte order of category, then of name.
        EXPECT_TRUE(std::is_sorted(settings->begin(), settings->end(), [](const auto &a, const auto &b) {
            return std::tie(a.category, a.name) < std::tie(b.category, b.name);
        }));

        // Returns one setting as JSON, or "missing", which shows up in the failure text when the
        // name is not listed.
        const auto named = [&](const std::string &name) {
            for (const auto &setting : *settings)
                if (setting.name == name) return records::to_json_text(setting);
            return std::string("missing");
        };
        // The value and its source come from the test server's configuration file, so this
        // expectation changes with that file.
        EXPECT_EQ(named("shared_preload_libraries"),
                  R"({"name":"shared_preload_libraries","setting":"pg_stat_statements","unit":null,)"
                  R"("category":"Client Connection Defaults / Shared Library Preloading",)"
                  R"("description":"Lists shared libraries to preload into server.","context":"postmaster",)"
                  R"("source":"configuration file","pending_restart":false,"set_by_program":false})");
        // The 200 is set for the test server as well. A plain count has no unit, and null must not
        // turn into an empty text.
        EXPECT_EQ(named("max_connections"),
                  R"({"name":"max_connections","setting":"200","unit":null,)"
                  R"("category":"Connections and Authentication / Connection Settings",)"
                  R"("description":"Sets the maximum number of concurrent connections.","context":"postmaster",)"
                  R"("source":"configuration file","pending_restart":false,"set_by_program":false})");
        // The connection's own options, each from the client, and nothing else.
        std::vector<std::string> ours;
        // Collects the settings marked as the program's own together with their source, so one
        // that is marked by mistake fails the comparison as surely as one that is missing.
        for (const auto &setting : *settings)
            if (setting.set_by_program)
                ours.push_back(setting.name + "=" + setting.setting + " (" + setting.source + ")");
        // Byte order puts capitals first, which is why DateStyle and TimeZone stand ahead of
        // client_encoding.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, (std::vector<std::string>{"DateStyle=ISO, MDY (client)", "TimeZone=UTC (client)",
                                                  "client_encoding=UTF8 (client)", "extra_float_digits=2 (client)"}));
        // The setting is the bare number and the unit stands beside it: 4096 with kB is 4 MB. The
        // source "default" shows that a value nobody set is listed as well.
        EXPECT_EQ(named("work_mem"),
                  R"({"name":"work_mem","setting":"4096","unit":"kB","category":"Resource Usage / Memory",)"
                  R"("description":"Sets the maximum memory to be used for query workspaces.","context":"user",)"
                  R"("source":"default","pending_restart":false,"set_by_program":false})");
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
