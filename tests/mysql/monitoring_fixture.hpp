// MonitoringTest: the monitoring views and catalog listings against the real MariaDB: sessions of the
// test's own that run statements beside the drivers, logins of the test's own (cut off at will, to
// show what an operation does without reaching the server), and the rows of literal SELECTs for
// the mappings.
// Invariant: every statement a test starts has ended, and every login it made is dropped, before
// the test's database goes.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/mysql_common/rows.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common::testing {

class MonitoringTest : public MysqlServerTest {
protected:
    void TearDown() override {
        // A statement still blocked ends with its session; the threads are joined before the
        // sessions close.
        if (admin_) {
            for (auto &session : sessions_) (void)admin_->execute("KILL CONNECTION " + session->id);
        }
        for (auto &session : sessions_)
            if (session->running.valid()) session->running.wait();
        sessions_.clear();
        drivers_.clear();
        if (admin_) {
            for (const auto &login : logins_) (void)admin_->execute("DROP USER IF EXISTS " + login_account(login));
        }
        MysqlServerTest::TearDown();
    }

    struct OwnSession {
        Connection connection;
        std::string id;  // the server's connection id
        std::future<Result<void>> running;
    };

    // A session of its own, on `database` (none when empty).
    OwnSession &open_session(const std::string &database) {
        auto opened = open_connection(database);
        if (!opened) throw std::runtime_error(opened.error().message);
        auto id = opened->query_value("SELECT CONNECTION_ID()");
        if (!id || !*id) throw std::runtime_error("no connection id");
        sessions_.push_back(std::make_unique<OwnSession>(OwnSession{std::move(opened).value(), **id, {}}));
        return *sessions_.back();
    }

    // Starts `sql` on `session` and waits until the server shows it running there.
    void start(OwnSession &session, const std::string &sql) {
        session.running = std::async(std::launch::async, [&session, sql] { return session.connection.execute(sql); });
        const auto shown = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session.id +
                           " AND INFO = " + mysql_string_literal(sql, Backslashes::escape);
        for (int i = 0; i < 2000 && value(shown) != "1"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(value(shown), "1") << sql << " never started";
    }

    // Waits until the server lists `session` as idle: the client has a statement's answer a moment
    // before the server ends the command, so right after it the session can still read "Query".
    void wait_idle(const OwnSession &session) {
        const auto shown = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session.id +
                           " AND COMMAND = 'Sleep'";
        for (int i = 0; i < 2000 && value(shown) != "1"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(value(shown), "1") << "session " << session.id << " never went idle";
    }

    // How the statement started on `session` ended. Each one a test starts is either stopped or
    // ends by itself (a sleep, a lock released), so the wait needs no bound, and one that was not
    // stopped reads "finished".
    static std::string outcome(OwnSession &session) {
        auto done = session.running.get();
        return done ? "finished" : done.error().message;
    }

    // A login of the test's own with `grants` ("GRANT <grants> ON *.*"; none when empty).
    std::string make_login(const std::string &suffix, const std::string &grants) {
        auto login = fmt::format("m{}_{}", ::getpid(), suffix);
        logins_.push_back(login);
        prepare("DROP USER IF EXISTS " + login_account(login));
        prepare("CREATE USER " + login_account(login) + " IDENTIFIED BY " +
                mysql_string_literal(login_password, Backslashes::escape));
        if (!grants.empty()) prepare("GRANT " + grants + " ON *.* TO " + login_account(login));
        return login;
    }

    // A driver of `kind` without a database that logs in as `login`.
    records::ConnectionConfig login_config(records::DbType kind, const std::string &login) const {
        auto settings = config(kind, "");
        settings.user = login;
        settings.password = login_password;
        return settings;
    }
    DatabaseDriver &driver_as(records::DbType kind, const std::string &login) {
        auto connected = run(default_driver_factory()(login_config(kind, login)));
        if (!connected) throw std::runtime_error(connected.error().message);
        drivers_.push_back(std::move(connected).value());
        return *drivers_.back();
    }

    // From now on `login` reaches the server no more: the account is locked and its sessions (the
    // drivers' pooled ones among them) are ended, so any statement a driver tries fails.
    void cut_off(const std::string &login) {
        prepare("ALTER USER " + login_account(login) + " ACCOUNT LOCK");
        auto ids = admin_->query("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = ?", {login});
        ASSERT_TRUE(ids) << ids.error().message;
        for (std::size_t row = 0; row < ids->size(); ++row) prepare("KILL CONNECTION " + ids->raw(row, 0)->value());
    }

    // The rows MariaDB answers to `sql`, with the protocol types it really sends.
    Rows rows_of(const std::string &sql) {
        auto rows = admin_->query(sql);
        if (!rows) throw std::runtime_error(sql + ": " + rows.error().message);
        return std::move(rows).value();
    }

    static constexpr const char *login_password = "monitor-secret";

    std::vector<std::unique_ptr<OwnSession>> sessions_;
    std::vector<SharedDriver> drivers_;
    std::vector<std::string> logins_;

private:
    static std::string login_account(const std::string &login) {
        return mysql_string_literal(login, Backslashes::escape) + "@'%'";
    }
};

}  // namespace morvex::db::mysql_common::testing
