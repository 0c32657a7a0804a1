// The fixture of the suites that run against the real MariaDB test server: a runtime, a database of
// the test's own (created before, dropped after), a blocking administrative connection to prepare
// it, and drivers of any of the three kinds connected to it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/driver_factory.hpp"
#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "mysql/mariadb_client.hpp"
#include "records/connection_config.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::mysql_common::testing {

class MysqlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_MARIADB_SERVER();
        server_ = *morvex::testing::mariadb_server();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        database_ = fmt::format("t{}_{}", ::getpid(), info->name());
        if (database_.size() > 64) database_.resize(64);
        auto admin = open_connection("");
        if (!admin) FAIL() << admin.error().message;
        admin_.emplace(std::move(admin).value());
        prepare("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_));
        prepare("CREATE DATABASE " + quote_mysql_ident(database_));
        prepare("USE " + quote_mysql_ident(database_));
    }
    void TearDown() override {
        if (admin_ && saved_sql_mode_) (void)admin_->execute("SET GLOBAL sql_mode = " + *saved_sql_mode_);
        if (admin_) (void)admin_->execute("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_));
    }

    // The server's sql_mode for the sessions opened from now on (`modes` a quoted list); the mode it
    // had comes back at the end of the test. Only a suite that runs alone may change it.
    void set_global_sql_mode(const std::string &modes) {
        if (!saved_sql_mode_) saved_sql_mode_ = "'" + value("SELECT @@GLOBAL.sql_mode") + "'";
        prepare("SET GLOBAL sql_mode = " + modes);
    }

    // The server without TLS, on the test's database (none when `database` is empty).
    records::ConnectionConfig config(records::DbType kind = records::DbType::MariaDb,
                                     const std::optional<std::string> &database = std::nullopt) const {
        records::ConnectionConfig config;
        config.db_type = kind;
        config.host = server_.host;
        config.port = server_.port;
        config.user = server_.user;
        config.password = server_.password;
        config.database = database.value_or(database_);
        return config;
    }

    Result<Connection> open_connection(const std::string &database) const {
        auto params = connect_params(config(records::DbType::MariaDb, database), SslMode::Disabled);
        if (!params) return std::move(params).error();
        return Connection::open(*params);
    }

    // Runs `sql` on the administrative connection (in the test's database); a failure fails the test.
    void prepare(const std::string &sql) {
        auto done = admin_->execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }
    // The first value of `sql` on the administrative connection, "NULL" for SQL NULL.
    std::string value(const std::string &sql) {
        auto read = admin_->query_value(sql);
        if (!read) return "error: " + read.error().message;
        return read->value_or("NULL");
    }

    // `sql` run by the real mariadb client in the test's database; its output, one tab-separated
    // line per row, without column names.
    std::string mariadb(const std::string &sql) { return mariadb_output(server_, database_, sql); }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // A driver of `kind` on the test's database, through the table of driver kinds.
    SharedDriver driver(records::DbType kind = records::DbType::MariaDb) {
        auto connected = run(default_driver_factory()(config(kind)));
        if (!connected) throw std::runtime_error(connected.error().message);
        return std::move(connected).value();
    }

    morvex::testing::MariaDbServer server_;
    std::string database_;
    std::optional<Connection> admin_;
    std::optional<std::string> saved_sql_mode_;
    runtime::Runtime runtime_;
};

}  // namespace morvex::db::mysql_common::testing
