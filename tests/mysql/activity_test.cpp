// The activity view and session cancel of the three MySQL-family kinds against the real MariaDB: a
// second session's SLEEP listed and stopped by its pid (MariaDB's by the id of its run), a session
// repeating one statement where a cancel naming an earlier run stops nothing, the server's own
// refusals passed on, and pids and run ids read whole before anything is sent. The session rows of
// literal SELECTs show which protocol types are read and what each field falls back to.
#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/mariadb/activity.hpp"
#include "db/mysql_common/activity.hpp"
#include "mysql/monitoring_fixture.hpp"
#include "platform/program_run.hpp"
#include "records/json_write.hpp"
#include "support/cancel_request.hpp"

namespace morvex::db::mysql_common {
namespace {

using morvex::testing::cancel_request;
using testing::MonitoringTest;

struct Kind {
    const char *label;
    records::DbType type;
};
constexpr Kind kinds[] = {
    {"MariaDB", records::DbType::MariaDb}, {"MySQL", records::DbType::MySql}, {"TiDB", records::DbType::TiDb}};

constexpr const char *sleeper_statement = "SELECT SLEEP(30)";
constexpr const char *interrupted = "error returned from database: 1317 (70100): Query execution was interrupted";

const records::SessionInfo *session_of(const std::vector<records::SessionInfo> &sessions, const std::string &pid) {
    const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto &s) { return s.pid == pid; });
    return found == sessions.end() ? nullptr : &*found;
}

TEST(KillQueryStatement, APidIsParsedWholeAndSentAsPlainDigits) {
    const struct {
        const char *label;
        std::string pid;
        const char *statement;  // none: refused
    } cases[] = {
        {"digits", "42", "KILL QUERY 42"},
        {"a plus sign", "+42", "KILL QUERY 42"},
        {"leading zeros", "0042", "KILL QUERY 42"},
        {"zero", "0", "KILL QUERY 0"},
        {"the largest unsigned 64-bit", "18446744073709551615", "KILL QUERY 18446744073709551615"},
        {"empty", "", nullptr},
        {"a leading space", " 42", nullptr},
        {"a trailing space", "42 ", nullptr},
        {"a trailing newline", "42\n", nullptr},
        {"a minus sign", "-1", nullptr},
        {"a decimal point", "4.2", nullptr},
        {"letters", "abc", nullptr},
        {"a sign alone", "+", nullptr},
        {"two signs", "++42", nullptr},
        {"one above the range", "18446744073709551616", nullptr},
        {"far above the range", "99999999999999999999999999", nullptr},
        {"an exponent", "1e3", nullptr},
        {"a hexadecimal prefix", "0x1F", nullptr},
        {"a second statement", "42; DROP DATABASE x", nullptr},
        {"a comment", "42 -- x", nullptr},
        {"a NUL inside",
         std::string("4\0"
                     "2",
                     3),
         nullptr},
        {"non-ASCII digits", "\xD9\xA4\xD9\xA2", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto statement = kill_query_statement(c.pid);
        if (c.statement) {
            ASSERT_TRUE(statement) << statement.error().message;
            EXPECT_EQ(*statement, c.statement);
        } else {
            EXPECT_EQ(statement ? "sent " + *statement : statement.error().message, "Invalid PID: must be numeric");
        }
    }
}

TEST_F(MonitoringTest, SessionRowsReadOnlyTheTypesTheServerSends) {
    const std::string listed = "'u' AS User, 'd' AS db, 'Query' AS Command, 'SELECT 1' AS Info, '127.0.0.1:5' AS Host";
    const struct {
        const char *label;
        std::string select;
        const char *json;
    } cases[] = {
        {"a running statement", "SELECT 42 AS Id, " + listed + ", 5 AS Time",
         R"({"pid":"42","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":5000.0,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"an idle session without a database",
         "SELECT CAST(7 AS SIGNED) AS Id, 'u' AS User, NULL AS db, 'Sleep' AS Command, 'waiting' AS State, 0 AS Time, "
         "NULL AS Info, 'h:1' AS Host",
         R"({"pid":"7","user":"u","database":"","state":"Sleep","query":"","duration_ms":0.0,"client_addr":"h:1","query_start":null,"query_id":null})"},
        {"an unsigned id and time", "SELECT CAST(42 AS UNSIGNED) AS Id, " + listed + ", CAST(5 AS UNSIGNED) AS Time",
         R"({"pid":"","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":null,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"a negative id, the largest 32-bit time", "SELECT -3 AS Id, " + listed + ", 2147483647 AS Time",
         R"({"pid":"-3","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":2147483647000.0,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"a time beyond 32 bits", "SELECT 1 AS Id, " + listed + ", 2147483648 AS Time",
         R"({"pid":"1","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":null,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"the smallest 32-bit time", "SELECT 1 AS Id, " + listed + ", -2147483648 AS Time",
         R"({"pid":"1","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":-2147483648000.0,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"texts where numbers belong", "SELECT '42' AS Id, " + listed + ", '5' AS Time",
         R"({"pid":"","user":"u","database":"d","state":"Query","query":"SELECT 1","duration_ms":null,"client_addr":"127.0.0.1:5","query_start":null,"query_id":null})"},
        {"binary and numeric values where texts belong",
         "SELECT 1 AS Id, CAST('u' AS BINARY) AS User, 5 AS db, 'Query' AS Command, 2.5 AS Time, NULL AS Info, "
         "X'41' AS Host",
         R"({"pid":"1","user":"","database":"","state":"Query","query":"","duration_ms":null,"client_addr":"","query_start":null,"query_id":null})"},
        {"names in another case", "SELECT 1 AS id, 'u' AS user, 'x' AS command, 5 AS time, 'h' AS host",
         R"({"pid":"","user":"","database":"","state":"","query":"","duration_ms":null,"client_addr":"","query_start":null,"query_id":null})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = rows_of(c.select);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(records::to_json_text(session_info_from_row(rows, 0)), c.json);
    }
}

TEST_F(MonitoringTest, ActivityListsASecondSessionAndCancelStopsItsSleep) {
    auto &idle = open_session("");
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        auto &sleeper = open_session(database_);
        start(sleeper, sleeper_statement);
        const auto driver = this->driver(kind.type);

        auto sessions = run(driver->get_server_activity());
        ASSERT_TRUE(sessions) << sessions.error().message;
        const auto *listed = session_of(*sessions, sleeper.id);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->user, server_.user);
        EXPECT_EQ(listed->database, database_);
        EXPECT_EQ(listed->state, "Query");
        EXPECT_EQ(listed->query, sleeper_statement);
        ASSERT_TRUE(listed->duration_ms.has_value());
        EXPECT_GE(*listed->duration_ms, 0.0);
        EXPECT_LE(*listed->duration_ms, 30'000.0);
        EXPECT_EQ(static_cast<long long>(*listed->duration_ms) % 1000, 0) << "whole seconds";
        EXPECT_TRUE(listed->client_addr.starts_with("127.0.0.1:")) << listed->client_addr;
        // Only MariaDB names the run, by the id its mariadb client shows and by the start of its command.
        const bool names_runs = kind.type == records::DbType::MariaDb;
        EXPECT_EQ(listed->query_start.has_value(), names_runs);
        EXPECT_EQ(listed->query_id.value_or("none") + "\n",
                  names_runs ? mariadb("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " + sleeper.id)
                             : "none\n");

        const auto *idler = session_of(*sessions, idle.id);
        ASSERT_NE(idler, nullptr);
        EXPECT_EQ(idler->database, "") << "no current database";
        EXPECT_EQ(idler->state, "Sleep");
        EXPECT_EQ(idler->query, "");
        // The driver's own session, listing, is listed too (other tests' drivers may list at the
        // same time, each on a database of its own); SHOW PROCESSLIST shows 100 characters.
        const auto listing =
            std::string(names_runs ? mariadb::server_activity_query : server_activity_query).substr(0, 100);
        EXPECT_EQ(std::count_if(sessions->begin(), sessions->end(),
                                [&](const auto &s) {
                                    return s.query == listing && s.state == "Query" && s.database == database_;
                                }),
                  1);

        auto cancelled = run(driver->cancel_query(cancel_request(sleeper.id, std::nullopt, listed->query_id)));
        ASSERT_TRUE(cancelled) << cancelled.error().message;
        EXPECT_EQ(outcome(sleeper), interrupted);
        EXPECT_EQ(sleeper.connection.query_value("SELECT 'still here'").value(), "still here")
            << "only the statement ends, not the session";
    }
}

TEST_F(MonitoringTest, ACancelReachesOnlyTheRunItNames) {
    // The mariadb client runs one statement again and again on one session, and stops at the first
    // run that is interrupted; each run that completes prints its 0.
    const std::string repeated = "SELECT SLEEP(0.9) AS ran_in_" + database_;
    std::string script;
    for (int run = 0; run < 12; ++run) script += repeated + ";\n";
    auto repeating = std::async(std::launch::async, [&] {
        return morvex::testing::run_program({"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                             std::to_string(server_.port), "-u", server_.user, "-N", "-B"},
                                            {{"MYSQL_PWD", server_.password}}, script);
    });
    // The session's current run as the server shows it: "id query_id", or "" between runs.
    const auto current_run = [&] {
        const auto run = value("SELECT CONCAT(ID, ' ', QUERY_ID) FROM information_schema.PROCESSLIST WHERE INFO = " +
                               mysql_string_literal(repeated, Backslashes::escape));
        return run == "NULL" || run.starts_with("error: ") ? std::string() : run;
    };
    const auto next_run_after = [&](const std::string &seen) {
        return morvex::testing::next_run_after(current_run, seen);
    };
    const auto driver = this->driver(records::DbType::MariaDb);
    const auto first = next_run_after("");
    ASSERT_FALSE(first.empty()) << "the client never ran its statement";
    const auto pid = first.substr(0, first.find(' '));
    const auto listed_run = [&]() -> std::optional<std::string> {
        auto sessions = run(driver->get_server_activity());
        if (!sessions) return std::nullopt;
        const auto *listed = session_of(*sessions, pid);
        return listed ? listed->query_id : std::nullopt;
    };
    // The run listed is the one the other client saw, or the next one if that ended in between.
    const auto chosen = listed_run();
    ASSERT_TRUE(chosen.has_value());
    const auto listed = pid + " " + *chosen;
    ASSERT_TRUE(listed == first || listed == current_run()) << listed << " beside " << first;

    // The session has moved on to its next run: the cancel naming the listed one stops nothing.
    const auto second = next_run_after(listed);
    ASSERT_NE(second, listed);
    EXPECT_EQ(second.substr(0, second.find(' ')), pid) << "one session runs them all";
    auto stale = run(driver->cancel_query(cancel_request(pid, std::nullopt, chosen)));
    EXPECT_EQ(stale ? "succeeded" : stale.error().message, changed_statement_message);
    const auto third = next_run_after(second);
    EXPECT_TRUE(!third.empty() && third != second) << "the run that was going on completed and another one began";

    // The run going on now is the one named: it is interrupted, and the client stops there.
    // (A listing read in the last moment of a run names a run that has ended: chosen again, as a user
    // would.)
    Result<void> now_running = make_error("not sent");
    for (int attempt = 0; attempt < 5 && !now_running; ++attempt) {
        now_running = run(driver->cancel_query(cancel_request(pid, std::nullopt, listed_run())));
        if (!now_running && now_running.error().message != changed_statement_message) break;
    }
    EXPECT_TRUE(now_running) << now_running.error().message;
    const auto ended = repeating.get();
    EXPECT_EQ(ended.exit_status, 1) << "stopped by the error of the interrupted run";
    EXPECT_NE(ended.output.find("ERROR 1317 (70100) at line "), std::string::npos) << ended.output;
    std::size_t completed = 0;
    for (std::size_t at = 0; (at = ended.output.find("0\n", at)) != std::string::npos; ++at)
        if (at == 0 || ended.output[at - 1] == '\n') ++completed;
    EXPECT_GE(completed, 2u) << ended.output;
    EXPECT_LT(completed, 12u) << ended.output;
}

TEST_F(MonitoringTest, AnIdleSessionsLastRunIsNotCancelled) {
    // A session keeps the id of its last run while it waits for the next one, in a transaction or
    // not; the kill of that id is accepted and stops nothing, so the cancel must not claim it did.
    const struct {
        const char *label;
        const char *before;  // none: autocommit
    } cases[] = {{"idle", nullptr}, {"idle in a transaction", "START TRANSACTION"}};
    const auto driver = this->driver(records::DbType::MariaDb);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto &session = open_session(database_);
        if (c.before) {
            ASSERT_TRUE(session.connection.execute(c.before));
        }
        ASSERT_TRUE(session.connection.execute("SELECT SLEEP(0.3)"));
        wait_idle(session);
        auto sessions = run(driver->get_server_activity());
        ASSERT_TRUE(sessions) << sessions.error().message;
        const auto *listed = session_of(*sessions, session.id);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->state, "Sleep");
        ASSERT_TRUE(listed->query_id.has_value());
        auto cancelled = run(driver->cancel_query(cancel_request(session.id, listed->query_start, listed->query_id)));
        EXPECT_EQ(cancelled ? "succeeded" : cancelled.error().message, changed_statement_message);
        EXPECT_EQ(session.connection.query_value("SELECT 'still here'").value(), "still here");
    }
}

TEST_F(MonitoringTest, ACallRunningManyStatementsIsCancelledAsOneRun) {
    // A stored procedure runs one short statement after another under one CALL: each has its own
    // run id, the CALL's start stays. `short_loop` lasts about half a second, `long_loop` about 3 s.
    for (const auto &[name, runs] : {std::pair{"long_loop", 300}, std::pair{"short_loop", 40}})
        prepare(fmt::format("CREATE PROCEDURE {}.{}() BEGIN DECLARE i INT DEFAULT 0; DECLARE x INT; WHILE i < {} DO "
                            "SELECT SLEEP(0.01) INTO x; SET i = i + 1; END WHILE; END",
                            database_, name, runs));
    const auto client = [&](const std::string &script) {
        return std::async(std::launch::async, [this, script] {
            return morvex::testing::run_program({"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                                 std::to_string(server_.port), "-u", server_.user, "-N", "-B",
                                                 database_},
                                                {{"MYSQL_PWD", server_.password}}, script);
        });
    };
    // The id of the session running a procedure on the test's database, once it runs.
    const auto calling_session = [&] {
        return morvex::testing::next_run_after(
            [&] {
                const auto id = value(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND DB = " +
                    mysql_string_literal(database_, Backslashes::escape) +
                    " AND INFO LIKE 'SELECT SLEEP(0.01) INTO x'");
                return id == "NULL" || id.starts_with("error: ") ? std::string() : id;
            },
            "");
    };
    const auto driver = this->driver(records::DbType::MariaDb);
    const auto listed = [&](const std::string &pid) -> std::optional<records::SessionInfo> {
        auto sessions = run(driver->get_server_activity());
        if (!sessions) return std::nullopt;
        const auto *session = session_of(*sessions, pid);
        return session ? std::optional(*session) : std::nullopt;
    };

    {
        SCOPED_TRACE("a CALL cancelled from the list a second in");
        auto calling = client("CALL long_loop();\n");
        const auto pid = calling_session();
        ASSERT_FALSE(pid.empty()) << "the procedure never ran";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto chosen = listed(pid);
        ASSERT_TRUE(chosen.has_value());
        ASSERT_TRUE(chosen->query_start.has_value());
        auto cancelled = run(driver->cancel_query(cancel_request(pid, chosen->query_start, chosen->query_id)));
        EXPECT_TRUE(cancelled) << cancelled.error().message;
        const auto ended = calling.get();
        EXPECT_EQ(ended.exit_status, 1);
        EXPECT_NE(ended.output.find("ERROR 1317 (70100) at line 1"), std::string::npos) << ended.output;
    }
    {
        SCOPED_TRACE("the same procedure called again after the chosen CALL ended");
        auto calling = client("CALL short_loop();\nCALL short_loop();\n");
        const auto pid = calling_session();
        ASSERT_FALSE(pid.empty()) << "the procedure never ran";
        const auto chosen = listed(pid);
        ASSERT_TRUE(chosen.has_value() && chosen->query_start.has_value());
        const auto second_call_began = [&] {
            const auto now = listed(pid);
            return now && now->state == "Query" && now->query_start &&
                   value("SELECT TIMESTAMPDIFF(MICROSECOND, " +
                         mysql_string_literal(*chosen->query_start, Backslashes::escape) + ", " +
                         mysql_string_literal(*now->query_start, Backslashes::escape) + ") > 100000") == "1";
        };
        // The second CALL starts at least the first one's length (0.4 s) after the chosen start.
        bool began = false;
        for (int i = 0; i < 400 && !(began = second_call_began()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(began);
        auto stale = run(driver->cancel_query(cancel_request(pid, chosen->query_start, chosen->query_id)));
        EXPECT_EQ(stale ? "succeeded" : stale.error().message, changed_statement_message);
        const auto ended = calling.get();
        EXPECT_EQ(ended.exit_status, 0) << ended.output;
    }
}

TEST_F(MonitoringTest, StatementsRunPreparedAreCancelledFromTheList) {
    // A driver that prepares its statements leaves the session in COMMAND "Execute". A procedure
    // looping over SETs takes a new run id for each of them, microseconds apart, so it is found by
    // its start and stopped by the server in the same statement that found it. Each runs about 20 s
    // unless stopped.
    prepare(fmt::format("CREATE PROCEDURE {}.set_loop(n INT) BEGIN DECLARE i INT DEFAULT 0; WHILE i < n DO SET i = i + "
                        "1; END WHILE; END",
                        database_));
    const struct {
        const char *label;
        const char *sql;
        const char *parameter;
    } cases[] = {
        {"a sleep", "SELECT SLEEP(?)", "20"},
        {"a procedure of SETs", "CALL set_loop(?)", "20000000"},
    };
    const auto driver = this->driver(records::DbType::MariaDb);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto &session = open_session(database_);
        session.running = std::async(std::launch::async, [&session, &c]() -> Result<void> {
            auto answer = session.connection.query(c.sql, {c.parameter});
            if (!answer) return std::move(answer).error();
            return runtime::ok();
        });
        const auto executing = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session.id +
                               " AND COMMAND = 'Execute'";
        for (int i = 0; i < 2000 && value(executing) != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(value(executing), "1") << "never ran";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto sessions = run(driver->get_server_activity());
        ASSERT_TRUE(sessions) << sessions.error().message;
        const auto *listed = session_of(*sessions, session.id);
        ASSERT_TRUE(listed && listed->query_start && listed->query_id);
        EXPECT_EQ(listed->state, "Execute");
        auto cancelled = run(driver->cancel_query(cancel_request(session.id, listed->query_start, listed->query_id)));
        EXPECT_TRUE(cancelled) << cancelled.error().message;
        EXPECT_EQ(outcome(session), interrupted);
    }
}

TEST_F(MonitoringTest, AnotherRunIsCancelledOnlyWhenItsCommandStartedAtTheListedStart) {
    // A listing that showed a short statement the session has ended since: the next one has the next
    // run id and began a moment after the listed start, as when a client sends statements back to
    // back. Only a start that is the listed one's (a CALL's statements keep it) lets another run go.
    auto &sleeper = open_session(database_);
    const std::string sleep = "SELECT SLEEP(10)";
    start(sleeper, sleep);
    const auto driver = this->driver(records::DbType::MariaDb);
    auto sessions = run(driver->get_server_activity());
    ASSERT_TRUE(sessions) << sessions.error().message;
    const auto *running = session_of(*sessions, sleeper.id);
    ASSERT_TRUE(running && running->query_start && running->query_id);
    EXPECT_EQ(*running->query_id + "\n",
              mariadb("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " + sleeper.id));
    const auto earlier_run = std::to_string(std::stoull(*running->query_id) - 1);
    const auto moved = [&](int microseconds) {
        return value(fmt::format("SELECT CAST(CAST({} AS DATETIME(6)) + INTERVAL {} MICROSECOND AS CHAR)",
                                 mysql_string_literal(*running->query_start, Backslashes::escape), microseconds));
    };

    for (const int gap_us : {-2600, 2600, -500, 500}) {
        SCOPED_TRACE(gap_us);
        auto stale = run(driver->cancel_query(cancel_request(sleeper.id, moved(gap_us), earlier_run)));
        EXPECT_EQ(stale ? "succeeded" : stale.error().message, changed_statement_message);
    }
    EXPECT_EQ(sleeper.running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "still sleeping";
    EXPECT_EQ(
        mariadb("SELECT CONCAT(QUERY_ID, ' ', INFO) FROM information_schema.PROCESSLIST WHERE ID = " + sleeper.id),
        *running->query_id + " " + sleep + "\n");

    auto same_start = run(driver->cancel_query(cancel_request(sleeper.id, running->query_start, earlier_run)));
    EXPECT_TRUE(same_start) << same_start.error().message;
    EXPECT_EQ(outcome(sleeper), interrupted);
}

TEST_F(MonitoringTest, TheServerDecidesWhatAKillMayStop) {
    auto &sleeper = open_session(database_);
    start(sleeper, sleeper_statement);
    // A login that sees every session but may end no other user's statement, by its run (MariaDB)
    // or by its session (MySQL).
    const auto login = make_login("watcher", "PROCESS");
    const auto run_id = value("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " + sleeper.id);
    auto by_run = run(driver_as(records::DbType::MariaDb, login).cancel_query(cancel_request(sleeper.id, {}, run_id)));
    EXPECT_EQ(by_run ? "succeeded" : by_run.error().message,
              "error returned from database: 1979 (HY000): You are not owner of query " + run_id);
    auto by_session = run(driver_as(records::DbType::MySql, login).cancel_query(cancel_request(sleeper.id)));
    EXPECT_EQ(by_session ? "succeeded" : by_session.error().message,
              "error returned from database: 1095 (HY000): You are not owner of thread " + sleeper.id);
    EXPECT_EQ(sleeper.running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "still sleeping";

    const auto own = driver(records::DbType::MySql);
    auto unknown = run(own->cancel_query(cancel_request("18446744073709551615")));
    EXPECT_EQ(unknown ? "succeeded" : unknown.error().message,
              "error returned from database: 1094 (HY000): Unknown thread id: 18446744073709551615");

    ASSERT_TRUE(run(own->cancel_query(cancel_request("+00" + sleeper.id))));
    EXPECT_EQ(outcome(sleeper), interrupted);
}

TEST_F(MonitoringTest, ABadPidIsRefusedWithoutReachingTheServer) {
    const auto login = make_login("cut", "");
    std::vector<DatabaseDriver *> drivers;
    for (const auto &kind : kinds) drivers.push_back(&driver_as(kind.type, login));
    cut_off(login);
    for (std::size_t at = 0; at < drivers.size(); ++at) {
        SCOPED_TRACE(kinds[at].label);
        for (const std::string pid : {"", " 42", "-1", "4.2", "abc", "+", "18446744073709551616"}) {
            auto refused = run(drivers[at]->cancel_query(cancel_request(pid, std::nullopt, "1")));
            EXPECT_EQ(refused ? "succeeded" : refused.error().message, "Invalid PID: must be numeric") << pid;
        }
        // A valid pid does go to the server, which this login no longer reaches (MariaDB's with the
        // run it names; the others name none).
        auto sent = run(drivers[at]->cancel_query(cancel_request("0", std::nullopt, "1")));
        EXPECT_EQ(sent ? "succeeded" : sent.error().message,
                  "error returned from database: 4151 (HY000): Access denied, this account is locked");
    }
    // MariaDB's run id is read whole too; without one no run is named, and nothing is sent.
    auto &maria = *drivers[0];
    for (const std::string id : {"", " 1", "-1", "1.0", "abc", "18446744073709551616"}) {
        auto refused = run(maria.cancel_query(cancel_request("0", std::nullopt, id)));
        EXPECT_EQ(refused ? "succeeded" : refused.error().message, mariadb::invalid_query_id_message) << id;
    }
    auto unnamed = run(maria.cancel_query(cancel_request("0")));
    EXPECT_EQ(unnamed ? "succeeded" : unnamed.error().message, changed_statement_message);
}

}  // namespace
}  // namespace morvex::db::mysql_common
