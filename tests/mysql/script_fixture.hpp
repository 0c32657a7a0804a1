// MySqlScriptTest: the MariaDB test database of the test's own plus a login of its own, a MariaDB
// driver that runs the scripts under test as that login, and ways to see what a run left behind:
// the answer as the interface receives it, values read over the administrative connection, and
// every statement the login's sessions sent (the server's general log, read by login).
// Invariant: scripts under test go through the login's sessions only; the administrative
// connection prepares and checks, and the login is dropped however the test ends.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common::testing {

// One statement as the server received it, and the server's id of the session that sent it.
struct Sent {
    std::uint64_t session = 0;
    std::string statement;
    bool operator==(const Sent &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Sent &sent) {
    return out << sent.session << ": " << sent.statement;
}

// A session id as the server's tables give it: signed in some, unsigned in others.
inline std::uint64_t session_id_at(const Rows &rows, std::size_t row, std::size_t column) {
    if (const auto id = rows.unsigned_integer(row, column)) return *id;
    return static_cast<std::uint64_t>(rows.integer(row, column).value_or(0));
}

class MySqlScriptTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        login_ = fmt::format("morvex_run_{}", ::getpid());
        password_ = fmt::format("pw-{}-{}", ::getpid(), std::chrono::steady_clock::now().time_since_epoch().count());
        drop_login();
        prepare(fmt::format("CREATE USER '{}'@'%' IDENTIFIED BY '{}'", login_, password_));
        prepare(fmt::format("GRANT ALL ON *.* TO '{}'@'%'", login_));
        // Global and left on: suites running beside this one may read it at the same time.
        prepare("SET GLOBAL log_output = 'TABLE'");
        prepare("SET GLOBAL general_log = 1");
        driver_ = login_driver(database_);
    }

    void TearDown() override {
        driver_.reset();
        if (admin_) {
            kill_login_sessions();
            drop_login();
        }
        MysqlServerTest::TearDown();
    }

    // A MariaDB driver that logs in as the test's login, with `default_database` ("" for none).
    SharedDriver login_driver(const std::string &default_database) {
        auto config = this->config(records::DbType::MariaDb, default_database);
        config.user = login_;
        config.password = password_;
        auto connected = run(default_driver_factory()(config));
        if (!connected) throw std::runtime_error(connected.error().message);
        return std::move(connected).value();
    }

    Result<records::QueryResult> execute(const std::string &sql) { return run(driver_->execute_query(database_, sql)); }
    Result<records::QueryResult> execute_cancellable(const std::string &sql, runtime::CancellationToken token = {}) {
        return run(driver_->execute_query_cancellable(database_, sql, std::move(token)));
    }

    // The answer's JSON text, its timing zeroed; or "error: " and the message.
    static std::string answer_text(Result<records::QueryResult> result) {
        if (!result) return "error: " + result.error().message;
        result->execution_time_ms = 0;
        return records::to_json_text(*result);
    }
    std::string answer(const std::string &sql) { return answer_text(execute(sql)); }

    // Every statement the login's sessions sent as `command` (a plain query, or "Prepare"), in the
    // order the server received them.
    std::vector<Sent> sent(const std::string &command = "Query") {
        auto rows = admin_->query("SELECT thread_id, CAST(argument AS CHAR) FROM mysql.general_log "
                                  "WHERE command_type = ? AND SUBSTRING_INDEX(user_host, '[', 1) = ?",
                                  {command, login_});
        std::vector<Sent> statements;
        if (!rows) {
            ADD_FAILURE() << rows.error().message;
            return statements;
        }
        for (std::size_t row = 0; row < rows->size(); ++row)
            statements.push_back({session_id_at(*rows, row, 0), rows->text(row, 1).value_or("?")});
        return statements;
    }
    // What the login sent while `work` ran.
    template <class Work>
    std::vector<Sent> sent_during(Work &&work) {
        const std::size_t before = sent().size();
        work();
        auto after = sent();
        return {after.begin() + static_cast<std::ptrdiff_t>(before), after.end()};
    }

    // Waits until a session of the login runs `statement`; its id, or 0 when it never started.
    std::uint64_t await_running(const std::string &statement, std::size_t sessions = 1) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            auto rows = admin_->query(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = ? AND INFO = ? ORDER BY ID",
                {login_, statement});
            if (rows && rows->size() >= sessions) return session_id_at(*rows, rows->size() - 1, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "never started: " << statement;
        return 0;
    }

    // Whether the server's session `id` has ended, waiting a while for one on its way out.
    bool session_gone(std::uint64_t id) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (value(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {}", id)) == "0")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The server's id of the session that serves the driver's next run.
    std::uint64_t next_session() {
        auto result = execute("SELECT CONNECTION_ID() AS id");
        if (!result || result->rows.empty()) return 0;
        return static_cast<std::uint64_t>(records::json_of(result->rows[0][0]).get<std::int64_t>());
    }

    void kill_login_sessions() {
        // A routine runs under its definer's name: the sessions in the test's database count too.
        auto rows = admin_->query(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE (USER = ? OR DB = ?) AND ID <> CONNECTION_ID()",
            {login_, database_});
        if (!rows) return;
        for (std::size_t row = 0; row < rows->size(); ++row)
            (void)admin_->execute(fmt::format("KILL {}", session_id_at(*rows, row, 0)));
    }

    std::string login_;
    std::string password_;
    SharedDriver driver_;

private:
    void drop_login() { (void)admin_->execute(fmt::format("DROP USER IF EXISTS '{}'@'%'", login_)); }
};

}  // namespace morvex::db::mysql_common::testing
