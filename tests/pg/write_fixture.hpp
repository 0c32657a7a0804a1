// WriteTest: for each test a database of its own on the test server (tables made by each suite),
// a pool on it for preparing and reading back, one PostgresDriver and one CockroachDbDriver whose
// writes name that database, and the statements a write sent as the trace shows them.
// Invariant: writes under test go through a driver or pg_common's write bodies; the pool and the
// admin connection only prepare and check, and the database is dropped however the test ends.
#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"

namespace morvex::db::pg_common::testing {

class WriteTest : public PgTest {
protected:
    // `tag` keeps the databases of suites that run side by side apart.
    void open(const char *tag, const std::vector<std::string> &setup) {
        admin_ = connect();
        ASSERT_NE(admin_, nullptr);
        database_ = fmt::format("morvex_{}_{}", tag, ::getpid());
        ASSERT_NO_FATAL_FAILURE(create_database(*admin_, database_));
        databases_.push_back(database_);
        pool_.emplace(pool_on(database_));
        for (const auto &sql : setup) prepare(sql);

        auto cockroach_config = config();
        cockroach_config.db_type = records::DbType::CockroachDb;
        auto postgres = run(postgres::PostgresDriver::connect(config()));
        ASSERT_TRUE(postgres.ok()) << postgres.message();
        postgres_ = std::move(postgres).value();
        auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
        ASSERT_TRUE(cockroach.ok()) << cockroach.message();
        cockroach_ = std::move(cockroach).value();
    }

    void TearDown() override {
        postgres_.reset();
        cockroach_.reset();
        pool_.reset();
        if (admin_) {
            for (const auto &name : databases_) drop_database(*admin_, name);
        }
    }

    // A one-connection pool on `database`.
    Pool pool_on(const std::string &database) {
        auto params = connect_params(config(), database, SslMode::Disable);
        auto connected = run(
            Pool::connect(PoolFamily{std::move(params).value()},
                          {1, std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(60)}));
        if (!connected) throw std::runtime_error(connected.message());
        return std::move(connected).value();
    }

    void prepare(const std::string &sql) {
        auto done = run(query_on(*pool_, sql));
        ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
    }

    // The first column of every row, as text ("NULL" for null), or the error.
    std::vector<std::string> column(const std::string &sql) {
        auto rows = run(query_on(*pool_, sql));
        if (!rows) return {"error: " + rows.message()};
        std::vector<std::string> values;
        for (int row = 0; row < rows->size(); ++row)
            values.emplace_back(PQgetisnull(&rows->reply(), row, 0) ? "NULL" : PQgetvalue(&rows->reply(), row, 0));
        return values;
    }
    std::string value(const std::string &sql) {
        const auto values = column(sql);
        return values.empty() ? "no rows" : values.front();
    }

    // The pid of a session of the test's database that waits for a lock, once one does; empty when
    // none does within 10 s.
    std::string session_waiting_for_a_lock() {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            auto pid = scalar(*admin_, fmt::format("SELECT pid FROM pg_stat_activity WHERE datname = '{}' AND "
                                                   "wait_event_type = 'Lock'",
                                                   database_));
            if (pid != "no rows") return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }
    // Whether the server session `pid` has ended, waiting up to 4 s for it.
    bool session_ended(const std::string &pid) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (scalar(*admin_, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "0") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The drivers under test, each with a label.
    std::vector<std::pair<const char *, DatabaseDriver *>> drivers() const {
        return {{"PostgreSQL", postgres_.get()}, {"CockroachDB", cockroach_.get()}};
    }

    static std::vector<std::string> texts_of(const std::vector<TracedStatement> &statements) {
        std::vector<std::string> texts;
        for (const auto &statement : statements) texts.push_back(statement.sql);
        return texts;
    }

    // Every statement went over the extended protocol, one statement per message, without parameters.
    static void expect_extended_without_parameters(const std::vector<TracedStatement> &statements) {
        for (const auto &statement : statements) {
            EXPECT_EQ(statement.protocol, TracedProtocol::Extended) << statement.sql;
            EXPECT_TRUE(statement.parameters.empty()) << statement.sql;
        }
    }

    static std::string outcome(const Result<void> &result) { return result ? "ok" : result.message(); }

    std::unique_ptr<Connection> admin_;
    std::string database_;
    std::vector<std::string> databases_;  // dropped at the end
    std::optional<Pool> pool_;            // on database_
    SharedDriver postgres_;
    SharedDriver cockroach_;
};

}  // namespace morvex::db::pg_common::testing
