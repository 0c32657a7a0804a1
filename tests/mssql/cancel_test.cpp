// Ending a SQL Server session by its id: the KILL text sent on the shared client, the ids refused
// unsent (the id is outside input written into the statement), and the server's refusal passed up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "replying_client.hpp"
#include "support/cancel_request.hpp"

namespace morvex::db::mssql {
namespace {

using Texts = std::vector<std::string>;

// Adds nothing to the base fixture but a suite name. The script there is keyed by the exact
// statement text, not by order as in a queue.
class MssqlSessionKillTest : public ReplyingDriverTest {};

TEST_F(MssqlSessionKillTest, SendsKillWithTheNumberAsThisProgramWritesIt) {
    // The id is read as a number and written out again, so a plus sign and leading zeros vanish:
    // "0057" goes out as KILL 57. Negative ids are allowed, and both ends of the 32-bit range are
    // still accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"57", "KILL 57"},
        {"+57", "KILL 57"},
        {"0057", "KILL 57"},
        {"-3", "KILL -3"},
        {"2147483647", "KILL 2147483647"},
        {"-2147483648", "KILL -2147483648"},
    };
    for (const auto &[pid, kill] : cases) {
        script_->replies[kill] = MssqlResultSet{};
        // Cleared for each case so that the comparison sees exactly one text.
        script_->sent.clear();
        auto killed = run(driver_->cancel_query(morvex::testing::cancel_request(pid)));
        EXPECT_TRUE(killed) << pid << ": " << killed.message();
        EXPECT_EQ(script_->sent, Texts{kill}) << pid;
    }
}

TEST_F(MssqlSessionKillTest, RefusesAnythingButA32BitDecimalAndSendsNothing) {
    // Includes the first value beyond each end of the 32-bit range. The last entry gives its
    // length explicitly: without the 3, the string would end at the zero byte and be the valid
    // "57".
    const std::vector<std::string> refused = {
        "",    " 57", "57 ", "abc",  "5.7",          "2147483648", "-2147483649",         "+-5",
        "-+5", "+",   "-",   "0x39", "57; SHUTDOWN", "57--",       std::string("57\0", 3)};
    for (const auto &pid : refused) {
        auto killed = run(driver_->cancel_query(morvex::testing::cancel_request(pid)));
        ASSERT_FALSE(killed) << pid;
        EXPECT_EQ(killed.message(), "Invalid session id") << pid;
    }
    // Looked at once after the loop, because the log would still hold a text sent by an earlier
    // case.
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(MssqlSessionKillTest, TheServersRefusalIsTheAnswerAndOnlyABrokenConnectionIsDropped) {
    const std::string not_a_session =
        "Token error: 'Process ID -3 is not a valid process ID. Choose a number between 1 and 2048'";
    script_->replies["KILL -3"] = ClientError{ClientErrorKind::Server, not_a_session};
    EXPECT_EQ(run(driver_->cancel_query(morvex::testing::cancel_request("-3"))).message(), not_a_session);
    script_->replies["KILL 60"] = ClientError{ClientErrorKind::Io, "Read from the server failed"};
    EXPECT_EQ(run(driver_->cancel_query(morvex::testing::cancel_request("60"))).message(),
              "Read from the server failed");
    EXPECT_EQ(script_->sent, (Texts{"KILL -3", "KILL 60"}));
    // Both texts went over the first client, so the refusal of KILL -3 did not cost the
    // connection.
    EXPECT_EQ(script_->sent_on, (std::vector<int>{1, 1}));
    (void)run(driver_->lock_client());
    // Asking for the client after the Io failure opens a second one; the Server failure before it
    // had opened none.
    EXPECT_EQ(script_->opened, 2);
}

}  // namespace
}  // namespace morvex::db::mssql
