// The interface's default bodies over the fake driver: the schema graph's filter, order, bound of
// eight tables and first-failure rule; the empty referenced-by list; close; the cancellable race.
#include "db/cancel.hpp"
#include "db/driver.hpp"

#include "db/db_test_support.hpp"

namespace morvex::db {
namespace {

using namespace testing;
using runtime::block_on;

// The fixed schema text differs from the one passed to the graph call, so a listing that took its
// schema from the entry would show up in the recorded arguments.
records::TableInfo table(std::string name, std::string type = "BASE TABLE") {
    return records::TableInfo{.name = std::move(name), .schema = "ignored", .table_type = std::move(type)};
}

// Per-table gates and failures for the listing calls, keyed by table name.
struct ListingScript {
    std::map<std::string, std::shared_ptr<Gate>> gates;
    std::map<std::string, std::string> failures;  // table -> error text of its column listing
};

// Both parameters are taken by value, so they live in the coroutine frame while it waits at a
// gate. The gate comes before the failure: a table with both fails only once it is let through.
// Calls other than the two listings pass at once.
boost::asio::awaitable<Result<void>> listing_hook(std::shared_ptr<ListingScript> script, Call call) {
    if (call.op != Op::list_columns && call.op != Op::list_foreign_keys) co_return Result<void>{};
    const auto &name = call.args.at(2);
    if (const auto gate = script->gates.find(name); gate != script->gates.end()) co_await gate->second->passed();
    // Only the column listing fails; the foreign key listing of the same table still succeeds.
    if (const auto failure = script->failures.find(name);
        failure != script->failures.end() && call.op == Op::list_columns)
        co_return make_error(failure->second);
    co_return Result<void>{};
}

class DefaultOperations : public ::testing::Test {
protected:
    DefaultOperations() {
        // The lambda shares the script rather than copying its contents, so gates and failures
        // that a test adds after construction still take effect.
        probe_->set_hook([script = script_](const Call &call) { return listing_hook(script, call); });
        probe_->edit_replies([](Replies &replies) {
            // Each table's listings name the table, so the graph can be checked entry by entry.
            replies.list_columns = [](const Call &call) -> Result<std::vector<records::ColumnInfo>> {
                return std::vector{records::ColumnInfo{.name = call.args.at(2) + ".id"}};
            };
            replies.list_foreign_keys = [](const Call &call) -> Result<std::vector<records::ForeignKeyInfo>> {
                return std::vector{records::ForeignKeyInfo{.name = call.args.at(2) + "_fk"}};
            };
        });
    }
    // This body runs before any member is destroyed, so listings still parked at a gate are
    // released while the runtime exists.
    ~DefaultOperations() override {
        for (auto &[name, gate] : script_->gates) gate->open();
    }

    void tables(std::vector<records::TableInfo> listed) {
        probe_->edit_replies(
            [&](Replies &replies) { replies.list_tables = always<std::vector<records::TableInfo>>(listed); });
    }
    // Stores a new closed gate under the name. The hook reads this map on runtime threads without
    // a lock, so gates must be added before the graph is started.
    std::shared_ptr<Gate> gate(const std::string &name) {
        auto &gate = script_->gates[name];
        gate = std::make_shared<Gate>();
        return gate;
    }
    // Temporaries made from these literals last until the full expression ends, and block_on waits
    // within it. Calls started in the background use the members below instead.
    auto graph() { return block_on(runtime_, driver_->get_schema_graph("db", "public")); }

    // Texts lent to operations started in the background must outlive them.
    const std::string database_ = "db";
    const std::string schema_ = "public";
    runtime::testing::HangGuard hang_guard_;
    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
    std::shared_ptr<ListingScript> script_ = std::make_shared<ListingScript>();
    std::shared_ptr<FakeDriverProbe> probe_ = std::make_shared<FakeDriverProbe>();
    SharedDriver driver_ = std::make_shared<FakeDriver>(probe_);
};

TEST_F(DefaultOperations, SchemaGraphKeepsOnlyExactBaseTableTypes) {
    // Only the exact texts "BASE TABLE" and "TABLE" pass. Other letter case, a leading blank and
    // longer names are dropped, which leaves a, b and the second a out of eight entries.
    tables({table("a", "BASE TABLE"), table("v", "VIEW"), table("b", "TABLE"), table("c", "base table"),
            table("d", "Table"), table("e", " TABLE"), table("f", "SYSTEM VIEW"), table("a", "TABLE")});
    const auto built = graph();
    ASSERT_TRUE(built.ok()) << built.message();
    std::vector<std::string> names;
    for (const auto &entry : *built) {
        names.push_back(entry.table.name);
        // The replies build these names from the requested table, so a result attached to the
        // wrong entry would not match.
        EXPECT_EQ(entry.columns.at(0).name, entry.table.name + ".id");
        EXPECT_EQ(entry.foreign_keys.at(0).name, entry.table.name + "_fk");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"})) << "a table listed twice is answered twice";
    for (const auto &call : probe_->calls())
        if (call.op == Op::list_columns) {
            EXPECT_EQ(call.args.at(1), "public") << "the routine's schema, not the entry's";
        }
}

TEST_F(DefaultOperations, SchemaGraphOfOnlyViewsListsNothingFurther) {
    tables({table("v1", "VIEW"), table("v2", "VIEW")});
    EXPECT_TRUE(graph().value().empty());
    // The filter leaves no table, so neither listing may be called even once.
    EXPECT_EQ(probe_->started(Op::list_columns), 0u);
    EXPECT_EQ(probe_->started(Op::list_foreign_keys), 0u);
}

TEST_F(DefaultOperations, SchemaGraphFailsWithTheTableListingsError) {
    probe_->edit_replies([](Replies &replies) {
        replies.list_tables = always_fail<std::vector<records::TableInfo>>("permission denied for schema public");
    });
    // The listing's error text comes back unchanged, and the graph stops before any table is
    // looked at.
    EXPECT_EQ(graph().message(), "permission denied for schema public");
    EXPECT_EQ(probe_->started(Op::list_columns), 0u);
}

TEST_F(DefaultOperations, SchemaGraphAnswersInTableOrderWithAtMostEightOutstanding) {
    std::vector<records::TableInfo> listed;
    std::vector<std::shared_ptr<Gate>> gates;
    // Each table gets its own gate, so the test alone decides which of them answers and when.
    for (int k = 0; k < 20; ++k) {
        listed.push_back(table("t" + std::to_string(k)));
        gates.push_back(gate("t" + std::to_string(k)));
    }
    tables(listed);
    auto pending = start(runtime_, driver_->get_schema_graph(database_, schema_));
    // With every gate closed, the first eight tables start and none can finish, so this count is
    // reached without relying on time.
    ASSERT_TRUE(probe_->wait_started(Op::list_columns, 8));
    // Tables 7 down to 1 answer while table 0 still waits: they stay outstanding.
    for (int k = 7; k >= 1; --k) gates[k]->open();
    ASSERT_TRUE(probe_->wait_finished(Op::list_columns, 7));
    // Both listings of the seven tables must have ended; otherwise the check below could pass
    // merely because a table was still at work.
    ASSERT_TRUE(probe_->wait_finished(Op::list_foreign_keys, 7));
    EXPECT_EQ(probe_->started(Op::list_columns), 8u) << "finished tables keep their place until collected";
    // Opened from last to first, so table order in the answer cannot come from the order of
    // completion.
    for (int k = 19; k >= 0; --k) gates[k]->open();
    const auto built = finish(pending);
    ASSERT_TRUE(built.ok()) << built.message();
    ASSERT_EQ(built->size(), 20u);
    for (int k = 0; k < 20; ++k) EXPECT_EQ((*built)[k].table.name, "t" + std::to_string(k));
    // The peak over the whole run, which also covers the tables started after the first eight.
    EXPECT_LE(probe_->max_running(Op::list_columns), 8u);
}

TEST_F(DefaultOperations, SchemaGraphReportsTheFirstFailureInTableOrder) {
    std::vector<records::TableInfo> listed;
    for (int k = 0; k < 12; ++k) listed.push_back(table("t" + std::to_string(k)));
    tables(listed);
    // Both tables fail, t5 first in time and t2 first in the table order. The graph must report
    // t2.
    script_->failures = {{"t5", "table t5 is broken"}, {"t2", "table t2 is broken"}};
    auto held = gate("t2");
    for (int k = 3; k < 12; ++k)
        if (k != 5) gate("t" + std::to_string(k));  // never let through: abandoned when t2 fails
    auto pending = start(runtime_, driver_->get_schema_graph(database_, schema_));
    ASSERT_TRUE(probe_->wait_finished(Op::list_columns, 3));  // t0, t1 and the failure of t5
    // Opened only after t5 has failed, so the later table's error is certainly there when t2 is
    // let through.
    held->open();
    EXPECT_EQ(finish(pending).message(), "table t2 is broken");
    // t0 and t1 were collected, so t8 and t9 took their places; nothing started after the failure.
    EXPECT_EQ(probe_->started(Op::list_columns), 10u);
    // The four are t0, t1, t5 and t2. The other started tables, t3, t4 and t6 to t9, are still at
    // their gates.
    EXPECT_EQ(probe_->finished(Op::list_columns), 4u) << "the held listings were abandoned, not finished";
}

TEST_F(DefaultOperations, SchemaGraphFailsAtALaterTableOnlyAfterTheEarlierOnes) {
    std::vector<records::TableInfo> listed;
    for (int k = 0; k < 6; ++k) listed.push_back(table("t" + std::to_string(k)));
    tables(listed);
    script_->failures = {{"t5", "table t5 is broken"}};
    EXPECT_EQ(graph().message(), "table t5 is broken");
    // Six tables fit within the bound of eight, so all of them start. The failing listing counts
    // as finished too, which makes six.
    EXPECT_EQ(probe_->finished(Op::list_columns), 6u);
}

TEST_F(DefaultOperations, ReferencedByIsEmptyAndCloseKeepsTheDriverUsable) {
    // The table does not exist, yet the default answers with an empty list and no error.
    const auto referenced = block_on(runtime_, driver_->list_referenced_by("db", "public", "no_such_table"));
    EXPECT_TRUE(referenced.value().empty());
    EXPECT_TRUE(block_on(runtime_, driver_->close()).ok());
    EXPECT_TRUE(block_on(runtime_, driver_->test_connection()).value());
    // The single recorded call is the connection test, which also shows that the driver still
    // works after close.
    EXPECT_EQ(probe_->calls().size(), 1u) << "neither default touches the database";
}

// The gate pointer is a parameter by value, so the coroutine frame keeps the gate alive while the
// query is held.
boost::asio::awaitable<Result<void>> hold_queries(std::shared_ptr<Gate> gate, Call call) {
    if (call.op == Op::execute_query) co_await gate->passed();
    co_return Result<void>{};
}

TEST_F(DefaultOperations, CancellableExecutionRacesTheToken) {
    records::QueryResult answer;
    answer.columns = {"n"};
    probe_->edit_replies([&](Replies &replies) { replies.execute_query = always<records::QueryResult>(answer); });

    // First of three runs: a token that is never cancelled lets the query's own answer through.
    runtime::CancellationToken untouched;
    const auto finished = block_on(runtime_, driver_->execute_query_cancellable("db", "select 1", untouched));
    EXPECT_EQ(finished.value().columns, answer.columns);

    runtime::CancellationToken already;
    // Cancelled before the call begins, so the cancellation must win although the fake could
    // answer at once.
    already.cancel();
    EXPECT_EQ(block_on(runtime_, driver_->execute_query_cancellable("db", "select 1", already)).message(),
              "Query cancelled");

    auto gate = std::make_shared<Gate>();
    probe_->set_hook([gate](const Call &call) { return hold_queries(gate, call); });
    runtime::CancellationToken token;
    // A baseline taken after the earlier runs, so the checks below need not assume whether the
    // already cancelled run reached the driver.
    const auto before = probe_->started(Op::execute_query);
    const std::string sql = "select pg_sleep(60)";  // lent to the operation until it ends
    auto pending = start(runtime_, driver_->execute_query_cancellable(database_, sql, token));
    ASSERT_TRUE(probe_->wait_started(Op::execute_query, before + 1));
    // Sent only after the query is known to be running, so this covers cancelling in the middle
    // and not before the start.
    token.cancel();
    EXPECT_EQ(finish(pending).message(), "Query cancelled");
    // The gate is still closed, so the result can only have come from the token.
    EXPECT_FALSE(gate->is_open());
    EXPECT_EQ(probe_->finished(Op::execute_query), before) << "the held execution was abandoned";
    // The fixture's destructor opens only the script's gates, so this one is opened here.
    gate->open();
}

}  // namespace
}  // namespace morvex::db
