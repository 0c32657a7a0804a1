// MonitoringTest: the monitoring views against the real server: sessions of the test's own that run
// statements beside the driver, drivers whose main pool is on the test's database or that log in
// as a role without superuser rights, and both kinds of driver to run the same case through.
// Invariant: every session and role a test makes goes before the database is dropped.
#pragma once

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pg/ddl_fixture.hpp"

namespace morvex::db::pg_common::testing {

class MonitoringTest : public DdlTest {
protected:
    void TearDown() override {
        extra_drivers_.clear();
        sessions_.clear();
        if (admin_) {
            for (const auto &name : extra_databases_) drop_database(*admin_, name);
            for (const auto &role : roles_)
                (void)run(admin_->execute_discarding("DROP ROLE IF EXISTS " + quoted_identifier(role)));
        }
        DdlTest::TearDown();
    }

    // A session of its own in the test's database, as `user` when one is given.
    Connection &open_session(const std::string &user = "", const std::string &password = "") {
        auto settings = config();
        if (!user.empty()) {
            settings.user = user;
            settings.password = password;
        }
        auto params = connect_params(settings, database_, SslMode::Disable);
        auto opened = run(Connection::connect(std::move(params).value()));
        if (!opened) throw std::runtime_error(opened.message());
        sessions_.push_back(std::move(opened).value());
        return *sessions_.back();
    }

    // Another database of the test's own, named after the test's.
    std::string extra_database(const std::string &suffix) {
        auto name = database_ + "_" + suffix;
        create_database(*admin_, name);
        extra_databases_.push_back(name);
        return name;
    }

    // A new login role of the test's own, without superuser rights.
    std::string plain_role(const std::string &suffix, const std::string &password) {
        auto role = fmt::format("morvex_monitor_{}_{}", ::getpid(), suffix);
        roles_.push_back(role);
        prepare("DROP ROLE IF EXISTS " + quoted_identifier(role));
        prepare("CREATE ROLE " + quoted_identifier(role) + " LOGIN PASSWORD '" + password + "'");
        return role;
    }

    // Starts `sql` on `session` and waits until the server runs it.
    std::future<Result<void>> start(Connection &session, const std::string &sql) {
        auto running = std::async(std::launch::async,
                                  [this, &session, sql] { return run(session.execute_discarding(sql)); });
        EXPECT_EQ(await_running(sql), std::to_string(session.backend_pid()));
        return running;
    }

    // How the statement ended. Each one a test starts is either stopped or ends by itself (a sleep,
    // a lock released), so the wait needs no bound, and one that was not stopped reads "finished".
    static std::string outcome(std::future<Result<void>> &running) {
        auto done = running.get();
        return done ? "finished" : done.message();
    }

    // A driver of `kind` whose main pool is on `database`, logged in as `user` (the test server's
    // own when empty).
    DatabaseDriver &driver_on(records::DbType kind, const std::string &database, const std::string &user = "",
                              const std::string &password = "") {
        auto settings = config();
        settings.db_type = kind;
        settings.database = database;
        if (!user.empty()) {
            settings.user = user;
            settings.password = password;
        }
        auto driver = kind == records::DbType::Postgres ? run(postgres::PostgresDriver::connect(settings))
                                                        : run(cockroachdb::CockroachDbDriver::connect(settings));
        if (!driver) throw std::runtime_error(driver.message());
        extra_drivers_.push_back(std::move(driver).value());
        return *extra_drivers_.back();
    }

    // A PostgreSQL driver on the test's database that logs in as a new role without superuser rights,
    // a member of the role `member_of` when one is given.
    DatabaseDriver &driver_as_plain_role(const std::string &member_of = "") {
        const auto role = plain_role("plain", "plain-secret");
        if (!member_of.empty()) prepare("GRANT " + quoted_identifier(member_of) + " TO " + quoted_identifier(role));
        return driver_on(records::DbType::Postgres, database_, role, "plain-secret");
    }

    // The rows the server answers to `sql` on the test's own connection, for the mappings.
    Rows rows_of(const std::string &sql) {
        auto rows = run(own_->query(sql));
        if (!rows) throw std::runtime_error(rows.message());
        return std::move(rows).value();
    }

    struct Kind {
        const char *label;
        records::DbType type;
    };
    static constexpr Kind kinds[] = {{"PostgreSQL", records::DbType::Postgres},
                                     {"CockroachDB", records::DbType::CockroachDb}};
    DatabaseDriver &kind_driver(const Kind &kind) {
        return kind.type == records::DbType::Postgres ? *driver_ : *cockroach_;
    }

    std::vector<std::unique_ptr<Connection>> sessions_;
    std::vector<SharedDriver> extra_drivers_;
    std::vector<std::string> extra_databases_;
    std::vector<std::string> roles_;
};

}  // namespace morvex::db::pg_common::testing
