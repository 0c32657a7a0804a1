// Helpers of the PostgreSQL suites: a runtime per test, configurations for the test server, a
// connection or pool opened straight from one, databases of a test's own, and the root-certificate
// override of verify-full.
// Invariant: the runtime outlives every connection, pool and driver a test makes (declared first).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/connection.hpp"
#include "db/pg_common/pool.hpp"
#include "records/connection_config.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/environment.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::pg_common::testing {

using morvex::testing::VariableOverride;

// Points verify-full at another root certificate file for its lifetime.
class RootCertificateOverride : public VariableOverride {
public:
    explicit RootCertificateOverride(const std::string &file) : VariableOverride("MORVEX_PG_ROOT_CERT", file) {}
};

class PgTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        server_ = *morvex::testing::pg_server();
    }

    records::ConnectionConfig config(bool ssl = false, bool trust_server_cert = false) const {
        records::ConnectionConfig config;
        config.id = "pg-test";
        config.db_type = records::DbType::Postgres;
        config.host = server_.host;
        config.port = server_.port;
        config.user = server_.user;
        config.password = server_.password;
        config.database = server_.database;
        config.ssl = ssl;
        config.trust_server_cert = trust_server_cert;
        return config;
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    Result<std::unique_ptr<Connection>> try_connect(const records::ConnectionConfig &config, SslMode mode) {
        auto params = connect_params(config, config.database, mode);
        if (!params) return std::move(params).error();
        return run(Connection::connect(std::move(params).value()));
    }

    std::unique_ptr<Connection> connect(SslMode mode = SslMode::Disable) {
        auto connected = try_connect(config(), mode);
        if (!connected) ADD_FAILURE() << connected.message();
        return connected ? std::move(connected).value() : nullptr;
    }

    Pool pool(PoolSettings settings = {1, std::chrono::seconds(30), std::chrono::seconds(60),
                                       std::chrono::seconds(60)}) {
        auto params = connect_params(config(), server_.database, SslMode::Disable);
        auto connected = run(Pool::connect(PoolFamily{std::move(params).value()}, settings));
        if (!connected) throw std::runtime_error(connected.message());
        return std::move(connected).value();
    }

    // A database of the test's own, made over `admin` (its name quoted); one that a crashed run left
    // behind is replaced.
    void create_database(Connection &admin, const std::string &name) {
        drop_database(admin, name);
        auto created = run(admin.execute_discarding("CREATE DATABASE " + quoted_identifier(name)));
        ASSERT_TRUE(created.ok()) << created.message();
    }
    // Drops it, ending the sessions still connected to it.
    void drop_database(Connection &admin, const std::string &name) {
        (void)run(admin.execute_discarding("DROP DATABASE IF EXISTS " + quoted_identifier(name) + " WITH (FORCE)"));
    }

    // A role of the test's own, made over `admin` (one a crashed run left behind is replaced) and
    // dropped when the value goes; `admin` must outlive it.
    class ScratchRole {
    public:
        ScratchRole(PgTest &test, Connection &admin, std::string name)
            : test_(test), admin_(admin), name_(std::move(name)) {
            drop();
            auto created = test_.run(admin_.execute_discarding("CREATE ROLE " + quoted_identifier(name_)));
            if (!created) ADD_FAILURE() << created.message();
        }
        ~ScratchRole() { drop(); }
        ScratchRole(const ScratchRole &) = delete;
        ScratchRole &operator=(const ScratchRole &) = delete;
        const std::string &name() const { return name_; }

    private:
        void drop() { (void)test_.run(admin_.execute_discarding("DROP ROLE IF EXISTS " + quoted_identifier(name_))); }

        PgTest &test_;
        Connection &admin_;
        std::string name_;
    };

    static std::string quoted_identifier(std::string_view name) {
        std::string out = "\"";
        for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    }

    // The first column of the first row, as text.
    std::string scalar(Connection &connection, const std::string &sql) {
        auto rows = run(connection.query(sql));
        if (!rows) return "error: " + rows.message();
        if (rows->empty()) return "no rows";
        return PQgetisnull(&rows->reply(), 0, 0) ? "NULL" : PQgetvalue(&rows->reply(), 0, 0);
    }

    runtime::Runtime runtime_;
    morvex::testing::PgServer server_;
};

}  // namespace morvex::db::pg_common::testing
