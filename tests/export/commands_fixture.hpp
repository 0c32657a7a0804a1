// The export commands on real databases: the real dispatcher and command table over the real pool
// manager, connected as "src" to a fresh SQLite file, to a schema of the test's own on the
// PostgreSQL test server or to a database of its own on the MariaDB one (dropped afterwards), with
// the data a test creates through execute_query.
// Invariant: the runtime outlives the dispatcher and every connection (declared first).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "dispatch/answer_recorder.hpp"
#include "dispatch/dispatcher.hpp"
#include "export/export_test_support.hpp"
#include "platform/program_run.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"

namespace morvex::exporting::testing {

using Json = nlohmann::json;

enum class Backend { Sqlite, Postgres, MariaDb };

inline std::string backend_name(const ::testing::TestParamInfo<Backend> &info) {
    switch (info.param) {
    case Backend::Sqlite: return "Sqlite";
    case Backend::Postgres: return "Postgres";
    case Backend::MariaDb: return "MariaDb";
    }
    return "unknown";
}

// `script` read by the mariadb client into `database` of the MariaDB test server, in the session
// mode `mode` added to the server's own ("" for none); what the client printed.
inline morvex::testing::ProgramRun mariadb_client(const std::string &database, const std::string &mode,
                                                  const std::string &script,
                                                  const std::vector<std::string> &options = {
                                                      "--default-character-set=utf8mb4"}) {
    const auto server = *morvex::testing::mariadb_server();
    std::vector<std::string> argv = {"mariadb", "-N",       "-B", "-h", server.host, "-P", std::to_string(server.port),
                                     "-u",      server.user};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!database.empty()) argv.push_back(database);
    const std::string set_mode = mode.empty() ? "" : "SET SESSION sql_mode = CONCAT(@@sql_mode, '," + mode + "');\n";
    return morvex::testing::run_program(argv, {{"MYSQL_PWD", server.password}}, set_mode + script);
}

// The real command table over a real pool manager with no connection open yet.
class CommandSurface {
public:
    // The answer's text, tagged so that a success is never mistaken for an error.
    std::string call(const std::string &name, const Json &arguments) {
        return call_with(name, records::CommandPayload{arguments});
    }
    // The same, for a payload of raw bytes as the workbook commands take it.
    std::string call_with(const std::string &name, records::CommandPayload payload) {
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        dispatch::CommandCall command{name, std::move(payload), recorder->responder()};
        if (!dispatcher_->invoke_handler(std::move(command))) return "not found";
        if (!recorder->wait_for(1)) return "no answer";
        const auto answer = recorder->answers().front();
        return answer ? "ok: " + answer.value() : "error: " + answer.message();
    }

    // The answer of a text export, decoded from its JSON string.
    static std::string text_answer(const std::string &answer) {
        if (!answer.starts_with("ok: ")) return answer;
        return Json::parse(answer.substr(4)).get<std::string>();
    }

protected:
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 4}};
    std::shared_ptr<dispatch::AppState> state_ = app::create_app_state([](const std::string &, const std::string &) {});
    std::optional<dispatch::Dispatcher> dispatcher_{std::in_place, state_, app::all_commands(), runtime_.executor()};
    TempDir scratch_;
};

class ExportCommandsTest : public ::testing::TestWithParam<Backend>, public CommandSurface {
protected:
    void SetUp() override {
        Json connection{{"id", "src"}, {"name", "src"}, {"color", ""}, {"ssl", false}};
        if (GetParam() == Backend::Sqlite) {
            write_bytes(scratch_ / "source.db", "");  // an empty file is an empty database
            connection.update({{"db_type", "sqlite"},
                               {"host", ""},
                               {"port", 0},
                               {"user", ""},
                               {"password", ""},
                               {"database", (scratch_ / "source.db").string()}});
            database_ = "main";
            schema_ = "main";
        } else if (GetParam() == Backend::MariaDb) {
            MORVEX_REQUIRE_MARIADB_SERVER();
            const auto server = *morvex::testing::mariadb_server();
            connection.update({{"db_type", "mariadb"},
                               {"host", server.host},
                               {"port", server.port},
                               {"user", server.user},
                               {"password", server.password},
                               {"database", ""}});
        } else {
            MORVEX_REQUIRE_PG_SERVER();
            const auto server = *morvex::testing::pg_server();
            connection.update({{"db_type", "postgres"},
                               {"host", server.host},
                               {"port", server.port},
                               {"user", server.user},
                               {"password", server.password},
                               {"database", server.database}});
            database_ = server.database;
            schema_ = fmt::format("export_{:08x}", std::random_device{}());
        }
        ASSERT_EQ(call("connect", {{"config", connection}}), R"(ok: "src")");
        if (GetParam() == Backend::Postgres) {
            exec("CREATE SCHEMA " + schema_);
        } else if (GetParam() == Backend::MariaDb) {
            const auto name = fmt::format("export_{:08x}", std::random_device{}());
            exec("CREATE DATABASE " + name);
            database_ = schema_ = name;
        }
    }

    void TearDown() override {
        if (!dispatcher_ || schema_.empty()) return;
        if (GetParam() == Backend::Postgres)
            call("execute_query", execute_request("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE"));
        if (GetParam() == Backend::MariaDb)
            call("execute_query", execute_request("DROP DATABASE IF EXISTS " + schema_));
    }

    bool postgres() const { return GetParam() == Backend::Postgres; }
    // What an SQL export of this backend writes ahead of its first row.
    std::string sql_preamble() const { return postgres() ? "SET client_encoding = 'UTF8';\n" : ""; }
    // The table's name as the test's SQL writes it.
    std::string table(const std::string &name) const { return schema_ + "." + name; }

    Json execute_request(const std::string &sql) const {
        return Json{{"request", {{"connection_id", "src"}, {"database", database_}, {"sql", sql}}}};
    }
    void exec(const std::string &sql) {
        const auto answer = call("execute_query", execute_request(sql));
        ASSERT_TRUE(answer.starts_with("ok: ")) << sql << "\n" << answer;
    }

    Json table_request(const std::string &table_name, const std::string &format, const Json &filter = nullptr) const {
        return Json{{"connection_id", "src"}, {"database", database_}, {"schema", schema_},
                    {"table", table_name},    {"format", format},      {"filter", filter}};
    }
    Json query_request(const std::string &sql, const std::string &format, const Json &table_name = nullptr) const {
        return Json{{"connection_id", "src"},
                    {"database", database_},
                    {"sql", sql},
                    {"format", format},
                    {"table_name", table_name}};
    }

    std::string database_;
    std::string schema_;
};

}  // namespace morvex::exporting::testing
