// A Cassandra driver connected to the test server as the test role, with a keyspace of the test's
// own (created once, kept between runs) so that tests of different files never meet. Skips when the
// server's variables are unset (by hand), fails without them under the test command.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/cassandra/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"

namespace morvex::testing::cassandra {

inline records::ConnectionConfig connection_config(std::string host, std::uint16_t port, std::string user = "",
                                                   std::string password = "") {
    records::ConnectionConfig config;
    config.host = std::move(host);
    config.port = port;
    config.user = std::move(user);
    config.password = std::move(password);
    return config;
}

class CassandraDriverTest : public ::testing::Test {
protected:
    explicit CassandraDriverTest(std::string keyspace) : keyspace_(std::move(keyspace)) {}

    void SetUp() override {
        MORVEX_REQUIRE_CASSANDRA_SERVER();
        server_ = *cassandra_server();
        auto connected = run(db::cassandra::CassandraDriver::connect(
            connection_config(server_.host, server_.port, server_.user, server_.password)));
        ASSERT_TRUE(connected) << connected.message();
        driver_ = std::move(connected).value();
        must(fmt::format("CREATE KEYSPACE IF NOT EXISTS \"{}\" WITH replication = {{'class': 'SimpleStrategy', "
                         "'replication_factor': 1}}",
                         keyspace_));
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // A console statement that must succeed. A schema change waits for the node to record it, which
    // on a loaded machine can outlast one request's time-out while the change still lands: one
    // written to hold either way (IF [NOT] EXISTS) is sent again then.
    records::QueryResult must(const std::string &cql) {
        const bool repeatable = cql.find(" IF NOT EXISTS ") != std::string::npos ||
                                cql.find(" IF EXISTS ") != std::string::npos;
        auto result = run(driver_->execute_query("", cql));
        const auto timed_out = [&result] { return !result && result.message().ends_with("(request time-out)"); };
        for (int retry = 0; retry < 3 && repeatable && timed_out(); ++retry) {
            result = run(driver_->execute_query("", cql));
        }
        EXPECT_TRUE(result) << cql << ": " << result.message();
        return result ? std::move(result).value() : records::QueryResult{};
    }

    // A driver of the test's own whose requests time out after `limit`, for a statement the node
    // takes longer over.
    std::shared_ptr<db::cassandra::CassandraDriver> driver_timing_out_after(std::chrono::milliseconds limit) {
        db::cassandra::cql::SessionOptions options;
        options.contact_point = fmt::format("{}:{}", server_.host, server_.port);
        options.credentials = db::cassandra::cql::Credentials{server_.user, server_.password};
        options.request_timeout = limit;
        auto connected = run(db::cassandra::CassandraDriver::connect_with(std::move(options)));
        EXPECT_TRUE(connected) << connected.message();
        return connected ? std::move(connected).value() : nullptr;
    }

    // `name` of the test's keyspace, as a console statement names it.
    std::string table(const std::string &name) const { return fmt::format("\"{}\".\"{}\"", keyspace_, name); }

    const std::string keyspace_;
    runtime::Runtime runtime_;
    CassandraServer server_;
    db::SharedDriver driver_;
};

}  // namespace morvex::testing::cassandra
