// The driver's catalog listings against a scripted client: which statements go out and in what
// order, how a failure of one statement leads to the next or to the listing's error, and how the
// answered rows become records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "answering_server.hpp"
#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

using testing::AnsweringServer;
using testing::Reply;

// Lets the rows below be written as nested braces, with text cells next to MssqlNull{} and the
// number cells.
MssqlCell text(std::string value) { return MssqlString{std::move(value)}; }

// Each test gets its own server, queue and driver, so no reply or logged text carries over from
// one test to the next. Within a test the log keeps growing until it is cleared.
class MssqlCatalogDriverTest : public ::testing::Test {
protected:
    MssqlCatalogDriverTest() {
        // A local copy for the lambda to capture by value; capturing the member directly would
        // capture this instead and tie the connector to the fixture.
        auto server = server_;
        auto connected = run(MssqlDriver::connect_with(
            ClientConfig{}, [server](const ClientConfig &) -> boost::asio::awaitable<Result<OpenedClient>> {
                co_return OpenedClient{std::make_unique<testing::AnsweringClient>(server), SessionIdentity{51, "t"}};
            }));
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // connect is thrown and fails the test before its body runs.
        if (!connected) throw std::runtime_error(connected.message());
        driver_ = std::move(connected).value();
    }

    // Blocks until the operation has ended, so the log can be read straight after the call.
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // Replies and failures share one queue; calls to reply and fail must be made in the order of
    // the statements they answer.
    void reply(MssqlResultSet rows) { server_->replies.emplace_back(std::move(rows)); }
    // A failure of Server kind is a refusal of the statement, not a broken connection, so a
    // listing may go on to its next statement.
    void fail(std::string message) {
        server_->replies.emplace_back(ClientError{ClientErrorKind::Server, std::move(message)});
    }

    // Comes before the driver so that it is destroyed after it.
    runtime::Runtime runtime_;
    std::shared_ptr<AnsweringServer> server_ = std::make_shared<AnsweringServer>();
    std::shared_ptr<MssqlDriver> driver_;
};

TEST_F(MssqlCatalogDriverTest, ListingsSendOneStatementAndSkipRowsOfAnotherShape) {
    // The NULL name is skipped, leaving two of the three rows, and "stock" moves up to index 1.
    reply({{"name"}, {{text("sales")}, {MssqlNull{}}, {text("stock")}}});
    auto databases = run(driver_->list_databases());
    ASSERT_TRUE(databases) << databases.message();
    ASSERT_EQ(databases->size(), 2u);
    EXPECT_EQ((*databases)[1].name, "stock");

    // The second row has one cell where the listing needs two, so it is left out and does not fail
    // the listing.
    reply({{"name", "rc"}, {{text("orders"), MssqlBigInt{12}}, {text("lone")}}});
    auto tables = run(driver_->list_tables("a]b", "O'Neil"));
    ASSERT_TRUE(tables) << tables.message();
    ASSERT_EQ(tables->size(), 1u);
    EXPECT_EQ((*tables)[0].row_count_estimate, 12);
    // The answer has no schema column; the schema in the record is the one that was asked for,
    // without any quoting.
    EXPECT_EQ((*tables)[0].schema, "O'Neil");

    // The column names are arbitrary because cells are taken by position. The eighth cell is the
    // primary key flag.
    reply({{"a", "b", "c", "d", "e", "f", "g", "h"},
           {{text("t"), text("id"), text("int"), text("NO"), MssqlNull{}, MssqlInt{1}, MssqlInt{1}, MssqlInt{1}}}});
    auto columns = run(driver_->list_columns("db", "dbo", "t"));
    ASSERT_TRUE(columns) << columns.message();
    ASSERT_EQ(columns->size(), 1u);
    EXPECT_TRUE((*columns)[0].is_primary_key);

    // Nothing is queued for this call, so it gets an empty result: no schemas is a successful,
    // empty listing.
    auto schemas = run(driver_->list_schemas("a]b"));
    ASSERT_TRUE(schemas) << schemas.message();
    EXPECT_TRUE(schemas->empty());

    // The log was not cleared between the calls, so this also proves that each listing sent a
    // single statement.
    EXPECT_EQ(server_->sent,
              (std::vector<std::string>{mssql_databases_query(), mssql_tables_query("a]b", "O'Neil"),
                                        mssql_columns_query("db", "dbo", "t"), mssql_schemas_query("a]b")}));
}

// These listings have no second statement to try: one text goes out for each call and the server's
// message comes back word for word.
TEST_F(MssqlCatalogDriverTest, AFailedStatementIsTheListingsErrorUnchanged) {
    const std::string error = "Database 'nope' does not exist. Make sure that the name is entered correctly.";
    fail(error);
    EXPECT_EQ(run(driver_->list_functions("nope", "dbo")).message(), error);
    fail(error);
    EXPECT_EQ(run(driver_->list_foreign_keys("nope", "dbo", "t")).message(), error);
    EXPECT_EQ(server_->sent, (std::vector<std::string>{mssql_functions_query("nope", "dbo"),
                                                       mssql_foreign_keys_query("nope", "dbo", "t")}));
}

TEST_F(MssqlCatalogDriverTest, TriggersFallBackOnceAndThenListNothing) {
    // The statements in the order they must go out: the full one first, then the one that does
    // without sys.trigger_events.
    const std::vector<std::string> both = {mssql_triggers_query("db", "dbo", "t"),
                                           mssql_triggers_fallback_query("db", "dbo", "t")};
    fail("The SELECT permission was denied on the object 'trigger_events'");
    // The fallback answers with the same four columns as the first statement, so its rows become
    // records in the same way.
    reply({{"name", "table_name", "event_s", "timing"}, {{text("audit"), text("t"), text("MODIFY"), text("AFTER")}}});
    auto triggers = run(driver_->list_triggers("db", "dbo", "t"));
    ASSERT_TRUE(triggers) << triggers.message();
    ASSERT_EQ(triggers->size(), 1u);
    EXPECT_EQ((*triggers)[0].timing, "AFTER");
    EXPECT_EQ(server_->sent, both);

    server_->sent.clear();
    fail("denied");
    // When the fallback fails too, the listing succeeds with no triggers. The caller sees neither
    // message, unlike with indexes, where the second failure is reported.
    fail("denied again");
    triggers = run(driver_->list_triggers("db", "dbo", "t"));
    ASSERT_TRUE(triggers) << triggers.message();
    EXPECT_TRUE(triggers->empty());
    EXPECT_EQ(server_->sent, both);
}

TEST_F(MssqlCatalogDriverTest, IndexesComeFromTheAggregateOrElseFromOneRowPerColumn) {
    const auto aggregated = mssql_indexes_aggregated_query("db", "dbo", "t");
    const auto per_column = mssql_index_columns_query("db", "dbo", "t");
    // One script and its outcome: the replies in queue order, the statements they must draw out,
    // and what the caller gets.
    struct Case {
        std::vector<Reply> replies;
        std::vector<std::string> sent;
        std::vector<std::string> names;  // or the error when it starts with "!"
    };
    // Queued as ix_a, IX_b but expected back as IX_b, ix_a: the per-column path orders names by
    // byte, and capital letters come before small ones.
    const MssqlResultSet column_rows{{"name", "is_unique", "type_desc", "col", "key_ordinal"},
                                     {{text("ix_a"), MssqlBit{true}, text("NONCLUSTERED"), text("a"), MssqlInt{1}},
                                      {text("IX_b"), MssqlBit{false}, text("NONCLUSTERED"), text("b"), MssqlInt{1}}}};
    // An aggregate answer with rows ends the listing. A failed or an empty one leads to the
    // per-column statement, and that statement's answer is final: no rows give an empty list, a
    // failure gives its own error.
    const std::vector<Case> cases = {
        {{MssqlResultSet{{"name", "is_unique", "type_desc", "cols"},
                         {{text("ix_a"), MssqlBit{true}, text("NONCLUSTERED"), text("a,b")}}}},
         {aggregated},
         {"ix_a"}},
        {{ClientError{ClientErrorKind::Server, "'STRING_AGG' is not a recognized built-in function name."},
          column_rows},
         {aggregated, per_column},
         {"IX_b", "ix_a"}},
        {{MssqlResultSet{}, MssqlResultSet{}}, {aggregated, per_column}, {}},
        {{MssqlResultSet{}, ClientError{ClientErrorKind::Server, "Invalid object name"}},
         {aggregated, per_column},
         {"!Invalid object name"}},
    };
    for (const auto &c : cases) {
        server_->sent.clear();
        // Replaces the whole queue, so a reply left unused by one case cannot answer the first
        // statement of the next.
        server_->replies.assign(c.replies.begin(), c.replies.end());
        auto indexes = run(driver_->list_indexes("db", "dbo", "t"));
        // Success and failure are folded into one list, so a single comparison covers both; the
        // "!" keeps an error from passing for an index name.
        std::vector<std::string> names;
        if (!indexes) {
            names.push_back("!" + indexes.message());
        } else {
            for (const auto &index : *indexes) names.push_back(index.name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(server_->sent, c.sent);
    }
}

TEST_F(MssqlCatalogDriverTest, LoginsAreListedAndAFailureListsNone) {
    reply({{"name"}, {{text("app")}, {text("sa")}}});
    auto logins = run(driver_->list_roles());
    ASSERT_TRUE(logins) << logins.message();
    ASSERT_EQ(logins->size(), 2u);
    EXPECT_TRUE((*logins)[0].can_login);

    // A refused login listing counts as no logins, and no other statement is tried: two calls
    // leave two texts in the log.
    fail("Login failed");
    logins = run(driver_->list_roles());
    ASSERT_TRUE(logins) << logins.message();
    EXPECT_TRUE(logins->empty());
    EXPECT_EQ(server_->sent, std::vector<std::string>(2, mssql_logins_query()));
}

TEST_F(MssqlCatalogDriverTest, TheSchemaGraphGroupsColumnsAndKeysByTable) {
    // The three replies are used in the order tables, columns, foreign keys. The table list
    // decides which tables are in the graph and in what order.
    reply({{"name", "rc"}, {{text("orders"), MssqlInt{3}}, {text("empty"), MssqlInt{0}}}});
    // Builds the eight cells of a column row, of which only the table and column names matter
    // here.
    auto column = [](const char *table, const char *name) {
        return MssqlRow{text(table), text(name),  text("int"), text("NO"),
                        MssqlNull{}, MssqlInt{1}, MssqlInt{0}, MssqlInt{0}};
    };
    // The columns statement reads views as well as tables, so it can return rows for names that
    // the table list lacks. The a_view column must be dropped and must not add a third entry.
    reply({{"a", "b", "c", "d", "e", "f", "g", "h"},
           {column("orders", "id"), column("orders", "customer_id"), column("a_view", "x")}});
    // Cells four and five, the referenced schema and table, are joined into "sales.customers" in
    // the record.
    reply({{"a", "b", "c", "d", "e", "f", "g", "h"},
           {{text("orders"), text("fk"), text("customer_id"), text("sales"), text("customers"), text("id"),
             text("NO_ACTION"), text("CASCADE")}}});
    auto graph = run(driver_->get_schema_graph("db", "dbo"));
    ASSERT_TRUE(graph) << graph.message();
    ASSERT_EQ(graph->size(), 2u);
    EXPECT_EQ((*graph)[0].table.name, "orders");
    ASSERT_EQ((*graph)[0].columns.size(), 2u);
    EXPECT_EQ((*graph)[0].columns[1].name, "customer_id");
    ASSERT_EQ((*graph)[0].foreign_keys.size(), 1u);
    EXPECT_EQ((*graph)[0].foreign_keys[0].referenced_table, "sales.customers");
    // A table without columns or keys stays in the graph with empty lists.
    EXPECT_EQ((*graph)[1].table.name, "empty");
    EXPECT_TRUE((*graph)[1].columns.empty());
    EXPECT_TRUE((*graph)[1].foreign_keys.empty());
    // std::nullopt asks for the whole schema at once, so the graph costs three statements however
    // many tables there are.
    EXPECT_EQ(server_->sent,
              (std::vector<std::string>{mssql_tables_query("db", "dbo"), mssql_columns_query("db", "dbo", std::nullopt),
                                        mssql_foreign_keys_query("db", "dbo", std::nullopt)}));
}

TEST_F(MssqlCatalogDriverTest, TheSchemaGraphStopsAtTheFirstFailure) {
    // Puts the failure at the first, second and third statement in turn. With failing at 2, two
    // empty replies are followed by "step 2", and three texts are sent.
    for (std::size_t failing = 0; failing < 3; ++failing) {
        server_->sent.clear();
        server_->replies.clear();
        // An empty answer does not end the work: after an empty table list the columns are still
        // asked for, otherwise the later failures would never be reached.
        for (std::size_t i = 0; i < failing; ++i) reply({});
        fail("step " + std::to_string(failing));
        auto graph = run(driver_->get_schema_graph("db", "dbo"));
        ASSERT_FALSE(graph);
        EXPECT_EQ(graph.message(), "step " + std::to_string(failing));
        EXPECT_EQ(server_->sent.size(), failing + 1);
    }
}

}  // namespace
}  // namespace morvex::db::mssql
