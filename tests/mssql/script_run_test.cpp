// The console's script runner against a replying client: the texts it sends around the script
// (the switch, the probe, the rollback), which failure answers the run, and how the result sets
// become the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/script_run.hpp"
#include "replying_client.hpp"
#include "util/sql/sql_server_batches.hpp"

namespace morvex::db::mssql {
namespace {

using Texts = std::vector<std::string>;

// The two columns are unnamed but must be there: the replying client takes a set without columns
// for a statement that describes no result set, and the row would be lost. Cells rather than
// integers let a test put text, NULL or a negative number where a count belongs.
MssqlResultSet probe_row(MssqlCell row_count, MssqlCell transactions) {
    return MssqlResultSet{{"", ""}, {{std::move(row_count), std::move(transactions)}}};
}

ClientError server_error(std::string message) { return ClientError{ClientErrorKind::Server, std::move(message)}; }

// Drives mssql_run_script directly on one replying client, with no driver in between, so the tests
// can look at the ClientError itself and not just its message. The client shares script_ with the
// test: replies changed between two runs take effect at once, and `sent` keeps growing until a
// test clears it.
class ScriptRunnerTest : public ::testing::Test {
protected:
    ClientResult<records::QueryResult> run(const std::string &script, std::string database = "") {
        // The script is split into batches before it runs, so a test must script a reply for the
        // text of each batch, without the GO lines, and not for the script as a whole.
        return runtime::block_on(
            runtime_, mssql_run_script(client_, std::move(database), util::sql::split_sql_server_script(script)));
    }

    // Scripting the same text again replaces its former reply, which lets one test change the
    // server's answer between two runs.
    void reply(std::string text, MssqlResultSet set) { script_->replies[std::move(text)] = std::move(set); }
    void reply(std::string text, ResultSets sets) { script_->replies[std::move(text)] = std::move(sets); }
    void fail(std::string text, ClientError error) { script_->replies[std::move(text)] = std::move(error); }
    // The first cell is the row count and the second the number of open transactions. A run that
    // reaches the probe without this or another probe reply gets the client's "no reply scripted"
    // error instead.
    void probe_answers(std::int32_t row_count, std::int32_t transactions) {
        reply(std::string(script_probe), probe_row(MssqlInt{row_count}, MssqlInt{transactions}));
    }

    runtime::Runtime runtime_;
    std::shared_ptr<ReplyScript> script_ = std::make_shared<ReplyScript>();
    // Built from script_, so it must stay declared below it: members are initialised in the order
    // of their declaration.
    ReplyingClient client_{script_};
};

TEST_F(ScriptRunnerTest, SwitchesToTheDatabaseAsGivenAndOnlyWhenItIsNotBlank) {
    // A name made of spaces counts as blank and sends no USE, yet a name that is not blank is not
    // trimmed: " sales" keeps its space. A closing bracket is doubled inside the brackets, so
    // my]db goes as [my]]db].
    const struct {
        std::string database;
        Texts sent;
    } cases[] = {
        {"", {"SELECT 1", std::string(script_probe)}},
        {"   ", {"SELECT 1", std::string(script_probe)}},
        {"my]db", {"USE [my]]db]", "SELECT 1", std::string(script_probe)}},
        {" sales", {"USE [ sales]", "SELECT 1", std::string(script_probe)}},
    };
    probe_answers(1, 0);
    reply("SELECT 1", MssqlResultSet{{"one"}, {{MssqlInt{1}}}});
    reply("USE [my]]db]", MssqlResultSet{});
    reply("USE [ sales]", MssqlResultSet{});
    for (const auto &c : cases) {
        // The log runs on over all cases; without this the second case would also see the texts of
        // the first.
        script_->sent.clear();
        auto result = run("SELECT 1", c.database);
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(script_->sent, c.sent) << "database '" << c.database << "'";
    }
}

// Running the script after a failed switch would change a table in whichever database the
// connection was on before. Neither the script nor the probe may follow the USE.
TEST_F(ScriptRunnerTest, AFailedSwitchSendsNothingElse) {
    fail("USE [nope]", server_error("Database 'nope' does not exist. Make sure that the name is entered correctly."));
    auto result = run("UPDATE t SET a = 1", "nope");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Database 'nope' does not exist. Make sure that the name is entered correctly.");
    EXPECT_EQ(script_->sent, Texts{"USE [nope]"});
}

TEST_F(ScriptRunnerTest, AnswersTheLastResultSetOrTheRowCountOfTheProbe) {
    // This probe reply serves all three runs below, but its 3 is the answer just for the UPDATE,
    // which returns no result set. The other two report the rows of the set they show: 0 and 2.
    probe_answers(3, 0);
    reply("UPDATE t SET a = 1", MssqlResultSet{});
    auto update = run("UPDATE t SET a = 1");
    ASSERT_TRUE(update) << update.message();
    EXPECT_TRUE(update.value().columns.empty());
    EXPECT_TRUE(update.value().rows.empty());
    EXPECT_EQ(update.value().rows_affected, 3u);
    EXPECT_FALSE(update.value().is_select);

    // Columns without rows still make a select: what decides is whether a result set was
    // described, not whether it holds anything.
    reply("SELECT a, b FROM t WHERE 1 = 0", MssqlResultSet{{"a", "b"}, {}});
    auto empty = run("SELECT a, b FROM t WHERE 1 = 0");
    ASSERT_TRUE(empty) << empty.message();
    EXPECT_EQ(empty.value().columns, (Texts{"a", "b"}));
    EXPECT_EQ(empty.value().rows_affected, 0u);
    EXPECT_TRUE(empty.value().is_select);
    EXPECT_TRUE(empty.value().notices.empty());

    reply("EXEC two_sets",
          ResultSets{{{"x"}, {{MssqlInt{1}}}}, {{"y", "z"}, {{MssqlInt{2}, MssqlNull{}}, {MssqlInt{3}, MssqlNull{}}}}});
    auto two = run("EXEC two_sets");
    ASSERT_TRUE(two) << two.message();
    EXPECT_EQ(two.value().columns, (Texts{"y", "z"}));
    EXPECT_EQ(two.value().rows.size(), 2u);
    EXPECT_EQ(two.value().rows_affected, 2u);
    EXPECT_EQ(two.value().notices, Texts{"The query returned 2 result sets; showing the last one."});
}

TEST_F(ScriptRunnerTest, KeepsTheRowCapOfEachResultSetAndCountsTheRest) {
    // The replying client cuts a set to the cap passed to run_collecting and reports its full size
    // as total_rows. Of 120,000 rows 50,000 come back, and rows_affected follows the kept rows
    // while total_rows keeps the whole count.
    MssqlResultSet big{{"n"}, {}};
    for (std::int32_t n = 0; n < 120'000; ++n) big.rows.push_back({MssqlInt{n}});
    reply("SELECT n FROM big", std::move(big));
    probe_answers(120'000, 0);
    auto result = run("SELECT n FROM big");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result.value().rows.size(), 50'000u);
    EXPECT_EQ(result.value().rows_affected, 50'000u);
    EXPECT_EQ(result.value().total_rows, 120'000u);
    ASSERT_EQ(result.value().notices.size(), 1u);
    // Values start at 0, so 49,999 in the last kept row shows that the first rows were kept, in
    // order.
    EXPECT_EQ(result.value().rows[49'999][0].integer(), 49'999);
}

TEST_F(ScriptRunnerTest, EachStatementTextGoesAsItsOwnBatchAndARepeatedBatchRunsAgain) {
    probe_answers(1, 0);
    reply("INSERT INTO t VALUES (1)", MssqlResultSet{});
    reply("CREATE VIEW v AS SELECT 1 AS one", MssqlResultSet{});
    // GO 3 repeats the batch above it three times. CREATE VIEW has to be the first statement of
    // its batch, so joining the texts into one would make a real server refuse it. The probe goes
    // once, after the last batch.
    auto result = run("INSERT INTO t VALUES (1)\nGO 3\nCREATE VIEW v AS SELECT 1 AS one");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(script_->sent, (Texts{"INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (1)",
                                    "CREATE VIEW v AS SELECT 1 AS one", std::string(script_probe)}));
}

// Which error answers a failed run, and what was sent up to it.
TEST_F(ScriptRunnerTest, TheFailureThatAnswersARunAndWhatIsSentAfterIt) {
    const std::string probe(script_probe), rollback(script_rollback);
    const auto open = std::string(open_transaction_message);
    // One run: the replies it may meet, the message it must end with (empty for success) and the
    // exact texts sent, in order. A text expected in `sent` needs its entry in `replies`.
    struct Case {
        std::string name;
        std::string script;
        std::vector<std::pair<std::string, std::variant<MssqlResultSet, ClientError>>> replies;
        std::string message;
        Texts sent;
    };
    const MssqlResultSet done{};
    const auto bad = server_error("Invalid object name 'missing'.");
    const auto no_rollback = server_error("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    // A server error stops the remaining batches but still leads to the probe, while an I/O error
    // ends the run with nothing more sent. A rollback follows when the probe counts at least one
    // transaction or fails itself. For the message, a failed rollback outranks the statement's
    // failure, which outranks the refusal of an open transaction. The one-cell probe row {4} has
    // no second cell, so its transaction count reads as none and no rollback goes out.
    const std::vector<Case> cases = {
        {"the second of three fails; the third is never sent",
         "UPDATE a SET x = 1;\nUPDATE missing SET x = 1\nGO\nUPDATE c SET x = 1",
         {{"UPDATE a SET x = 1;\nUPDATE missing SET x = 1", bad}, {probe, probe_row(MssqlInt{0}, MssqlInt{0})}},
         bad.message,
         {"UPDATE a SET x = 1;\nUPDATE missing SET x = 1", probe}},
        {"a broken connection is answered at once",
         "SELECT 1",
         {{"SELECT 1", ClientError{ClientErrorKind::Io, "Read from the server failed"}}},
         "Read from the server failed",
         {"SELECT 1"}},
        {"a transaction left open is rolled back and refused",
         "BEGIN TRANSACTION\nGO\nUPDATE t SET a = 1",
         {{"BEGIN TRANSACTION", done},
          {"UPDATE t SET a = 1", done},
          {probe, probe_row(MssqlInt{1}, MssqlInt{1})},
          {rollback, done}},
         open,
         {"BEGIN TRANSACTION", "UPDATE t SET a = 1", probe, rollback}},
        {"a failed statement inside an open transaction is the answer after the rollback",
         "BEGIN TRANSACTION\nGO\nUPDATE missing SET a = 1",
         {{"BEGIN TRANSACTION", done},
          {"UPDATE missing SET a = 1", bad},
          {probe, probe_row(MssqlInt{0}, MssqlInt{1})},
          {rollback, done}},
         bad.message,
         {"BEGIN TRANSACTION", "UPDATE missing SET a = 1", probe, rollback}},
        {"a failed rollback is the answer, above the statement's failure",
         "UPDATE missing SET a = 1",
         {{"UPDATE missing SET a = 1", bad}, {probe, probe_row(MssqlInt{0}, MssqlInt{2})}, {rollback, no_rollback}},
         no_rollback.message,
         {"UPDATE missing SET a = 1", probe, rollback}},
        {"a failed probe is answered after the rollback",
         "UPDATE t SET a = 1",
         {{"UPDATE t SET a = 1", done}, {probe, server_error("probe refused")}, {rollback, done}},
         "probe refused",
         {"UPDATE t SET a = 1", probe, rollback}},
        {"an unreadable transaction count counts as none",
         "UPDATE t SET a = 1",
         {{"UPDATE t SET a = 1", done}, {probe, MssqlResultSet{{""}, {{MssqlInt{4}}}}}},
         "",
         {"UPDATE t SET a = 1", probe}},
        {"a script ending with COMMIT answers normally",
         "BEGIN TRANSACTION\nGO\nUPDATE t SET a = 1\nGO\nCOMMIT",
         {{"BEGIN TRANSACTION", done},
          {"UPDATE t SET a = 1", done},
          {"COMMIT", done},
          {probe, probe_row(MssqlInt{0}, MssqlInt{0})}},
         "",
         {"BEGIN TRANSACTION", "UPDATE t SET a = 1", "COMMIT", probe}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A rollback reply left from an earlier case would quietly answer a rollback that this
        // case does not expect to be sent.
        script_->replies.clear();
        script_->sent.clear();
        // The cases use a variant of two types and the script one of three; a variant does not
        // convert to a wider one by itself, so the held value is taken out and wrapped again.
        for (const auto &[text, answer] : c.replies)
            script_->replies[text] = std::visit(
                [](auto a) { return std::variant<MssqlResultSet, ResultSets, ClientError>(std::move(a)); }, answer);
        auto result = run(c.script);
        EXPECT_EQ(result ? std::string() : result.message(), c.message);
        EXPECT_EQ(script_->sent, c.sent);
    }
}

TEST_F(ScriptRunnerTest, AFailedRollbackLeavesTheConnectionUnusableButAnOrdinaryFailureDoesNot) {
    reply("UPDATE t SET a = 1", MssqlResultSet{});
    // One open transaction makes the runner send the rollback, which the next line lets fail.
    reply(std::string(script_probe), probe_row(MssqlInt{1}, MssqlInt{1}));
    fail(std::string(script_rollback), server_error("rollback refused"));
    auto stuck = run("UPDATE t SET a = 1");
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.message(), "rollback refused");
    // A transaction that could not be rolled back must die with the connection.
    EXPECT_TRUE(mssql_connection_broken(stuck.error()));

    fail("UPDATE missing SET a = 1", server_error("Invalid object name 'missing'."));
    // With no transaction open the second run sends no rollback, though its failing reply is still
    // scripted. The broken state is read from the error, not from the client, so the same client
    // can serve both runs.
    probe_answers(0, 0);
    auto refused = run("UPDATE missing SET a = 1");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(mssql_connection_broken(refused.error()));
}

// Text is not parsed even when it holds digits, -1 must not turn into a huge count, and NULL is no
// count either. All three give 0 and the run still succeeds, since the statement itself did.
TEST_F(ScriptRunnerTest, ARowCountThatIsNoCountReadsAsNone) {
    reply("UPDATE t SET a = 1", MssqlResultSet{});
    for (const auto &cell : {MssqlCell{MssqlString{"7"}}, MssqlCell{MssqlInt{-1}}, MssqlCell{MssqlNull{}}}) {
        reply(std::string(script_probe), probe_row(cell, MssqlInt{0}));
        auto result = run("UPDATE t SET a = 1");
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(result.value().rows_affected, 0u);
    }
}

TEST_F(ScriptRunnerTest, AScriptWithoutStatementsIsRefusedUnsent) {
    // Calls the runner with an empty list of batches, past the splitter, so the refusal tested is
    // the runner's own. A database is named to show that the refusal comes before the switch: not
    // even a USE is sent.
    auto result = runtime::block_on(runtime_, mssql_run_script(client_, "db", {}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Query is empty");
    EXPECT_TRUE(script_->sent.empty());
}

}  // namespace
}  // namespace morvex::db::mssql
