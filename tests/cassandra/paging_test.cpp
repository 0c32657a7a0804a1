// Table pages and the query export of the Cassandra driver: the page statements as written, what
// the pager asks of a scripted node page by page and how it takes COUNT(*)'s answer, then offsets,
// totals, filters, sorts and names against the real test server, and the export stream into a
// real sink: several pages, refusals before any request, a query without rows, a reader that stops.
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cassandra/cql_peer.hpp"
#include "cassandra/driver_fixture.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/export_statement.hpp"
#include "db/cassandra/paging.hpp"
#include "support/export_stream_run.hpp"
#include "util/log.hpp"

namespace morvex::db::cassandra {
namespace {

namespace peer = morvex::testing::cql;
using morvex::testing::cassandra::connection_config;
using records::SortDirection;
using records::SortSpec;

// Exercises table pages and query exports at three levels: statement text alone, a scripted node
// whose received requests can be inspected, and a real server with filled tables. A page reads up
// to one row beyond offset plus limit; that extra row tells that more follow and gives the
// approximate total, which a larger COUNT(*) may replace. An export pushes rows through a bounded
// channel, so its reader runs on another thread, and the channel must be closed or finished before
// that reader is waited for.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
constexpr const char *cql_comment_refusal = "Filter rejected: CQL comment markers (`--` / `/* */`)";
constexpr const char *cql_line_comment_refusal = "Filter rejected: CQL line comment marker (`//`)";

// LIMIT is offset + limit + 1, because the server has no offset and the skipped rows must be read
// too: the third page gives 200 + 100 + 1 = 301. The page size depends on the limit alone, limit +
// 1 = 101 there, and stays at 5000 at most. LIMIT itself stops at 2147483647. In the overflow case
// a plain 64-bit sum would wrap round to 90 and quietly cut the result short.
TEST(CqlPageStatements, LimitPageSizeWhereAndOrder) {
    const struct {
        const char *label;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::uint64_t offset, limit;
        std::string page;
        std::int32_t page_size;
    } cases[] = {
        {"first page", {}, std::nullopt, 0, 100, R"(SELECT * FROM "ks"."t" LIMIT 101 ALLOW FILTERING)", 101},
        {"third page", {}, std::nullopt, 200, 100, R"(SELECT * FROM "ks"."t" LIMIT 301 ALLOW FILTERING)", 101},
        {"limit 0", {}, std::nullopt, 7, 0, R"(SELECT * FROM "ks"."t" LIMIT 8 ALLOW FILTERING)", 1},
        {"offset and limit overflow",
         {},
         std::nullopt,
         most - 10,
         100,
         R"(SELECT * FROM "ks"."t" LIMIT 2147483647 ALLOW FILTERING)",
         101},
        {"limit at the top",
         {},
         std::nullopt,
         0,
         most,
         R"(SELECT * FROM "ks"."t" LIMIT 2147483647 ALLOW FILTERING)",
         5000},
        {"page size capped", {}, std::nullopt, 0, 20000, R"(SELECT * FROM "ks"."t" LIMIT 20001 ALLOW FILTERING)", 5000},
        {"blank filter", {}, " \t\n", 0, 10, R"(SELECT * FROM "ks"."t" LIMIT 11 ALLOW FILTERING)", 11},
        {"filter trimmed",
         {},
         "  name = 'a''b' \n",
         0,
         10,
         R"(SELECT * FROM "ks"."t" WHERE name = 'a''b' LIMIT 11 ALLOW FILTERING)",
         11},
        {"sort",
         {{"a", SortDirection::Asc}, {"b", SortDirection::Desc}},
         "p = 1",
         0,
         10,
         R"(SELECT * FROM "ks"."t" WHERE p = 1 ORDER BY "a" ASC, "b" DESC LIMIT 11 ALLOW FILTERING)",
         11},
        {"quoted names",
         {{"c\"q", SortDirection::Asc}},
         std::nullopt,
         0,
         1,
         R"(SELECT * FROM "ks"."t" ORDER BY "c""q" ASC LIMIT 2 ALLOW FILTERING)",
         2},
    };
    for (const auto &c : cases) {
        const auto statements = cql_page_statements("ks", "t", c.sort, c.filter, c.offset, c.limit);
        ASSERT_TRUE(statements) << c.label << ": " << statements.message();
        EXPECT_EQ(statements->page, c.page) << c.label;
        EXPECT_EQ(statements->page_size, c.page_size) << c.label;
    }

    // The count statement shares the page's quoted names and trimmed filter but has no LIMIT,
    // since it must see the rows beyond the page as well.
    const auto named = cql_page_statements("k\"s", "t\"x", {}, " a = 1 ", 0, 1);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->page, R"(SELECT * FROM "k""s"."t""x" WHERE a = 1 LIMIT 2 ALLOW FILTERING)");
    EXPECT_EQ(named->count, R"(SELECT COUNT(*) FROM "k""s"."t""x" WHERE a = 1 ALLOW FILTERING)");
    // 5 + 10 + 1 = 16.
    EXPECT_EQ(cql_page_statements("ks", "t", {}, std::nullopt, 5, 10)->fetch_limit, 16u);
    // The sum stops at the top of the 64-bit range instead of wrapping to a small number. Unlike
    // the LIMIT in the text, the fetch limit is not cut down to 2147483647.
    EXPECT_EQ(cql_page_statements("ks", "t", {}, std::nullopt, most, 1)->fetch_limit, most);
}

// A backslash is an ordinary character in a CQL string, so 'x\' is complete and the `--` after it
// stands outside the quotes. With '' following, the quotes balance and the comment marker is
// refused; with a single ' following, the open string is what gets reported. Markers inside $$
// strings and quoted names are content and pass.
TEST(CqlPageStatements, FiltersAreJudgedByCqlRules) {
    const struct {
        std::string filter;
        const char *refusal;  // nullptr: accepted
    } cases[] = {
        {"a = 1 -- x", cql_comment_refusal},
        {"a = 1 // x", cql_line_comment_refusal},
        {"a = 1 /* x */", cql_comment_refusal},
        {R"(a = 'x\' -- '')", cql_comment_refusal},
        {R"(a = 'x\' -- ')", "Filter rejected: unterminated quoted string"},
        {"a = 1; DROP TABLE t", "Filter rejected: statement terminator (`;`)"},
        {"a IN (SELECT b FROM t)", "Filter rejected: nested `(SELECT ...)` subquery"},
        {"a = $$ -- $$", nullptr},
        {"\"a--b\" = 1", nullptr},
    };
    for (const auto &c : cases) {
        const auto statements = cql_page_statements("ks", "t", {}, c.filter, 0, 10);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(statements) << c.filter << ": " << statements.message();
        } else {
            EXPECT_EQ(statements.message(), c.refusal) << c.filter;
        }
    }
}

// The name is the same letter in every row, so the tests tell rows apart by id alone.
std::vector<peer::Cell> id_name(std::int32_t id) {
    return {peer::WireBytes().i32(id).done(), peer::WireBytes().raw({'n'}).done()};
}

// `ids` as a page of (id int, name text), with a paging state when more pages follow.
peer::Reply id_name_page(std::initializer_list<std::int32_t> ids, const std::optional<peer::Bytes> &paging_state) {
    std::vector<std::vector<peer::Cell>> rows;
    for (const auto id : ids) rows.push_back(id_name(id));
    return peer::Reply::result(
        peer::rows_result({{"id", peer::option(0x0009)}, {"name", peer::option(0x000D)}}, rows, paging_state));
}

// A reply of one row and one column; std::nullopt makes the cell null, which is different from a
// reply without rows.
peer::Reply one_cell(std::uint16_t type, std::optional<peer::Bytes> cell) {
    return peer::Reply::result(peer::rows_result({{"count", peer::option(type)}}, {{cell}}));
}

class CqlPagerOnAScriptedNode : public ::testing::Test {
protected:
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
    // connection therefore comes back as nullptr, and callers must assert the session before they
    // dereference it.
    std::shared_ptr<cql::CqlSession> connect(const peer::CqlPeer &node) {
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto session = runtime::block_on(runtime_, cql::CqlSession::connect(std::move(options)));
        EXPECT_TRUE(session) << session.message();
        return session ? std::move(session).value() : nullptr;
    }

    // Runs the pager on its own, without sort or filter, so that the requests the node records
    // come from paging alone and not from a catalog lookup by the driver.
    Result<records::FetchRowsResult> page(cql::CqlSession &session, std::uint64_t offset, std::uint64_t limit,
                                          bool count) {
        return runtime::block_on(runtime_,
                                 cql_fetch_rows_page(session, {}, {}, std::nullopt, "ks", "t", offset, limit, count));
    }

    // Joins the records connection by connection, so across several connections the order is not
    // one of time.
    static std::vector<peer::QueryRecord> queries(const peer::CqlPeer &node) {
        std::vector<peer::QueryRecord> all;
        for (const auto &connection : node.connections())
            all.insert(all.end(), connection.queries.begin(), connection.queries.end());
        return all;
    }

    runtime::Runtime runtime_;
};

TEST_F(CqlPagerOnAScriptedNode, AsksPageAfterPageWithThePagingStateUntilTheExtraRow) {
    peer::CqlPeer node;
    // Every page request gets the same three rows and the promise of more.
    node.script("SELECT * FROM", id_name_page({1, 2, 3}, peer::hex("ab01")));
    auto session = connect(node);
    ASSERT_TRUE(session);
    // Offset 2 and limit 3 give LIMIT 2 + 3 + 1 = 6 and page size 3 + 1 = 4. The node sends three
    // rows a page although four were asked for, so the pager has to count the rows it gets rather
    // than assume full pages.
    const auto result = page(*session, 2, 3, false);
    ASSERT_TRUE(result) << result.message();
    // Rows 1-2 skipped, 3 1 2 kept, the next 3 tells that more follow.
    EXPECT_EQ(records::to_json_text(result->rows), R"([[3,"n"],[1,"n"],[2,"n"]])");
    // 2 skipped, 3 kept and 1 extra row make 6: a lower bound, as the node still promised more.
    EXPECT_EQ(result->total_rows, 6);
    EXPECT_EQ(result->offset, 2u);
    EXPECT_EQ(result->limit, 3u);
    const auto sent = queries(node);
    ASSERT_EQ(sent.size(), 2u) << "no COUNT without counting";
    for (const auto &query : sent) {
        EXPECT_EQ(query.text, R"(SELECT * FROM "ks"."t" LIMIT 6 ALLOW FILTERING)");
        EXPECT_EQ(query.page_size, 4);
        EXPECT_TRUE(query.values.empty());
    }
    // The first request has no paging state and the second hands back the bytes of the first
    // reply. Text and page size must stay the same between them, because the state continues that
    // very query.
    EXPECT_FALSE(sent[0].paging_state);
    EXPECT_EQ(sent[1].paging_state, peer::hex("ab01"));
}

TEST_F(CqlPagerOnAScriptedNode, StopsAtTheFetchLimitOrTheLastPage) {
    peer::CqlPeer endless;
    endless.script("SELECT * FROM", id_name_page({1, 2}, peer::hex("01")));
    auto session = connect(endless);
    ASSERT_TRUE(session);
    // Limit 0 at offset 3: fetch limit 4 is reached after two pages, and the row at 3 exists.
    const auto empty = page(*session, 3, 0, false);
    ASSERT_TRUE(empty) << empty.message();
    EXPECT_EQ(empty->rows.size(), 0u);
    // The row at index 3 was seen, so the total is 3 + 1 = 4 although no row is returned.
    EXPECT_EQ(empty->total_rows, 4);
    EXPECT_EQ(queries(endless).size(), 2u);

    peer::CqlPeer last;
    last.script("SELECT * FROM", id_name_page({1, 2}, std::nullopt));
    session = connect(last);
    ASSERT_TRUE(session);
    // The node's only page has two rows and no paging state, so the pager runs out while still
    // skipping and must end after one request.
    const auto past = page(*session, 5, 10, false);
    ASSERT_TRUE(past) << past.message();
    EXPECT_EQ(past->rows.size(), 0u);
    EXPECT_EQ(past->total_rows, 5) << "past the end: the offset";
    EXPECT_EQ(queries(last).size(), 1u);
    // An offset beyond the signed range gives the top of it, not a negative total.
    EXPECT_EQ(page(*session, most - 1, 10, false)->total_rows, std::numeric_limits<std::int64_t>::max());
}

// The page always shows four rows, so 4 is the floor for the total. A count replaces it only when
// it is a non-null bigint and larger: 1000 wins, 1 does not, and 1000 in an int column is not
// taken. A failed count costs a warning but not the page, whose rows are already there.
TEST_F(CqlPagerOnAScriptedNode, CountAnswersTakenOnlyWhenTheyAreOneBigint) {
    const auto bigint = [](std::int64_t value) { return peer::WireBytes().i64(value).done(); };
    const struct {
        const char *label;
        peer::Reply count;
        std::int64_t total;
        bool logged;
    } cases[] = {
        {"a larger count", one_cell(0x0002, bigint(1000)), 1000, false},
        {"a smaller count", one_cell(0x0002, bigint(1)), 4, false},
        {"a null count", one_cell(0x0002, std::nullopt), 4, false},
        {"an int column", one_cell(0x0009, peer::WireBytes().i32(1000).done()), 4, false},
        {"no rows", peer::Reply::result(peer::rows_result({{"count", peer::option(0x0002)}}, {})), 4, false},
        {"not rows", peer::Reply::result(peer::void_result()), 4, false},
        {"a failure", peer::Reply::error(0x2200, "count refused"), 4, true},
    };
    for (const auto &c : cases) {
        peer::CqlPeer node;
        // The count statement does not contain "SELECT * FROM", so the two scripted answers cannot
        // be mistaken for each other.
        node.script("SELECT COUNT(*)", c.count);
        node.script("SELECT * FROM", id_name_page({1, 2, 3, 4}, std::nullopt));
        auto session = connect(node);
        ASSERT_TRUE(session);
        // Starts after the connection is made, so only what paging logs is counted below.
        util::log::ScopedCapture log;
        const auto result = page(*session, 0, 10, true);
        ASSERT_TRUE(result) << c.label << ": " << result.message();
        EXPECT_EQ(result->total_rows, c.total) << c.label;
        const auto sent = queries(node);
        // The page goes first and the count second, so sent[1] is the COUNT in every case,
        // including those whose answer is then ignored.
        ASSERT_EQ(sent.size(), 2u) << c.label;
        EXPECT_EQ(sent[1].text, R"(SELECT COUNT(*) FROM "ks"."t" ALLOW FILTERING)") << c.label;
        EXPECT_FALSE(sent[1].page_size) << c.label << ": unpaged";
        const auto records = log.records();
        if (c.logged) {
            ASSERT_EQ(records.size(), 1u) << c.label;
            EXPECT_EQ(records[0].level, util::log::Level::Warn);
            EXPECT_EQ(records[0].target, "morvex_lib::db::cassandra");
            EXPECT_EQ(records[0].message, "Cassandra COUNT(*) failed, using approximate total: count refused");
        } else {
            EXPECT_TRUE(records.empty()) << c.label;
        }
    }
}

TEST_F(CqlPagerOnAScriptedNode, PageFailuresAndRefusedFiltersSendNothingMore) {
    // All three calls below ask for a count, so a COUNT sent after a failure would show up in the
    // number of queries.
    peer::CqlPeer node;
    node.script("FROM \"ks\".\"bad\"", peer::Reply::error(0x2200, "Undefined column name x"));
    node.script("FROM \"ks\".\"void\"", peer::Reply::result(peer::void_result()));
    auto session = connect(node);
    ASSERT_TRUE(session);
    const auto failed = runtime::block_on(
        runtime_, cql_fetch_rows_page(*session, {}, {}, std::nullopt, "ks", "bad", 0, 10, true));
    EXPECT_EQ(failed.message(), "Undefined column name x");
    // A reply that succeeds but carries no rows fails the page; the same kind of reply to a COUNT
    // is merely ignored.
    const auto not_rows = runtime::block_on(
        runtime_, cql_fetch_rows_page(*session, {}, {}, std::nullopt, "ks", "void", 0, 10, true));
    EXPECT_EQ(not_rows.message(), "Result is not of Rows kind");
    EXPECT_EQ(queries(node).size(), 2u) << "no COUNT after a failed page";

    const auto refused = runtime::block_on(
        runtime_, cql_fetch_rows_page(*session, {}, {}, std::string("a = 1 // x"), "ks", "t", 0, 10, true));
    EXPECT_EQ(refused.message(), cql_line_comment_refusal);
    // Still the two earlier queries: the filter is judged while the statements are built, before
    // anything is sent.
    EXPECT_EQ(queries(node).size(), 2u);
}

TEST_F(CqlPagerOnAScriptedNode, FetchRowsListsTheColumnsFirst) {
    peer::CqlPeer node;
    // Only the catalog query is scripted to fail. Its message has to come back from fetch_rows
    // unchanged, and the loop below shows that the table itself was not read after it.
    node.script("system_schema.columns", peer::Reply::error(0x2200, "no schema here"));
    cql::SessionOptions options;
    options.contact_point = node.contact_point();
    auto driver = runtime::block_on(runtime_, CassandraDriver::connect_with(std::move(options)));
    ASSERT_TRUE(driver) << driver.message();
    const auto result = runtime::block_on(runtime_, (*driver)->fetch_rows("ks", "ks", "t", 0, 10, {}, std::nullopt));
    EXPECT_EQ(result.message(), "no schema here");
    for (const auto &query : queries(node))
        EXPECT_EQ(query.text.find("FROM \"ks\".\"t\""), std::string::npos) << query.text;
}

// ---- against the real server ---------------------------------------------------------------------

constexpr const char *keyspace = "morvex_cql_paging";
// Not a multiple of 100, so pages of 100 at offsets 0, 100 and 200 have 100, 100 and 50 rows and
// the last one ends short.
constexpr int item_count = 250;
// Leaves a part batch at the end of an export: seven batches of 1000 and one of 500.
constexpr int many_count = 7500;

// Expects an integer id in the first column of each row. The ids are copied out, so the result may
// be a temporary.
std::vector<std::int64_t> ids_of(const records::ResultRows &rows) {
    std::vector<std::int64_t> ids;
    for (const auto row : rows) ids.push_back(row[0].integer());
    return ids;
}

// Tests against the real server, sharing a table "items" of item_count rows. Tables are created
// only if missing and filled only if their count differs, so a test can run alone or after others
// without writing everything again.
class CassandraPaging : public morvex::testing::cassandra::CassandraDriverTest {
protected:
    CassandraPaging() : CassandraDriverTest(keyspace) {}

    void SetUp() override {
        CassandraDriverTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it must be
        // checked here before the server is used.
        if (IsSkipped() || HasFatalFailure()) return;
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, name text)", table("items")));
        fill("items", item_count);
    }

    // Rows (i, 'n<i>') for i below `count`, written unless the table already holds them all.
    void fill(const std::string &name, int count) {
        // Compares the number of rows only, not their content. Writing over a partly filled table
        // is harmless, as an INSERT in Cassandra replaces the row with the same key.
        auto counted = must(fmt::format("SELECT COUNT(*) FROM {}", table(name)));
        if (!counted.rows.empty() && counted.rows[0][0].integer() == count) return;
        // Writes 100 rows a batch, with std::min trimming the last one: for 250 rows the batches
        // start at 0, 100 and 200, and the third stops at id 249.
        for (int first = 0; first < count; first += 100) {
            std::string batch = "BEGIN UNLOGGED BATCH\n";
            for (int id = first; id < std::min(count, first + 100); ++id)
                batch += fmt::format("INSERT INTO {} (id, name) VALUES ({}, 'n{}');\n", table(name), id, id);
            must(batch + "APPLY BATCH");
        }
    }

    // A session apart from the fixture's driver, because cql_fetch_rows_page takes a session. As
    // in the scripted fixture, failure gives nullptr and the caller must assert.
    std::shared_ptr<cql::CqlSession> own_session() {
        auto session = run(cql::CqlSession::connect(
            session_options(connection_config(server_.host, server_.port, server_.user, server_.password))));
        EXPECT_TRUE(session) << session.message();
        return session ? std::move(session).value() : nullptr;
    }

    // Goes through the variant that takes the columns from the caller and sends no COUNT(*), so
    // its totals are only what the page itself saw.
    Result<records::FetchRowsResult> uncounted(const std::string &name, std::uint64_t offset, std::uint64_t limit,
                                               std::vector<SortSpec> sort = {},
                                               std::optional<std::string> filter = std::nullopt,
                                               const std::vector<records::ColumnInfo> &columns = {}) {
        return run(driver_->fetch_rows_with_columns(keyspace, "ignored", name, columns, offset, limit, std::move(sort),
                                                    std::move(filter)));
    }
};

TEST_F(CassandraPaging, OffsetsLimitsAndApproximateTotals) {
    // The total is exact only when the page reaches the end. At 0/100 the extra row makes it 101,
    // at 200/100 the rows run out at 250, and at 300/100 nothing is left, so the offset stands.
    // With limit 0 the probe row decides: at offset 249 it exists and gives 250, at 250 it does
    // not and the offset gives 250 too. The last case is held at the top of the signed range.
    const struct {
        std::uint64_t offset, limit;
        std::size_t rows;
        std::int64_t total;
    } cases[] = {
        {0, 100, 100, 101},  {100, 100, 100, 201},
        {200, 100, 50, 250}, {300, 100, 0, 300},
        {0, 0, 0, 1},        {249, 0, 0, 250},
        {250, 0, 0, 250},    {most - 10, 100, 0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &c : cases) {
        const auto result = uncounted("items", c.offset, c.limit);
        ASSERT_TRUE(result) << c.offset << "/" << c.limit << ": " << result.message();
        EXPECT_EQ(result->rows.size(), c.rows) << c.offset << "/" << c.limit;
        EXPECT_EQ(result->total_rows, c.total) << c.offset << "/" << c.limit;
    }
    // The three pages together hold every row once, in the server's order.
    std::set<std::int64_t> seen;
    for (std::uint64_t offset : {0, 100, 200}) {
        // insert reports false for an id already seen, so an overlap between pages fails here, and
        // a gap fails the size check after the loop. A set is used because the rows do not come in
        // the order of their ids.
        for (const auto id : ids_of(uncounted("items", offset, 100)->rows)) EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(item_count));

    // Counted, the total is COUNT(*) where it is larger than what the page saw.
    auto session = own_session();
    ASSERT_TRUE(session);
    const auto counted = [&](std::uint64_t offset) {
        return run(cql_fetch_rows_page(*session, {}, {}, std::nullopt, keyspace, "items", offset, 100, true))
            ->total_rows;
    };
    // COUNT(*) gives 250, more than the 101 rows the page saw.
    EXPECT_EQ(counted(0), item_count);
    // COUNT(*) still gives 250, but the offset 300 is larger and is kept.
    EXPECT_EQ(counted(300), 300);
}

// Differs from the uncounted calls in two ways: the total takes COUNT(*) into account, 250 instead
// of 101 at offset 0, and no columns are passed, so types and key flags must come from the
// catalog. The count carries the filter too, which is why the IN case gives 2 and not 250.
TEST_F(CassandraPaging, FetchRowsCountsWithTheCatalogsColumns) {
    const struct {
        std::uint64_t offset, limit;
        std::optional<std::string> filter;
        std::size_t rows;
        std::int64_t total;
    } cases[] = {
        {0, 100, std::nullopt, 100, item_count},  // COUNT(*), larger than the 101 the page saw
        {200, 100, std::nullopt, 50, item_count},
        {300, 100, std::nullopt, 0, 300},  // past the end: the offset, larger than the count
        {0, 10, "name IN ('n1', 'n2')", 2, 2},
    };
    for (const auto &c : cases) {
        const auto result = run(driver_->fetch_rows(keyspace, "ignored", "items", c.offset, c.limit, {}, c.filter));
        ASSERT_TRUE(result) << c.offset << ": " << result.message();
        EXPECT_EQ(result->rows.size(), c.rows) << c.offset;
        EXPECT_EQ(result->total_rows, c.total) << c.offset;
        ASSERT_EQ(result->columns.size(), 2u);
        EXPECT_EQ(result->columns[0].name, "id");
        EXPECT_TRUE(result->columns[0].is_primary_key);
        EXPECT_EQ(result->columns[1].name, "name");
        EXPECT_EQ(result->columns[1].data_type, "text");
    }
    EXPECT_EQ(run(driver_->fetch_rows(keyspace, "", "items", 0, 10, {}, "id = 1 -- x")).message(), cql_comment_refusal);
}

TEST_F(CassandraPaging, FiltersSortsAndColumnsInTheResultsOrder) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (p int, c int, \"we\"\"ird\" text, PRIMARY KEY (p, c))",
                     table("events")));
    for (int c = 1; c <= 3; ++c)
        must(fmt::format("INSERT INTO {} (p, c, \"we\"\"ird\") VALUES (1, {}, 'v{}')", table("events"), c, c));
    // A row in another partition: it must be missing from the results filtered by p = 1.
    must(fmt::format("INSERT INTO {} (p, c, \"we\"\"ird\") VALUES (2, 1, 'other')", table("events")));

    // Not a key column: the server wants ALLOW FILTERING, which every page carries.
    const auto filtered = uncounted("items", 0, 10, {}, "  name = 'n7'  ");
    ASSERT_TRUE(filtered) << filtered.message();
    EXPECT_EQ(records::to_json_text(filtered->rows), R"([[7,"n7"]])");
    EXPECT_EQ(filtered->total_rows, 1);

    // Listed in the reverse of the table's order on purpose. The result must match them by name,
    // put them in the order of its own cells and number them anew; otherwise the types would sit
    // over the wrong values.
    const std::vector<records::ColumnInfo> given = {{.name = "we\"ird", .data_type = "text"},
                                                    {.name = "c", .data_type = "int", .is_primary_key = true},
                                                    {.name = "p", .data_type = "int", .is_primary_key = true}};
    // The filter fixes the partition because Cassandra accepts ORDER BY only within a restricted
    // partition key.
    const auto sorted = uncounted("events", 0, 10, {{"c", SortDirection::Desc}}, "p = 1", given);
    ASSERT_TRUE(sorted) << sorted.message();
    EXPECT_EQ(records::to_json_text(sorted->rows), R"([[1,3,"v3"],[1,2,"v2"],[1,1,"v1"]])");
    std::vector<std::string> names;
    for (const auto &column : sorted->columns)
        names.push_back(column.name + "@" + std::to_string(column.ordinal_position));
    EXPECT_EQ(names, (std::vector<std::string>{"p@1", "c@2", "we\"ird@3"}));
    EXPECT_EQ(sorted->columns[2].data_type, "text");

    // A sort the server refuses. The console runs the statement the pager is expected to build,
    // with LIMIT 10 + 1 = 11, so equal messages show that the server's error is passed on
    // unaltered.
    const auto quoted_sort = uncounted("events", 0, 10, {{"we\"ird", SortDirection::Asc}}, "p = 1");
    const auto console = run(driver_->execute_query(
        "", fmt::format("SELECT * FROM {} WHERE p = 1 ORDER BY \"we\"\"ird\" ASC LIMIT 11 ALLOW FILTERING",
                        table("events"))));
    ASSERT_FALSE(console) << "the server orders by clustering columns only";
    EXPECT_EQ(quoted_sort.message(), console.message()) << "the server's own text";

    // A page without rows still names its columns.
    const auto none = uncounted("events", 0, 10, {}, "p = 99", given);
    ASSERT_TRUE(none) << none.message();
    EXPECT_EQ(none->rows.size(), 0u);
    EXPECT_EQ(none->total_rows, 0);
    ASSERT_EQ(none->columns.size(), 3u);
    EXPECT_EQ(none->columns[0].name, "p");

    EXPECT_EQ(uncounted("items", 0, 10, {}, "id = 1 // and the rest").message(), cql_line_comment_refusal);
}

// ---- the export stream ---------------------------------------------------------------------------

using db::testing::read_all;
using db::testing::stream_then_finish;

// The node's reading of a statement's start: its line comments end at "\r" too.
TEST(CassandraStreamQuery, AQueryIsASelectAsTheNodeReadsIt) {
    // SELECT must be a whole word in either case, after blanks and closed comments; a comment that
    // never closes hides everything behind it. In the "\r" case a reading that ended the line
    // comment only at "\n" would find SELECT first and take the statement for a query, though the
    // first word outside comments is DELETE.
    const struct {
        const char *text;
        bool query;
    } cases[] = {
        {"SELECT * FROM t", true},
        {"  select now() FROM system.local", true},
        {"-- a note\nSELECT 1", true},
        {"// a note\r\nSELECT 1", true},
        {"/* a */ /* b */SELECT 1", true},
        {"-- \r/*\nSELECT * FROM t */ DELETE FROM t WHERE k = 1", false},
        {"SELECTED", false},
        {"DELETE FROM t", false},
        {"/* never closed SELECT", false},
        {"-- only a comment SELECT", false},
    };
    for (const auto &the : cases) EXPECT_EQ(starts_as_cql_query(the.text), the.query) << the.text;
}

TEST(CassandraStreamQuery, RefusalsComeBeforeAnyRequest) {
    runtime::Runtime runtime;
    // No session: a request would crash.
    CassandraDriver driver(nullptr);
    const struct {
        const char *sql;
        const char *message;
    } cases[] = {
        {"", "Query is empty"},
        {"  ;  ", "Query is empty"},
        {"INSERT INTO ks.t (id) VALUES (1)", db::testing::not_a_query},
        {"UPDATE ks.t SET a = 1 WHERE id = 1", db::testing::not_a_query},
        {"DELETE FROM ks.t WHERE id = 1", db::testing::not_a_query},
        {"SELECT * FROM ks.t; DELETE FROM ks.t WHERE id = 1", db::testing::not_single},
    };
    for (const auto &c : cases) {
        // The receiver is kept in scope but not read: no row may reach the sink here.
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        ExportSink sink(std::move(sender));
        EXPECT_EQ(runtime::block_on(runtime, driver.stream_query("ks", c.sql, sink)).message(), c.message) << c.sql;
        EXPECT_EQ(sink.row_count(), 0u);
    }
}

// The query export of "SELECT * FROM ks.t" from the node, into a reader that takes at most
// `chunks` chunks, so that an export that does not stop ends too; its outcome and the rows pushed.
std::pair<Result<void>, std::uint64_t> export_taking(runtime::Runtime &runtime, const peer::CqlPeer &node,
                                                     std::uint64_t chunks) {
    cql::SessionOptions options;
    options.contact_point = node.contact_point();
    auto driver = runtime::block_on(runtime, CassandraDriver::connect_with(std::move(options)));
    // Returns before the reader thread exists, so there is nothing to close or wait for yet.
    if (!driver) return {std::move(driver).error(), 0};
    auto [sender, receiver] = ExportChannel::open(2);
    // The channel has room for only two chunks, so a second thread has to empty it while block_on
    // keeps this one busy with the export.
    auto reader = std::async(std::launch::async, [taking = std::move(receiver), chunks]() mutable {
        // Moved into a local so that the receiver is destroyed as soon as the lambda returns. Left
        // in the capture it could live on with the future, and the export would not learn that its
        // reader has gone.
        auto mine = std::move(taking);
        for (std::uint64_t taken = 0; taken < chunks && mine.receive(); ++taken) {
        }
    });
    ExportSink sink(std::move(sender));
    auto outcome = runtime::block_on(runtime, (*driver)->stream_query("", "SELECT * FROM ks.t", sink));
    // Read now, because the sink is moved away on the next line.
    const auto pushed = sink.row_count();
    { const auto done = std::move(sink); }  // closes the channel, so the reader ends
    // Must come after the sink is gone: a reader that has taken fewer than `chunks` chunks waits
    // for another until the channel closes.
    reader.get();
    return {std::move(outcome), pushed};
}

// A node that answers the paging state it was asked for would send the same page for ever: the
// export stops at the repeat, before its rows, and says why. The reader gives up after a hundred
// batches, so that an export that does not stop ends too.
TEST_F(CqlPagerOnAScriptedNode, AnExportStopsWhenTheNodeRepeatsItsPagingState) {
    peer::CqlPeer node;
    // Each reply carries the state ab01. The first request has no state, so its page is accepted;
    // the second asks with ab01 and gets ab01 back, which is the repeat.
    node.script("SELECT * FROM", id_name_page({1, 2}, peer::hex("ab01")));
    const auto [outcome, pushed] = export_taking(runtime_, node, 100);
    EXPECT_EQ(outcome.message(), "The Cassandra node answered a page with the paging state it was asked for, so the "
                                 "export would repeat that page without end; it was stopped.");
    const auto sent = queries(node);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].paging_state);
    EXPECT_EQ(sent[1].paging_state, peer::hex("ab01"));
}

// A node that alternates two paging states never repeats the one it was given: the export stops at
// the row limit of an export, before the page that would pass it, and says why.
TEST_F(CqlPagerOnAScriptedNode, AnExportStopsAtTheRowLimitWhenTheNodeAlternatesPagingStates) {
    // Large pages keep the number of requests small: 50 of them make up the limit of 1000000 rows.
    constexpr std::size_t page_rows = 20'000;
    const auto page_then = [](const peer::Bytes &paging_state) {
        const std::vector<std::vector<peer::Cell>> rows(page_rows, id_name(1));
        return peer::Reply::result(
            peer::rows_result({{"id", peer::option(0x0009)}, {"name", peer::option(0x000D)}}, rows, paging_state));
    };
    peer::CqlPeer node;
    // Replies take turns, so a request with 0a is answered with 0b and one with 0b with 0a. No
    // answer equals the state it was asked with, and the check for a repeated state cannot end
    // this export.
    node.script_in_turn("SELECT * FROM", {page_then(peer::hex("0a")), page_then(peer::hex("0b"))});
    // The header and the batches of the rows within the limit, and a few more.
    const auto [outcome, pushed] = export_taking(runtime_, node, export_request_row_limit / export_batch_rows + 10);
    EXPECT_EQ(outcome.message(), "The query has more than 1000000 matching rows; the export was stopped instead of "
                                 "being truncated. Narrow it down with a WHERE clause or a LIMIT.");
    // Exactly the limit: the rows of the page that would pass it are not pushed, not even in part.
    EXPECT_EQ(pushed, export_request_row_limit);
    // 1000000 / 20000 = 50 pages fill the limit, and one more request is needed to learn that
    // further rows exist.
    EXPECT_EQ(queries(node).size(), export_request_row_limit / page_rows + 1);
}

class CassandraExport : public CassandraPaging {
protected:
    // What one export gave: its result, the rows pushed, and the chunks as the reader saw them,
    // written as text.
    struct Run {
        Result<void> outcome;
        std::uint64_t pushed = 0;
        std::string seen;
    };

    // The reader starts before the export, since a full channel would otherwise have nobody to
    // empty it. The sender is handed over to stream_then_finish, and the reader's text is
    // collected only after that has completed.
    Run export_query(const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, read_all, std::move(receiver));
        auto exported = run(stream_then_finish(*driver_, "ignored", sql, std::move(sender)));
        return {std::move(exported.outcome), exported.pushed, reader.get()};
    }
};

TEST_F(CassandraExport, EveryPageGoesToTheSink) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, name text)", table("many")));
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, name text)", table("none")));
    fill("many", many_count);

    const auto many = export_query(fmt::format("SELECT * FROM {}", table("many")));
    ASSERT_TRUE(many.outcome.ok()) << many.outcome.message();
    EXPECT_EQ(many.pushed, static_cast<std::uint64_t>(many_count));
    std::string batches;
    // Whole-number division gives the seven full batches; the 500 rows left over are expected as
    // the final batch.
    for (int batch = 0; batch < many_count / 1000; ++batch) batches += " Rows(1000)";
    EXPECT_EQ(many.seen, "Columns(id,name)" + batches + " | Rows(500) End");

    // A leading comment and a closing semicolon are both accepted. The header follows the order of
    // the SELECT, name before id, and is sent although there are no rows.
    const auto none = export_query(fmt::format("  -- nothing\nSELECT name, id FROM {};", table("none")));
    ASSERT_TRUE(none.outcome.ok()) << none.outcome.message();
    EXPECT_EQ(none.seen, "Columns(name,id) | End");

    const auto one = export_query(fmt::format("select name FROM {} WHERE id = 42", table("items")));
    ASSERT_TRUE(one.outcome.ok()) << one.outcome.message();
    EXPECT_EQ(one.seen, R"(Columns(name) | Rows[["n42"]] End)");

    // The statement passes the local checks and fails on the server, so the export must report the
    // same text as the console does.
    const auto missing = export_query("SELECT * FROM morvex_no_such_keyspace.t");
    const auto console = run(driver_->execute_query("", "SELECT * FROM morvex_no_such_keyspace.t"));
    ASSERT_FALSE(console);
    EXPECT_EQ(missing.outcome.message(), console.message());
}

TEST_F(CassandraExport, AStatementIsJudgedAsTheServerReadsIt) {
    // The server ends a line comment at a carriage return as well as at a line feed, so what follows
    // "\r" is code to it: here the SELECT is inside a block comment and the DELETE is what runs.
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, name text)", table("kept")));
    must(fmt::format("INSERT INTO {} (id, name) VALUES (1, 'stays')", table("kept")));
    const auto hidden = export_query(
        fmt::format("-- \r/*\nSELECT * FROM {} */ DELETE FROM {} WHERE id = 1", table("kept"), table("kept")));
    EXPECT_EQ(hidden.outcome.message(), db::testing::not_a_query);
    // The message alone would not prove that nothing ran, so the row is looked up again.
    EXPECT_EQ(must(fmt::format("SELECT name FROM {} WHERE id = 1", table("kept"))).rows.size(), 1u)
        << "the export ran a DELETE";

    // A line comment at the end needs its line break on the server; "//" starts one as "--" does.
    for (const std::string &sql : {fmt::format("SELECT name FROM {} WHERE id = 42 -- the answer\n", table("items")),
                                   fmt::format("SELECT name FROM {} WHERE id = 42 // the answer\n", table("items")),
                                   fmt::format("// the answer\nSELECT name FROM {} WHERE id = 42", table("items"))}) {
        const auto commented = export_query(sql);
        EXPECT_TRUE(commented.outcome.ok()) << sql << ": " << commented.outcome.message();
        // All three spellings must give the same single row, so the comment changes neither the
        // statement nor its result.
        EXPECT_EQ(commented.seen, R"(Columns(name) | Rows[["n42"]] End)") << sql;
    }
}

TEST_F(CassandraExport, AStoppedReaderEndsTheStream) {
    // Created and filled here as well as in the test of all pages, so that neither depends on the
    // other having run.
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (id int PRIMARY KEY, name text)", table("many")));
    fill("many", many_count);
    auto [sender, receiver] = ExportChannel::open(2);
    // The reader takes the header and two batches, then goes away.
    auto reader = std::async(std::launch::async, [taking = std::move(receiver)]() mutable {
        // As a local, the receiver ends with the lambda, and that is the signal the export has to
        // notice.
        auto mine = std::move(taking);
        for (int taken = 0; taken < 3; ++taken) mine.receive();
    });
    ExportSink sink(std::move(sender));
    const auto outcome = run(driver_->stream_query("", fmt::format("SELECT * FROM {}", table("many")), sink));
    reader.get();
    EXPECT_EQ(outcome.message(), "The export was stopped.");
    // The reader took two batches, 2000 rows, and the channel holds only two chunks more, so an
    // export that noticed the stop cannot have pushed all 7500.
    EXPECT_LT(sink.row_count(), static_cast<std::uint64_t>(many_count));
}

}  // namespace
}  // namespace morvex::db::cassandra
