// A Cassandra driver connected to a scripted peer of its own, for the exact statement texts the
// driver sends (and that it sends none where it must refuse or skip) and for answers no real node
// gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cassandra/cql_peer.hpp"
#include "db/cassandra/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::testing::cassandra {

class PeerDriver {
public:
    PeerDriver() {
        db::cassandra::cql::SessionOptions options;
        options.contact_point = node_.contact_point();
        auto connected = run(db::cassandra::CassandraDriver::connect_with(std::move(options)));
        if (connected) driver_ = std::move(connected).value();
        else ADD_FAILURE() << "connecting to the scripted peer: " << connected.message();
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // Every statement text the peer received, in the order received.
    std::vector<std::string> sent() const {
        std::vector<std::string> texts;
        for (const auto &connection : node_.connections())
            for (const auto &query : connection.queries) texts.push_back(query.text);
        return texts;
    }

protected:
    cql::CqlPeer node_;
    runtime::Runtime runtime_;
    std::shared_ptr<db::cassandra::CassandraDriver> driver_;  // last: it ends before the peer
};

class CassandraPeerDriverTest : public ::testing::Test, protected PeerDriver {
protected:
    void SetUp() override { ASSERT_TRUE(driver_); }
};

}  // namespace morvex::testing::cassandra
