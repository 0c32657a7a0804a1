// The client configuration that logs in to a scripted peer: its loopback port, a fixed login
// ("tester" / "secret" into "scratch"), and a handshake bound that serves as the test's hang guard.
#pragma once

#include <chrono>

#include "db/mssql/client_config.hpp"
#include "mssql/tds_peer.hpp"

namespace morvex::db::mssql {

inline ClientConfig peer_client_config(const testing::tds::TdsPeer &peer, std::chrono::seconds handshake_bound) {
    ClientConfig config;
    config.host = "127.0.0.1";
    config.port = peer.port();
    config.login_database = "scratch";
    config.user = "tester";
    config.password = "secret";
    config.handshake_bound = handshake_bound;
    return config;
}

}  // namespace morvex::db::mssql
