// A pre-login answer the server sends in more than one packet, as TDS allows: the client's answer
// to it is true to what was sent: db-lib reads only the first packet, and the answer is not called
// malformed for what it did not read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/mssql/connect.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;

TEST(PreloginPackets, APreloginAnswerSplitOverTwoPacketsIsNotCalledMalformedButUnreadByDbLib) {
    runtime::Runtime runtime;
    // Inside the option table, at an option's end, and inside the options' data.
    for (const std::size_t split : {2, 10, 21}) {
        SCOPED_TRACE("split at " + std::to_string(split));
        tds::TdsPeer peer({.prelogin_answer_split = split});
        const auto opened = runtime::block_on(runtime, connect_client(peer_client_config(peer, 5s)));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(),
                  "SQL Server login failed: the server sent its pre-login answer in more than one packet, which TDS "
                  "allows but db-lib (the client's TDS library) cannot read");
    }
}

}  // namespace
}  // namespace morvex::db::mssql
