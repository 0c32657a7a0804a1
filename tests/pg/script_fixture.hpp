// ScriptTest: for each test a database of its own on the test server, a PostgresDriver whose
// scripts run there, and ways to see what a run left behind: the answer as the interface receives
// it, values read over the test's own connection, the backend a run used, and how often the server
// completed a statement (pg_stat_statements).
// Invariant: scripts under test go through the driver only; the test's own connection prepares and
// checks, and the database is dropped (its sessions ended) however the test ends.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common::testing {

class ScriptTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        admin_ = connect();
        ASSERT_NE(admin_, nullptr);
        // Each test runs in a process of its own, side by side with others on one server.
        database_ = fmt::format("morvex_scripts_{}", ::getpid());
        ASSERT_NO_FATAL_FAILURE(create_database(*admin_, database_));
        auto params = connect_params(config(), database_, SslMode::Disable);
        auto own = run(Connection::connect(std::move(params).value()));
        ASSERT_TRUE(own.ok()) << own.message();
        own_ = std::move(own).value();
        prepare("CREATE EXTENSION pg_stat_statements");
        auto driver = run(postgres::PostgresDriver::connect(config()));
        ASSERT_TRUE(driver.ok()) << driver.message();
        driver_ = std::move(driver).value();
    }

    void TearDown() override {
        driver_.reset();
        own_.reset();
        if (admin_) drop_database(*admin_, database_);
    }

    Result<records::QueryResult> execute(const std::string &sql) { return run(driver_->execute_query(database_, sql)); }

    // The answer's JSON text, its timing zeroed; or "error: " and the message.
    static std::string answer_text(Result<records::QueryResult> result) {
        if (!result) return "error: " + result.message();
        result->execution_time_ms = 0;
        return records::to_json_text(*result);
    }
    std::string answer(const std::string &sql) { return answer_text(execute(sql)); }

    // Runs set-up SQL on the test's own connection.
    void prepare(const std::string &sql) {
        auto done = run(own_->execute_discarding(sql));
        ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
    }
    std::string value(const std::string &sql) { return scalar(*own_, sql); }
    // Runs a set-up script of several statements on the test's own connection.
    void prepare_script(const char *sql) {
        auto done = run(own_->simple_query(sql, [](const PGresult &) { return Result<void>(); }));
        ASSERT_TRUE(done.ok()) << done.message();
    }

    // The backend that serves the driver's next run in the test's database.
    std::string next_backend() {
        auto result = execute("SELECT pg_backend_pid()::text AS pid");
        if (!result || result->rows.empty()) return "none";
        return std::string(result->rows[0][0].text());
    }

    // How many times the server completed `statement` (as pg_stat_statements records its text) in
    // the test's database.
    int completions(const std::string &statement) {
        auto rows = run(own_->query("SELECT coalesce(sum(calls), 0)::int4 AS n FROM pg_stat_statements s "
                                    "JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = $1 AND s.query = $2",
                                    {database_, statement}));
        if (!rows) {
            ADD_FAILURE() << rows.message();
            return -1;
        }
        return rows->get<std::int32_t>(0, "n").value();
    }

    // Waits until a session of the test's database runs `statement`; its backend id, or "" when it
    // never started.
    std::string await_running(const std::string &statement) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            auto rows = run(own_->query("SELECT pid::text FROM pg_stat_activity WHERE datname = $1 AND query = $2 "
                                        "AND state = 'active'",
                                        {database_, statement}));
            if (rows && !rows->empty()) return rows->get<std::string>(0, "pid").value();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "never started: " << statement;
        return "";
    }

    // Whether the server still has the backend, waiting a while for one that is on its way out.
    bool backend_gone(const std::string &pid) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "0") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<Connection> admin_;
    std::unique_ptr<Connection> own_;
    std::string database_;
    SharedDriver driver_;
};

}  // namespace morvex::db::pg_common::testing
