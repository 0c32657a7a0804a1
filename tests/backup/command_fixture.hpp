// The backup, restore and copy commands as the page calls them: the real dispatcher over a real
// PoolManager (SQLite connections get the real driver; the server kinds a fake one, since these
// commands never use a server connection's driver: the tools open connections of their own), a
// scratch directory, fake tools first on PATH, and every "dump-restore-log" event recorded.
// Invariant: the runtime is created after the scratch directory, PATH and TMPDIR and destroyed
// before them; each of those is restored or removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "db/driver_factory.hpp"
#include "db/pg_common/identifiers.hpp"
#include "dispatch/answer_recorder.hpp"
#include "dispatch/dispatcher.hpp"
#include "pg/pg_test_support.hpp"
#include "platform/test_files.hpp"
#include "records/json_text.hpp"
#include "records/result_rows.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_driver.hpp"

namespace morvex::backup::testing {

namespace fs = std::filesystem;
using db::pg_common::testing::VariableOverride;
using morvex::testing::names_in;
using morvex::testing::read_bytes;
using morvex::testing::TempDir;
using morvex::testing::write_bytes;

// One run of a fake tool: its arguments, its whole environment and what it read on standard input.
struct ToolCall {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string input;
};

inline std::vector<std::string> split_at_nul(const std::string &text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

class BackupCommandTest : public ::testing::Test {
protected:
    BackupCommandTest() {
        fs::create_directories(scratch_ / "bin");
        fs::create_directories(scratch_ / "calls");
        fs::create_directories(scratch_ / "tmp");
        path_.emplace("PATH", (scratch_ / "bin").string() + ":" + std::getenv("PATH"));
        tmpdir_.emplace("TMPDIR", (scratch_ / "tmp").string());
        db::DriverFactory factory = [this, real = db::default_driver_factory(),
                                     fake = connector_.factory()](const records::ConnectionConfig &config) {
            if (config.db_type != records::DbType::Sqlite) return fake(config);
            return refuse_sqlite_connects_ ? refused(config) : real(config);
        };
        state_ = app::create_app_state([this](const std::string &name, const std::string &payload) {
            if (watch_events_) watch_events_(name, payload);
            std::lock_guard lock(events_mutex_);
            events_.push_back({name, payload});
        });
        state_->pool = std::make_shared<db::PoolManager>(std::move(factory));
        dispatcher_.emplace(state_, app::all_commands(), runtime_.executor());
    }

    // A connect that fails as the SQLite driver's own would, for the one outcome a real file
    // cannot be made to give here: a database that opened once and cannot be opened again.
    static db::Task<db::SharedDriver> refused(records::ConnectionConfig config) {
        co_return make_error("Failed to open SQLite database at " + config.database + ": refused by the test");
    }

    void open_connection(const records::ConnectionConfig &config) {
        auto opened = runtime::block_on(runtime_, state_->pool->connect(config));
        ASSERT_TRUE(opened.ok()) << opened.message();
    }

    bool is_open(const std::string &id) { return runtime::block_on(runtime_, state_->pool->get_config(id)).ok(); }

    // Starts the command and gives the recorder its one answer will reach.
    std::shared_ptr<dispatch::testing::AnswerRecorder> start(std::string_view name, const nlohmann::json &payload) {
        auto parsed = records::parse_json_text(payload.dump());
        EXPECT_TRUE(parsed.ok());
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        dispatch::CommandCall command{std::string(name), records::CommandPayload{std::move(*parsed)},
                                      recorder->responder()};
        EXPECT_TRUE(dispatcher_->invoke_handler(std::move(command))) << name;
        return recorder;
    }

    static dispatch::Answer answer_of(dispatch::testing::AnswerRecorder &recorder) {
        if (!recorder.wait_for(1)) return make_error("no answer within the hang limit");
        return recorder.answers().front();
    }

    dispatch::Answer call(std::string_view name, const nlohmann::json &payload) {
        return answer_of(*start(name, payload));
    }

    // The answer's text, tagged so that a success is never mistaken for an error. A success is
    // one JSON string, shown decoded.
    static std::string text(const dispatch::Answer &answer) {
        if (!answer.ok()) return "error: " + answer.message();
        const auto value = nlohmann::json::parse(answer.value(), nullptr, false);
        return value.is_string() ? "ok: " + value.get<std::string>() : "ok (not a string): " + answer.value();
    }

    // The payloads of the "dump-restore-log" events, decoded; other events are counted as a failure.
    std::vector<std::string> log_lines() {
        std::lock_guard lock(events_mutex_);
        std::vector<std::string> lines;
        for (const auto &[name, payload] : events_) {
            EXPECT_EQ(name, "dump-restore-log");
            const auto value = nlohmann::json::parse(payload, nullptr, false);
            EXPECT_TRUE(value.is_string()) << payload;
            if (value.is_string()) lines.push_back(value.get<std::string>());
        }
        return lines;
    }

    // Puts an executable `name` first on PATH. It records its call (arguments, environment, and
    // standard input once the behaviour runs `cat >"$input"`), then runs `behaviour` (sh).
    void fake_tool(const std::string &name, const std::string &behaviour) {
        const auto calls = (scratch_ / "calls" / name).string();
        const auto script = scratch_ / "bin" / name;
        write_bytes(script, "#!/bin/sh\nn=1\nwhile [ -e '" + calls +
                                ".'$n'.args' ]; do n=$((n+1)); done\n"
                                "printf '%s\\0' \"$@\" >'" +
                                calls +
                                ".'$n'.args'\n"
                                "env -0 >'" +
                                calls +
                                ".'$n'.env'\n"
                                "input='" +
                                calls + ".'$n'.stdin'\n" + behaviour + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    std::vector<ToolCall> calls_of(const std::string &name) const {
        std::vector<ToolCall> calls;
        for (int n = 1;; ++n) {
            const auto stem = scratch_ / "calls" / (name + "." + std::to_string(n));
            if (!fs::exists(stem.string() + ".args")) break;
            ToolCall call{split_at_nul(read_bytes(stem.string() + ".args")), {}, read_bytes(stem.string() + ".stdin")};
            for (const auto &entry : split_at_nul(read_bytes(stem.string() + ".env"))) {
                const auto equals = entry.find('=');
                if (equals != std::string::npos) call.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
            }
            calls.push_back(std::move(call));
        }
        return calls;
    }

    // Drops the PostgreSQL database `name` on `server` (even while connected to) and creates it empty.
    void recreate_pg_database(const records::ConnectionConfig &server, const std::string &name) {
        const auto quoted = db::pg_common::quote_pg_ident(name);
        ASSERT_EQ(query(server, "postgres", "DROP DATABASE IF EXISTS " + quoted + " WITH (FORCE)"), "[]");
        ASSERT_EQ(query(server, "postgres", "CREATE DATABASE " + quoted), "[]");
    }

    // Runs `sql` in `database` through a driver of the configuration's kind of its own; the rows as
    // JSON, or the error tagged.
    std::string query(const records::ConnectionConfig &config, const std::string &database, const std::string &sql) {
        auto opened = runtime::block_on(runtime_, db::default_driver_factory()(config));
        if (!opened) return "error: " + opened.message();
        auto result = runtime::block_on(runtime_, (*opened)->execute_query(database, sql));
        if (!result) return "error: " + result.message();
        return nlohmann::json(records::json_of(result->rows)).dump();
    }

    // A database name of this test process's own, so suites run side by side never share one.
    static std::string own_name(const std::string &stem) { return stem + "_" + std::to_string(::getpid()); }

    // Leaves only the scratch "bin" on PATH, so a tool that is not faked there is not found.
    void hide_installed_tools() { path_.emplace("PATH", (scratch_ / "bin").string()); }

    // The entries of the scratch TMPDIR (where a copy's work directory goes).
    std::set<std::string> temporary_entries() const { return names_in(scratch_ / "tmp"); }

    TempDir scratch_dir_;
    const fs::path scratch_ = scratch_dir_.path();
    std::optional<VariableOverride> path_;
    std::optional<VariableOverride> tmpdir_;
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 4}};
    db::testing::FakeConnector connector_;
    std::shared_ptr<dispatch::AppState> state_;
    std::optional<dispatch::Dispatcher> dispatcher_;
    std::atomic<bool> refuse_sqlite_connects_ = false;
    // Sees each event as it is sent, on the sending thread, before it is recorded: for a look at
    // the world at the moment of one log line. Set before the command starts.
    std::function<void(const std::string &name, const std::string &payload)> watch_events_;
    std::mutex events_mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// A connection of a server kind, as the commands read it (the fake driver never connects).
inline records::ConnectionConfig server_config(std::string id, records::DbType kind, std::string password = "") {
    records::ConnectionConfig config;
    config.id = std::move(id);
    config.db_type = kind;
    config.host = "db.example";
    config.port = 5433;
    config.user = "owner";
    config.password = std::move(password);
    return config;
}

// The PostgreSQL test server's superuser, as a connection to it.
inline records::ConnectionConfig pg_config(std::string id) {
    const auto server = *morvex::testing::pg_server();
    records::ConnectionConfig config;
    config.id = std::move(id);
    config.db_type = records::DbType::Postgres;
    config.host = server.host;
    config.port = server.port;
    config.user = server.user;
    config.password = server.password;
    config.database = server.database;
    return config;
}

// The second PostgreSQL test server (no TLS), when the environment names it.
inline std::optional<records::ConnectionConfig> second_pg_config(std::string id) {
    using morvex::testing::environment_text;
    const auto host = environment_text("MORVEX_PG2_HOST");
    const auto port = environment_text("MORVEX_PG2_PORT");
    const auto user = environment_text("MORVEX_PG2_USER");
    const auto password = environment_text("MORVEX_PG2_PASSWORD");
    if (!host || !port || !user || !password) return std::nullopt;
    records::ConnectionConfig config;
    config.id = std::move(id);
    config.db_type = records::DbType::Postgres;
    config.host = *host;
    config.port = static_cast<std::uint16_t>(std::stoul(*port));
    config.user = *user;
    config.password = *password;
    config.database = "postgres";
    return config;
}

#define MORVEX_REQUIRE_SECOND_PG_SERVER()                                                                   \
    do {                                                                                                    \
        if (!::morvex::backup::testing::second_pg_config("probe")) {                                        \
            constexpr const char *missing = "no second PostgreSQL test server: start the test servers "     \
                                            "with scripts/test-servers.sh start and source their env file"; \
            if (::morvex::testing::test_servers_required()) FAIL() << missing;                              \
            GTEST_SKIP() << missing;                                                                        \
        }                                                                                                   \
    } while (false)

// The MariaDB test server without TLS, or with it, as a connection to it.
inline records::ConnectionConfig mariadb_config(std::string id, bool tls = false) {
    const auto server = *morvex::testing::mariadb_server();
    records::ConnectionConfig config;
    config.id = std::move(id);
    config.db_type = records::DbType::MariaDb;
    config.host = server.host;
    config.port = tls ? server.tls_port : server.port;
    config.user = server.user;
    config.password = server.password;
    config.ssl = tls;
    return config;
}

}  // namespace morvex::backup::testing
