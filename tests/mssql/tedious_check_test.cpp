// The scripted peer read by tedious, a TDS client that shares no code with FreeTDS: it logs in (also
// inside the peer's TLS), reads every typed column to the value the table expects, sees errors,
// messages and row counts where the peer put them, has its calls of sp_executesql read back as it
// sent them, and follows the peer's routing answer. The client suite trusts the peer's bytes because of these.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mssql/tds_peer.hpp"
#include "mssql/typed_columns.hpp"
#include "platform/program_run.hpp"
#include "support/test_servers.hpp"

namespace morvex::testing::tds {
namespace {

// Each test starts a scripted peer on a local port, runs the node script check.js against it as a
// child process, and compares the JSON report the script prints with what was scripted. The report
// holds the login outcome and one entry per text sent, with its columns, rows, row count, messages
// and error. Tests that also care what the client sent read it from the peer's recorded sessions
// afterwards. Replies must be scripted before the run starts, and the fixture keeps the tests from
// running where node or the package is missing.
const std::filesystem::path check_dir = MORVEX_TEDIOUS_CHECK_DIR;

enum class Sending { Batches, Calls };

// The report of check.js for `batches` against `peer`: its last output line (tedious prints
// nothing else, but node may warn before it). With Sending::Calls each text goes as the statement
// of a call of sp_executesql.
nlohmann::json run_tedious(const TdsPeer &peer, const std::string &password, const std::vector<std::string> &batches,
                           bool encrypt = false, Sending sending = Sending::Batches) {
    // The script takes these by position: port, user, password, database, then any number of texts
    // to send. An empty list of texts therefore makes a run that only logs in.
    std::vector<std::string> argv = {
        "node", (check_dir / "check.js").string(), std::to_string(peer.port()), "tester", password, "scratch"};
    argv.insert(argv.end(), batches.begin(), batches.end());
    const ProgramRun run = run_program(
        argv, {{"CHECK_ENCRYPT", encrypt ? "1" : "0"}, {"CHECK_RPC", sending == Sending::Calls ? "1" : "0"}});
    // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and this one returns
    // the report.
    EXPECT_EQ(run.exit_status, 0) << run.output;
    std::string output = run.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // With output "warning\n{...}" the newline is at 7 and the report starts at 8; with a single
    // line there is no newline and parsing starts at 0. The trailing newlines had to go first, or
    // the last line would be empty.
    const auto last_line = output.rfind('\n');
    // The false turns exceptions off, so bad JSON comes back as a discarded value and the check
    // below can show the whole output.
    auto report = nlohmann::json::parse(output.substr(last_line == std::string::npos ? 0 : last_line + 1), nullptr,
                                        false);
    EXPECT_FALSE(report.is_discarded()) << run.output;
    return report;
}

class TediousCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The file check comes first, so node is not started when the package is absent.
        const bool installed = std::filesystem::exists(check_dir / "node_modules" / "tedious" / "package.json") &&
                               run_program({"node", "--version"}).exit_status == 0;
        if (installed) return;
        const std::string missing = "node or tedious is missing: run npm ci in " + check_dir.string();
        // Where test servers are required, a missing tool fails the test instead of skipping it,
        // so the checks can't drop out unnoticed. Either way the test body does not run.
        if (test_servers_required()) FAIL() << missing;
        GTEST_SKIP() << missing;
    }
};

// tedious's reading of `scripted`, the reply to its one batch.
nlohmann::json tedious_reading(const ResultSet &scripted) {
    TdsPeer peer;
    peer.script("SELECT scripted", Reply::rows(scripted));
    const auto report = run_tedious(peer, "secret", {"SELECT scripted"});
    EXPECT_EQ(report["login"], "ok");
    const auto &result = report["results"][0];
    EXPECT_TRUE(result["error"].is_null()) << result["error"];
    // Returned by value: result refers into report, which ends with this function.
    return result;
}

TEST_F(TediousCheck, ReadsEveryTypedColumnAsTheTableSays) {
    const auto columns = typed_columns();
    const auto result = tedious_reading(typed_result(columns));
    // Both sizes are asserted because the loop indexes by them.
    ASSERT_EQ(result["rows"].size(), 2u);
    ASSERT_EQ(result["columns"].size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].column.name);
        EXPECT_EQ(result["columns"][i], columns[i].column.name);
        // Comparing dumped text keeps a JSON string apart from a number: the bigint
        // 9007199254740993 is 2^53 + 1, which a JavaScript number can't hold, so it is expected in
        // quotes.
        EXPECT_EQ(result["rows"][0][i].dump(), columns[i].tedious);
        // The second scripted row is NULL in every column.
        EXPECT_TRUE(result["rows"][1][i].is_null());
    }
    EXPECT_EQ(result["rowCount"], 2);
}

TEST_F(TediousCheck, ReadsEachRowOfAVariantColumnOfChangingTypeAsTheTableSays) {
    const auto rows = mixed_variant_rows();
    const auto result = tedious_reading(mixed_variant_result(rows));
    ASSERT_EQ(result["rows"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row number is needed because the same text values recur between the others.
        SCOPED_TRACE("row " + std::to_string(i) + ", " + rows[i].column.name);
        // An empty expectation marks a value tedious is not compared on; its row is still sent and
        // counted.
        if (!rows[i].tedious.empty()) {
            EXPECT_EQ(result["rows"][i][0].dump(), rows[i].tedious);
        }
    }
}

TEST_F(TediousCheck, SeesErrorsMessagesAndRowCountsWhereThePeerPutThem) {
    TdsPeer peer;
    peer.script("broken", Reply::message({8134, 16, "Divide by zero error encountered."}));
    // Severity 10 must arrive as a message with no error, unlike the severity 16 replies around
    // it.
    peer.script("chatty", Reply::message({0, 10, "just saying"}).then_row_count(3));
    // The error follows a complete row, so the client must report both the row and the error.
    peer.script("late", Reply::rows({{int_column("n", 4)}, {{std::int64_t{1}}}})
                            .then_message({547, 16, "The INSERT statement conflicted."}));
    const auto report = run_tedious(peer, "secret", {"SELECT broken", "UPDATE chatty", "SELECT late"});
    ASSERT_EQ(report["login"], "ok");
    const auto &results = report["results"];
    EXPECT_EQ(results[0]["error"], "Divide by zero error encountered.");
    EXPECT_TRUE(results[1]["error"].is_null());
    EXPECT_EQ(results[1]["rowCount"], 3);
    EXPECT_EQ(results[1]["messages"][0]["text"], "just saying");
    EXPECT_EQ(results[1]["messages"][0]["severity"], 10);
    EXPECT_EQ(results[2]["rows"], nlohmann::json::parse("[[1]]"));
    EXPECT_EQ(results[2]["error"], "The INSERT statement conflicted.");
}

TEST_F(TediousCheck, HasItsCallsOfSpExecutesqlReadBackAndAnsweredInsideTheProcedure) {
    // tedious sends a text of up to 4000 characters as nvarchar(4000), a longer one as nvarchar(max).
    std::string long_text = "SELECT long, N'\u00e9\u65e5\U0001F600'";
    while (long_text.size() < 9000) long_text += " + N'\u00fc'";
    TdsPeer peer;
    peer.script("SELECT short", Reply::rows({{int_column("n", 4)}, {{std::int64_t{1}}}}));
    peer.script("SELECT long", Reply::rows({{int_column("n", 4)}, {{std::int64_t{2}}}}));
    peer.script("SELECT broken", Reply::message({8134, 16, "Divide by zero error encountered."}));
    // The long text stops growing at 9001 UTF-8 bytes, which is 7874 UTF-16 units, well past the
    // 4000 where tedious changes type.
    const auto report = run_tedious(peer, "secret", {"SELECT short", long_text, "SELECT broken"}, false,
                                    Sending::Calls);
    ASSERT_EQ(report["login"], "ok");
    const auto &results = report["results"];
    EXPECT_EQ(results[0]["rows"], nlohmann::json::parse("[[1]]"));
    EXPECT_TRUE(results[0]["error"].is_null()) << results[0]["error"];
    EXPECT_EQ(results[1]["rows"], nlohmann::json::parse("[[2]]"));
    EXPECT_EQ(results[2]["error"], "Divide by zero error encountered.");

    // All three calls arrive in one session, in the order sent.
    const auto calls = peer.sessions().at(0).calls;
    ASSERT_EQ(calls.size(), 3u);
    const struct {
        // The temporary string made from the literal lives as long as the array, since it is bound
        // in the array's braced initializer.
        const std::string &text;
        bool max_length;
    } sent[] = {{"SELECT short", false}, {long_text, true}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].procedure, "sp_executesql");
        EXPECT_TRUE(calls[i].by_proc_id);
        ASSERT_FALSE(calls[i].parameters.empty());
        const RpcParameter &statement = calls[i].parameters[0];
        EXPECT_EQ(statement.name, "@statement");
        EXPECT_EQ(statement.type, 0xE7);
        // Both statements carry the same type byte, so only this flag tells the two forms apart.
        EXPECT_EQ(statement.max_length, sent[i].max_length);
        // The long text holds characters of two, three and four UTF-8 bytes, the last a surrogate
        // pair in UTF-16, so equality also checks the conversion.
        EXPECT_EQ(statement.text, sent[i].text);
    }
}

TEST_F(TediousCheck, LogsInWithTheRightPasswordAndIsRefusedWithAWrongOne) {
    TdsPeer peer({.password = "secret"});
    EXPECT_EQ(run_tedious(peer, "secret", {})["login"], "ok");
    EXPECT_EQ(run_tedious(peer, "wrong", {})["login"], "Login failed for user 'tester'.");
    const auto sessions = peer.sessions();
    // One session per run, the refused login included; the first is the accepted one.
    ASSERT_EQ(sessions.size(), 2u);
    ASSERT_TRUE(sessions[0].login);
    EXPECT_EQ(sessions[0].login->user, "tester");
    EXPECT_EQ(sessions[0].login->database, "scratch");
    EXPECT_EQ(sessions[0].client_encryption, Encryption::NotSupported);  // tedious without encrypt
}

TEST_F(TediousCheck, FollowsThePeersRoutingToTheAddressItNames) {
    // tedious follows a routing answer: it logs in again where the peer's ENVCHANGE points.
    TdsPeer target;
    target.script("SELECT 1", Reply::rows({{int_column("one", 4)}, {{std::int64_t{1}}}}));
    TdsPeer router({.route = Route{"127.0.0.1", target.port()}});
    const auto report = run_tedious(router, "secret", {"SELECT 1"});
    ASSERT_EQ(report["login"], "ok");
    EXPECT_EQ(report["results"][0]["rows"], nlohmann::json::parse("[[1]]"));
    EXPECT_TRUE(router.sessions().at(0).login);
    // The router takes the login but must see no batch, as the client leaves once it is routed.
    EXPECT_TRUE(router.sessions().at(0).batches.empty());
    ASSERT_TRUE(target.sessions().at(0).login);
    EXPECT_EQ(target.sessions().at(0).batches.back(), "SELECT 1");  // after tedious's own settings
}

TEST_F(TediousCheck, RunsTheWholeSessionInsideThePeersTls) {
    TdsPeer peer({.encryption = Encryption::On});
    peer.script("SELECT 1", Reply::rows({{int_column("one", 4)}, {{std::int64_t{1}}}}));
    const auto report = run_tedious(peer, "secret", {"SELECT 1"}, true);
    ASSERT_EQ(report["login"], "ok");
    EXPECT_EQ(report["results"][0]["rows"], nlohmann::json::parse("[[1]]"));
    const auto session = peer.sessions().at(0);
    EXPECT_EQ(session.client_encryption, Encryption::On);
    // Checked apart from the batches because TDS can also encrypt the login alone.
    EXPECT_TRUE(session.login_encrypted);
    EXPECT_TRUE(session.batches_encrypted);
}

}  // namespace
}  // namespace morvex::testing::tds
