// The batch helpers on a real client against the scripted peer: what each sends, which result set
// the row helper keeps, how the counted helper sums the server's row counts, and the refusal of a
// text db-lib cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/batch.hpp"
#include "db/mssql/connect.hpp"
#include "mssql/tds_peer.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = morvex::testing::tds;

class ClientBatchTest : public ::testing::Test {
protected:
    ClientBatchTest() {
        ClientConfig config;
        config.host = "127.0.0.1";
        config.port = peer_.port();
        config.user = "tester";
        config.login_database = "master";
        auto opened = run(connect_client(config));
        // An ASSERT cannot be used in a constructor, because it returns a value; the exception
        // fails the test before an empty client_ can be used.
        if (!opened) throw std::runtime_error(opened.message());
        client_ = std::move(opened.value().client);
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // The batches sent after the login's own (the session settings and the probe).
    std::vector<std::string> sent() {
        // The constructor has already connected by the time a test calls this, so the first
        // session and the two skipped batches exist. The local copy keeps the iterators valid.
        auto batches = peer_.sessions().at(0).batches;
        return {batches.begin() + 2, batches.end()};
    }

    // Members are destroyed in reverse order, so client_ stays last: it then goes away while the
    // runtime and the peer it talks to still exist.
    tds::TdsPeer peer_;
    runtime::Runtime runtime_;
    ClientHandle client_;
};

TEST_F(ClientBatchTest, RefusesATextWithANulUnsentAndStaysUsable) {
    // The length of 12 counts the NUL; without it the string would end after SELECT 'a and there
    // would be nothing to refuse.
    auto refused = run(mssql_run_batch(*client_, std::string("SELECT 'a\0b'", 12)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ClientErrorKind::Other);
    EXPECT_EQ(
        refused.message(),
        "The text holds a NUL character (U+0000), which a SQL Server batch cannot carry; remove it and try again");
    EXPECT_FALSE(mssql_connection_broken(refused.error()));
    EXPECT_FALSE(run(mssql_execute_counted(*client_, std::string("\0", 1))));
    EXPECT_TRUE(run(mssql_run_batch(*client_, "SELECT 1")));
    // Only the last text arrived, so both refusals, the counted helper's included, came before
    // anything was sent.
    EXPECT_EQ(sent(), std::vector<std::string>{"SELECT 1"});
}

TEST_F(ClientBatchTest, SwitchesDatabaseOnlyForANameThatIsNotBlank) {
    // A blank name succeeds without a USE and leaves the session's database as it is. Other names
    // are used whole: ] is doubled, and the blanks around "spaced" are kept.
    for (const std::string name : {"", " \t", "my]db", " spaced "}) {
        EXPECT_TRUE(run(mssql_use_database(*client_, name))) << name;
    }
    EXPECT_EQ(sent(), (std::vector<std::string>{"USE [my]]db]", "USE [ spaced ]"}));
}

TEST_F(ClientBatchTest, KeepsTheFirstResultSetAndFailsOnALaterError) {
    const tds::ResultSet first{{tds::int_column("n", 4), tds::nvarchar_column("name", 20)},
                               {{std::int64_t{7}, std::string("seven")}}};
    const tds::ResultSet second{{tds::int_column("m", 4)}, {{std::int64_t{8}}}};
    peer_.script("SELECT two", tds::Reply::rows(first).then_rows(second));
    // This set has a column but no row, and the helper returns no column names for it, so a caller
    // cannot tell it from a batch that gave no result set.
    peer_.script("SELECT none", tds::Reply::rows({{tds::int_column("n", 4)}, {}}));
    // The error arrives after a complete row. The helper has to read past the rows to see it, and
    // then returns the error in place of them.
    peer_.script("SELECT then fail",
                 tds::Reply::rows(first).then_message({245, 16, "Conversion failed when converting 'x' to int."}));

    auto rows = run(mssql_query_rows(*client_, "SELECT two"));
    ASSERT_TRUE(rows) << rows.message();
    EXPECT_EQ(rows.value().columns, (std::vector<std::string>{"n", "name"}));
    ASSERT_EQ(rows.value().rows.size(), 1u);
    EXPECT_EQ(Json(rows.value().rows[0]).dump(), R"([7,"seven"])");

    auto none = run(mssql_query_rows(*client_, "SELECT none"));
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none.value().columns.empty());
    EXPECT_TRUE(none.value().rows.empty());

    auto nothing = run(mssql_query_rows(*client_, "SET NOCOUNT ON"));
    ASSERT_TRUE(nothing) << nothing.message();
    EXPECT_TRUE(nothing.value().columns.empty());

    auto failed = run(mssql_query_rows(*client_, "SELECT then fail"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ClientErrorKind::Server);
    EXPECT_NE(failed.message().find("Conversion failed when converting 'x' to int."), std::string::npos);
}

TEST_F(ClientBatchTest, CountsEveryRowCountTheServerReports) {
    peer_.script("UPDATE three", tds::Reply::row_count(3));
    // Two counts in one reply add up: 2 + 1 = 3. A batch that reports none gives 0, and an error
    // after a count of 4 replaces the count.
    peer_.script("UPDATE two and one", tds::Reply::row_count(2).then_row_count(1));
    peer_.script("UPDATE refused",
                 tds::Reply::row_count(4).then_message({547, 16, "The UPDATE statement conflicted."}));

    EXPECT_EQ(run(mssql_execute_counted(*client_, "UPDATE three")).value(), 3u);
    EXPECT_EQ(run(mssql_execute_counted(*client_, "UPDATE two and one")).value(), 3u);
    EXPECT_EQ(run(mssql_execute_counted(*client_, "SET XACT_ABORT ON")).value(), 0u);
    auto refused = run(mssql_execute_counted(*client_, "UPDATE refused"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("The UPDATE statement conflicted."), std::string::npos);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"UPDATE three", "UPDATE two and one", "SET XACT_ABORT ON", "UPDATE refused"}));
}

}  // namespace
}  // namespace morvex::db::mssql
