// Our SQL Server client against a scripted peer whose reply is cut inside a token that only a
// cancel ends: db-lib reads the answer to the cancel as the token's rest. The call says the reply
// was malformed and closes the connection, rather than blaming the server's answer to the cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "db/mssql/client_config.hpp"
#include "db/mssql/connect.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "mssql/tds_tokens.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;

constexpr auto unreadable =
    "The server's reply was malformed: it holds what no SQL Server sends (such as a value of a type that does not "
    "exist, a column description out of its type's bounds, or a packet of an impossible length), which the client "
    "could not read past: the connection was left out of sync with the server and was closed";

// One int column and its one row holding 1, as the wire holds it.
tds::Bytes one_int_row() { return tds::joined({tds::column_tokens({tds::int_column("n", 4)}), {0xD1, 4, 1, 0, 0, 0}}); }

struct Case {
    const char *label;
    tds::Bytes tokens;
};

class UnreadableReply : public ::testing::Test {
protected:
    runtime::Runtime runtime_;
};

TEST_F(UnreadableReply, AReplyStuckInsideATokenThatACancelEndsSaysItWasMalformedNotUnacknowledged) {
    // The reply's one packet ends inside its last token, so db-lib waits for the token's rest; the
    // peer acknowledges the attention, and db-lib reads that answer as the rest of the token.
    const Case cases[] = {
        {"a DONE cut after 3 bytes", tds::joined({one_int_row(), {0xFD, 0x10, 0x00}})},
        {"an INFO token of length 0", tds::joined({{0xAB, 0x00, 0x00}, tds::done_tokens(0)})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("SELECT stuck", tds::Reply::tokens(c.tokens));
        auto config = peer_client_config(peer, 20s);
        // Far beyond the test's run: an answer that names this limit did not wait for it.
        config.limits.attention = 20s;
        auto opened = runtime::block_on(runtime_, connect_client(config));
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto &client = *opened.value().client;
        runtime::CancellationToken token;
        auto running = std::async(std::launch::async, [&] {
            return runtime::block_on(
                runtime_, runtime::race_with_token(token, client.run_batch("SELECT stuck", KeptResults::first)));
        });
        ASSERT_TRUE(peer.wait_for([](const auto &sessions) {
            return !sessions.empty() && !sessions[0].batches.empty() && sessions[0].batches.back() == "SELECT stuck";
        }));
        token.cancel();
        const auto outcome = running.get();
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->message(), unreadable);
        EXPECT_TRUE(mssql_connection_broken(outcome->error()));
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

}  // namespace
}  // namespace morvex::db::mssql
