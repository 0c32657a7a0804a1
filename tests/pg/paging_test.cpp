// Table pages against the real test server, in a database of the test's own: the statements sent
// (checked in the statement trace: exact texts, extended protocol, nothing sent for a refusal), the
// order (several sort columns, json and xml as text, the primary key, none), filters, counts,
// LIMIT and OFFSET, column lists that no longer match the table, and names with quotes, blanks and
// non-ASCII letters. A filter that slips past the filter check still cannot add a statement.
#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>
#include <unistd.h>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/paging.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"
#include "pg/psql_oracle.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::pg_common {
namespace {

using records::ColumnInfo;
using records::SortDirection;
using records::SortSpec;
using Json = nlohmann::json;
using testing::PgTest;

constexpr const char *schema = "pa\"ge sch ü";
constexpr const char *items = "it\"em list ö";
// How the statements name them.
constexpr const char *items_from = R"("pa""ge sch ü"."it""em list ö")";

ColumnInfo column(std::string name, std::string data_type, bool is_primary_key = false) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(data_type);
    info.is_primary_key = is_primary_key;
    return info;
}

// The items table's columns as the column listing gives them.
std::vector<ColumnInfo> item_columns() {
    return {column("id", "integer", true), column("name", "text"), column("doc", "json"),
            column("body", "xml"),         column("loc", "point"), column("no\"te", "text")};
}

SortSpec asc(std::string name) { return {std::move(name), SortDirection::Asc}; }
SortSpec desc(std::string name) { return {std::move(name), SortDirection::Desc}; }

std::vector<Json> first_cells(const records::FetchRowsResult &page) {
    std::vector<Json> cells;
    for (const auto row : page.rows) cells.push_back(records::json_of(row[0]));
    return cells;
}

std::vector<std::string> texts_of(const std::vector<TracedStatement> &statements) {
    std::vector<std::string> texts;
    for (const auto &statement : statements) texts.push_back(statement.sql);
    return texts;
}

constexpr const char *begin_read_only = "BEGIN READ ONLY";
constexpr const char *rollback = "ROLLBACK";

// Every statement but the transaction's ends and the session check went over the extended
// protocol, without parameters but the relation's quoted name for the reading of its kind.
void expect_extended_without_parameters(const std::vector<TracedStatement> &statements) {
    for (const auto &statement : statements) {
        if (statement.sql == session_state_check || statement.sql == begin_read_only || statement.sql == rollback)
            continue;
        EXPECT_EQ(statement.protocol, TracedProtocol::Extended) << statement.sql;
        EXPECT_EQ(statement.parameters, statement.sql == reads_stored_rows_query ? Parameters{items_from} : Parameters{})
            << statement.sql;
    }
}

class PagingTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        admin_ = connect();
        ASSERT_NE(admin_, nullptr);
        // Suites run side by side on one server: the name carries this process's id.
        database_ = fmt::format("morvex_paging_{}", ::getpid());
        create_database(*admin_, database_);
        if (HasFatalFailure()) return;
        created_ = true;
        auto params = connect_params(config(), database_, SslMode::Disable);
        auto connected = run(
            Pool::connect(PoolFamily{std::move(params).value()},
                          {2, std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(60)}));
        ASSERT_TRUE(connected.ok()) << connected.message();
        pool_.emplace(std::move(connected).value());
        for (const char *sql : {
                 R"(CREATE SCHEMA "pa""ge sch ü")",
                 R"(CREATE TABLE "pa""ge sch ü"."it""em list ö" (id int PRIMARY KEY, name text, doc json, body xml,
                        loc point, "no""te" text))",
                 R"(INSERT INTO "pa""ge sch ü"."it""em list ö" VALUES
                        (3, 'b', '{"k":2}', '<a>2</a>', '(1,1)', 'x'), (1, 'a', '{"k":3}', '<a>3</a>', '(0,0)', NULL),
                        (4, 'b', '{"k":1}', '<a>1</a>', '(2,2)', 'O''Brien'), (2, 'c', NULL, NULL, NULL, 'y'))",
                 R"(CREATE TABLE "pa""ge sch ü".pair (a int, b int, v text, PRIMARY KEY (a, b)))",
                 R"(INSERT INTO "pa""ge sch ü".pair VALUES (2, 1, 'd'), (1, 2, 'b'), (1, 1, 'a'), (2, 0, 'c'))",
                 R"(CREATE TABLE "pa""ge sch ü".heap (v int))",
                 R"(INSERT INTO "pa""ge sch ü".heap VALUES (5), (3), (4))",
                 "CREATE TABLE public.victim (v int)",
                 // An operator the filter check takes for a quote: ` is a quote to it, an operator here.
                 "CREATE FUNCTION public.tick(bool, int) RETURNS bool LANGUAGE sql IMMUTABLE AS 'SELECT $1'",
                 "CREATE OPERATOR public.` (LEFTARG = bool, RIGHTARG = int, FUNCTION = public.tick)",
             }) {
            auto done = run(query_on(*pool_, sql));
            ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
        }
    }

    void TearDown() override {
        pool_.reset();
        if (created_) drop_database(*admin_, database_);
    }

    Result<records::FetchRowsResult> page(std::vector<ColumnInfo> columns, std::string table, std::uint64_t offset,
                                          std::uint64_t limit, std::vector<SortSpec> sort,
                                          std::optional<std::string> filter, bool count) {
        return run(fetch_rows_page(*pool_, std::move(columns), schema, std::move(table), offset, limit, std::move(sort),
                                   std::move(filter), count, PgSessionKind::Postgres));
    }

    bool victim_exists() {
        auto rows = run(query_on(*pool_, "SELECT to_regclass('public.victim') IS NOT NULL AS present"));
        if (!rows) return false;
        const auto present = rows->get<bool>(0, "present");
        return present && *present;
    }

    std::unique_ptr<Connection> admin_;
    std::string database_;
    bool created_ = false;
    std::optional<Pool> pool_;  // on the test's own database
};

TEST_F(PagingTest, PagesFilteredAndSortedRowsWithOneCountAndOnePageStatement) {
    struct Case {
        std::string label;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::uint64_t offset = 0;
        std::uint64_t limit = 10;
        bool count = true;
        std::vector<Json> ids;
        std::int64_t total;
        std::string where_and_order;  // what stands between the table and LIMIT
    };
    const std::vector<Case> cases = {
        {"no sort: the primary key", {}, std::nullopt, 0, 10, true, {1, 2, 3, 4}, 4, R"( ORDER BY "id")"},
        {"several sort columns naming the key: nothing added",
         {asc("name"), desc("id")},
         std::nullopt,
         0,
         10,
         true,
         {1, 4, 3, 2},
         4,
         R"( ORDER BY "name" ASC, "id" DESC)"},
        {"json as text, descending: nulls first",
         {desc("doc")},
         std::nullopt,
         0,
         10,
         true,
         {2, 1, 3, 4},
         4,
         R"( ORDER BY "doc"::text DESC, "id")"},
        {"xml as text, ascending: nulls last",
         {asc("body")},
         std::nullopt,
         0,
         10,
         true,
         {4, 3, 1, 2},
         4,
         R"( ORDER BY "body"::text ASC, "id")"},
        {"quoted column name and a quote in a literal",
         {asc("no\"te")},
         R"("no""te" <> 'O''Brien')",
         0,
         10,
         true,
         {3, 2},
         2,
         R"(WHERE "no""te" <> 'O''Brien' ORDER BY "no""te" ASC, "id")"},
        {"filter used untrimmed", {}, " name = 'b' ", 0, 10, true, {3, 4}, 2, R"(WHERE  name = 'b'  ORDER BY "id")"},
        {"blank filter: no WHERE", {}, " \t\n", 0, 10, true, {1, 2, 3, 4}, 4, R"( ORDER BY "id")"},
        {"offset and limit", {}, std::nullopt, 1, 2, true, {2, 3}, 4, R"( ORDER BY "id")"},
        {"limit 0 still counts", {}, std::nullopt, 0, 0, true, {}, 4, R"( ORDER BY "id")"},
        {"offset past the end still counts", {}, "id > 1", 10, 5, true, {}, 3, R"(WHERE id > 1 ORDER BY "id")"},
        {"no count", {desc("id")}, "id > 1", 0, 10, false, {4, 3, 2}, -1, R"(WHERE id > 1 ORDER BY "id" DESC)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        auto result = page(item_columns(), items, c.offset, c.limit, c.sort, c.filter, c.count);
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(first_cells(*result), c.ids);
        EXPECT_EQ(result->total_rows, c.total);
        EXPECT_EQ(result->offset, c.offset);
        EXPECT_EQ(result->limit, c.limit);
        EXPECT_EQ(result->columns.size(), item_columns().size());

        const std::string where = c.where_and_order.substr(0, c.where_and_order.find(" ORDER BY"));
        // A filter may call a routine: the session it ran on is checked after it. Without one the
        // table's kind is read first: a plain table's session needs no check.
        const bool filtered = !where.empty();
        // Each in a read-only transaction of its own, rolled back.
        std::vector<std::string> expected;
        if (!filtered) expected.push_back(reads_stored_rows_query);
        if (c.count) {
            expected.insert(
                expected.end(),
                {begin_read_only, fmt::format("SELECT COUNT(*) as cnt FROM {} {}", items_from, where), rollback});
        }
        expected.insert(expected.end(), {begin_read_only,
                                         fmt::format("SELECT * FROM {} {} LIMIT {} OFFSET {}", items_from,
                                                     c.where_and_order, c.limit, c.offset),
                                         rollback});
        if (filtered) expected.push_back(session_state_check);
        const auto statements = trace.statements();
        EXPECT_EQ(texts_of(statements), expected);
        expect_extended_without_parameters(statements);
    }
}

TEST_F(PagingTest, EveryValueArrivesAsTextAndFillsTheListedColumns) {
    const std::array<Json, 6> first_row = {1, "a", R"({"k":3})", "<a>3</a>", "(0,0)", nullptr};
    auto longer = item_columns();
    longer.push_back(column("dropped since", "text"));
    struct Case {
        std::string label;
        std::vector<ColumnInfo> columns;
        std::vector<Json> expected;
    };
    const std::vector<Case> cases = {
        {"the table's own columns", item_columns(), {first_row.begin(), first_row.end()}},
        {"a shorter list cuts each row", {column("id", "integer", true), column("name", "text")}, {1, "a"}},
        {"a longer list pads with null", longer,
         [&] {
             std::vector<Json> padded(first_row.begin(), first_row.end());
             padded.push_back(nullptr);
             return padded;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto result = page(c.columns, items, 0, 10, {}, std::nullopt, false);
        ASSERT_TRUE(result.ok()) << result.message();
        ASSERT_EQ(result->rows.size(), 4u);
        EXPECT_EQ(result->rows.width(), c.columns.size());
        EXPECT_EQ(records::json_of(result->rows[0]), c.expected);
        EXPECT_EQ(result->columns.size(), c.columns.size());
    }
}

TEST_F(PagingTest, WithoutASortTheListedKeyOrderDecidesOrNothingDoes) {
    struct Case {
        std::string label;
        std::string table;
        std::vector<ColumnInfo> columns;
        std::string sql;
        std::vector<Json> values;  // the last cell of each row, in page order
    };
    const std::vector<Case> cases = {
        {"key listed as a then b",
         "pair",
         {column("a", "integer", true), column("b", "integer", true), column("v", "text")},
         R"(SELECT * FROM "pa""ge sch ü"."pair"  ORDER BY "a", "b" LIMIT 10 OFFSET 0)",
         {"a", "b", "c", "d"}},
        {"key listed as b then a",
         "pair",
         {column("b", "integer", true), column("a", "integer", true), column("v", "text")},
         R"(SELECT * FROM "pa""ge sch ü"."pair"  ORDER BY "b", "a" LIMIT 10 OFFSET 0)",
         {"c", "a", "d", "b"}},
        {"no key: no ORDER BY at all",
         "heap",
         {column("v", "integer")},
         R"(SELECT * FROM "pa""ge sch ü"."heap"   LIMIT 10 OFFSET 0)",
         {5, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        auto result = page(c.columns, c.table, 0, 10, {}, std::nullopt, false);
        ASSERT_TRUE(result.ok()) << result.message();
        std::vector<Json> values;
        for (const auto row : result->rows) values.push_back(records::json_of(row[row.size() - 1]));
        // Without an ORDER BY the order is the server's: only the rows themselves are certain.
        if (c.table == "heap") {
            std::sort(values.begin(), values.end());
            EXPECT_EQ(values, (std::vector<Json>{3, 4, 5}));
        } else {
            EXPECT_EQ(values, c.values);
        }
        EXPECT_EQ(texts_of(trace.statements()),
                  (std::vector<std::string>{reads_stored_rows_query, begin_read_only, c.sql, rollback}));
    }
}

TEST_F(PagingTest, RefusalsSendNothingAndServerErrorsPassUnchanged) {
    struct Case {
        std::string label;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::string message;
        std::size_t sent;
    };
    const std::vector<Case> cases = {
        {"statement terminator",
         {},
         "id = 1; DELETE FROM public.victim",
         "Filter rejected: statement terminator (`;`)",
         0},
        {"line comment", {}, "id = 1 -- and so on", "Filter rejected: SQL comment markers (`--` / `/* */`)", 0},
        {"block comment", {}, "id = 1 /* x */", "Filter rejected: SQL comment markers (`--` / `/* */`)", 0},
        {"nested subquery", {}, "id IN ( select 1)", "Filter rejected: nested `(SELECT ...)` subquery", 0},
        {"union select", {}, "id = 1 UNION   SELECT 1", "Filter rejected: `UNION SELECT` clause", 0},
        {"unterminated literal", {}, "name = 'a", "Filter rejected: unterminated quoted string", 0},
        {"a geometric sort column",
         {asc("id"), desc("loc")},
         std::nullopt,
         "Column 'loc' (point) can't be sorted: PostgreSQL has no ordering for geometric values.",
         0},
        {"the filter is refused before the sort", {asc("loc")}, "1;", "Filter rejected: statement terminator (`;`)", 0},
        // Sent: the reading of the table's kind, the count in its transaction, then the start of
        // the page's and the failed page; the connection is then closed.
        {"a sort column the table lacks: the server decides",
         {asc("ghost")},
         std::nullopt,
         R"(error returned from database: column "ghost" does not exist)",
         6},
        {"a filter the server cannot run fails at the count, and its connection is closed",
         {},
         "nosuch = 1",
         R"(error returned from database: column "nosuch" does not exist)",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        auto result = page(item_columns(), items, 0, 10, c.sort, c.filter, true);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(trace.statements().size(), c.sent);
    }
}

TEST_F(PagingTest, AFilterThatSlipsPastTheCheckStillRunsNoSecondStatement) {
    // The check reads ` as a quote and sees no ";" here; the server reads an operator, and over the
    // simple protocol the DROP would run, in a text whose every statement succeeds.
    const std::string accepted = "true ` 1 ` 2";
    const std::string stacked =
        "true ` 1; DROP TABLE public.victim; SELECT * FROM (SELECT 1 AS id) AS s WHERE true ` 2";
    auto plain = page(item_columns(), items, 0, 10, {}, accepted, true);
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ(plain->total_rows, 4);

    for (const bool count : {true, false}) {
        SCOPED_TRACE(count ? "counted" : "not counted");
        auto result = page(item_columns(), items, 0, 10, {}, stacked, count);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(),
                  "error returned from database: cannot insert multiple commands into a prepared statement");
        EXPECT_TRUE(victim_exists());
    }
}

// A filter is the user's SQL and may call a routine that changes the session: another search_path
// or role, a session-level advisory lock. The count's setting is rolled back before the page runs,
// and the connection is checked after both and closed when changed, so no later query of the pool
// inherits the change.
TEST_F(PagingTest, AFilterCallingARoutineThatChangesTheSessionLeavesNothingInThePool) {
    const ScratchRole role(*this, *admin_, fmt::format("morvex_low_{}", ::getpid()));
    const std::string &low = role.name();
    auto postgres = run(postgres::PostgresDriver::connect(config()));
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    const auto session = [&] {
        auto answer = run((*postgres)->execute_query(
            database_, "SELECT concat_ws(' | ', current_user, current_setting('search_path'), (SELECT count(*) "
                       "FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid())) AS s"));
        return answer ? std::string(answer->rows[0][0].text()) : "error: " + answer.message();
    };
    const std::string as_fresh = session();
    ASSERT_EQ(as_fresh, config().user + R"( | "$user", public | 0)");

    const struct {
        const char *routine;
        std::string call;
    } cases[] = {
        {"sneaky_path", "set_config('search_path', 'nowhere', false)"},
        {"sneaky_role", fmt::format("set_config('role', '{}', false)", low)},
        // try: the page takes it again on the count's connection.
        {"sneaky_lock", "pg_try_advisory_lock(4242)"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.routine);
        ASSERT_TRUE(run(query_on(*pool_, fmt::format("CREATE FUNCTION public.{}() RETURNS int LANGUAGE plpgsql AS "
                                                     "$$ BEGIN PERFORM {}; RETURN 1; END $$",
                                                     each.routine, each.call)))
                        .ok());
        const std::string filter = fmt::format("public.{}() = 1", each.routine);
        auto counted = run((*postgres)->fetch_rows(database_, schema, items, 0, 10, {}, filter));
        ASSERT_TRUE(counted.ok()) << counted.message();
        EXPECT_EQ(counted->total_rows, 4);
        auto paged = run(
            (*postgres)->fetch_rows_with_columns(database_, schema, items, item_columns(), 0, 2, {}, filter));
        ASSERT_TRUE(paged.ok()) << paged.message();
        EXPECT_EQ(first_cells(*paged), (std::vector<Json>{1, 2}));
        for (int again = 0; again < 4; ++again) EXPECT_EQ(session(), as_fresh);
    }
}

// A view may call a routine that leaves on the session what no rollback undoes: a session-level
// advisory lock, a prepared statement. Unfiltered, its count and its page are still followed by the
// session check, and the changed connection is closed: psql takes the lock at once, and a console
// PREPARE of the same name runs.
TEST_F(PagingTest, AViewCallingARoutineThatChangesTheSessionLeavesNothingInThePool) {
    for (const char *sql : {
             "CREATE TABLE public.base (id int PRIMARY KEY)",
             "INSERT INTO public.base SELECT generate_series(1, 30)",
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
             "CREATE FUNCTION public.locks(int) RETURNS bool LANGUAGE plpgsql AS "
             "$$ BEGIN PERFORM pg_advisory_lock(4343); RETURN true; END $$",
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
             "CREATE FUNCTION public.prepares(int) RETURNS bool LANGUAGE plpgsql AS "
             "$$ BEGIN IF NOT EXISTS (SELECT FROM pg_prepared_statements WHERE name = 'rp') THEN "
             "EXECUTE 'PREPARE rp AS SELECT 1'; END IF; RETURN true; END $$",
             "CREATE VIEW public.locking AS SELECT id FROM public.base WHERE public.locks(id)",
             "CREATE VIEW public.preparing AS SELECT id FROM public.base WHERE public.prepares(id)",
         }) {
        auto done = run(query_on(*pool_, sql));
        ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
    }
    auto postgres = run(postgres::PostgresDriver::connect(config()));
    ASSERT_TRUE(postgres.ok()) << postgres.message();

    const struct {
        const char *view;
        std::function<std::string()> after;
        std::string as_fresh;
    } cases[] = {
        {"locking", [&] { return testing::advisory_lock_once_free(server_, database_, 4343); }, "t\n"},
        {"preparing",
         [&] {
             auto prepared = run((*postgres)->execute_query(database_, "PREPARE rp AS SELECT 2"));
             return prepared ? std::string("prepared") : prepared.message();
         },
         "prepared"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        for (const bool count : {true, false}) {
            SCOPED_TRACE(count ? "count and page" : "page");
            auto paged = count ? run((*postgres)->fetch_rows(database_, "public", c.view, 10, 5, {}, std::nullopt))
                               : run((*postgres)->fetch_rows_with_columns(
                                     database_, "public", c.view, {column("id", "integer")}, 10, 5, {}, std::nullopt));
            ASSERT_TRUE(paged.ok()) << paged.message();
            EXPECT_EQ(first_cells(*paged), (std::vector<Json>{11, 12, 13, 14, 15}));
            EXPECT_EQ(paged->total_rows, count ? 30 : -1);
            EXPECT_EQ(c.after(), c.as_fresh);
        }
    }
}

// Browsing never writes: a filter, or a view the table is, calling a routine that inserts is
// refused by the server, for the count and the page alike, on every page turn, and nothing of its
// writes stays; what the table holds is read by psql.
TEST_F(PagingTest, APageWhoseFilterOrViewWritesIsRefusedAndWritesNothing) {
    for (const char *sql :
         {"CREATE TABLE public.written (id int)",
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
          "CREATE FUNCTION public.fw(int) RETURNS bool LANGUAGE plpgsql AS "
          "$$ BEGIN INSERT INTO public.written VALUES ($1); RETURN true; END $$",
          "CREATE TABLE public.plain (id int PRIMARY KEY)", "INSERT INTO public.plain SELECT generate_series(1, 30)",
          "CREATE VIEW public.writing AS SELECT id FROM public.plain WHERE public.fw(id)"}) {
        auto done = run(query_on(*pool_, sql));
        ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
    }
    auto postgres = run(postgres::PostgresDriver::connect(config()));
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    const auto written = [&] { return testing::psql_in(server_, database_, "SELECT count(*) FROM public.written;"); };

    const struct {
        const char *label;
        const char *table;
        std::optional<std::string> filter;
        std::vector<SortSpec> sort;
    } cases[] = {
        {"a filter that writes", "plain", "public.fw(id)", {}},
        {"a filter that writes, sorted", "plain", "public.fw(id)", {desc("id")}},
        {"a view that writes", "writing", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (std::uint64_t turn = 0; turn < 3; ++turn) {
            auto counted = run((*postgres)->fetch_rows(database_, "public", c.table, turn * 5, 5, c.sort, c.filter));
            EXPECT_EQ(counted.ok() ? "rows" : counted.message(),
                      "error returned from database: cannot execute INSERT in a read-only transaction");
            auto paged = run((*postgres)->fetch_rows_with_columns(
                database_, "public", c.table, {column("id", "integer")}, turn * 5, 5, c.sort, c.filter));
            EXPECT_EQ(paged.ok() ? "rows" : paged.message(),
                      "error returned from database: cannot execute INSERT in a read-only transaction");
        }
        EXPECT_EQ(written(), "0\n");
    }
    auto readable = run((*postgres)->fetch_rows(database_, "public", "plain", 0, 5, {}, "id > 10"));
    ASSERT_TRUE(readable.ok()) << readable.message();
    EXPECT_EQ(readable->total_rows, 20);
    EXPECT_EQ(first_cells(*readable), (std::vector<Json>{11, 12, 13, 14, 15}));
}

TEST_F(PagingTest, BothDriversPageWithTheCallersColumnsOnTheRequestedDatabase) {
    auto postgres = run(postgres::PostgresDriver::connect(config()));
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    auto cockroach_config = config();
    cockroach_config.db_type = records::DbType::CockroachDb;
    auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
    ASSERT_TRUE(cockroach.ok()) << cockroach.message();

    for (auto *driver : {&*postgres, &*cockroach}) {
        StatementTrace trace;
        auto result = run((*driver)->fetch_rows_with_columns(database_, schema, items, item_columns(), 1, 2,
                                                             {desc("name")}, "id <> 3"));
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(first_cells(*result), (std::vector<Json>{4, 1}));
        EXPECT_EQ(result->total_rows, -1);
        EXPECT_EQ(texts_of(trace.containing(items_from)),
                  std::vector<std::string>{fmt::format(
                      R"(SELECT * FROM {} WHERE id <> 3 ORDER BY "name" DESC, "id" LIMIT 2 OFFSET 1)", items_from)});
        // Both kinds read the page in a read-only transaction that is rolled back.
        EXPECT_EQ(texts_of(trace.containing("READ ONLY")), std::vector<std::string>{begin_read_only});
        EXPECT_EQ(texts_of(trace.containing("ROLLBACK")), std::vector<std::string>{rollback});
        // CockroachDB's sessions keep their own checks: its pg_settings tells no source of a setting.
        EXPECT_EQ(trace.containing("RESET ALL").size(), driver == &*postgres ? 1U : 0U)
            << "the filtered page's session is checked on PostgreSQL alone";

        const auto missing = fmt::format("{}_missing", database_);
        EXPECT_EQ(
            run((*driver)->fetch_rows_with_columns(missing, schema, items, item_columns(), 0, 10, {}, "1;")).message(),
            fmt::format(R"(error returned from database: database "{}" does not exist)", missing));
    }
}

TEST_F(PagingTest, FetchRowsListsTheKindsOwnColumnsBeforeCountingAndPaging) {
    auto postgres = run(postgres::PostgresDriver::connect(config()));
    ASSERT_TRUE(postgres.ok()) << postgres.message();
    {
        StatementTrace trace;
        auto result = run((*postgres)->fetch_rows(database_, schema, items, 0, 2, {}, std::nullopt));
        ASSERT_TRUE(result.ok()) << result.message();
        std::vector<std::string> names;
        for (const auto &listed : result->columns) names.push_back(listed.name);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "doc", "body", "loc", "no\"te"}));
        EXPECT_EQ(first_cells(*result), (std::vector<Json>{1, 2}));
        EXPECT_EQ(result->total_rows, 4);
        const auto statements = texts_of(trace.statements());
        ASSERT_GE(statements.size(), 3u);
        ASSERT_GE(statements.size(), 6u);
        EXPECT_EQ(
            std::vector<std::string>(statements.end() - 6, statements.end()),
            (std::vector<std::string>{
                begin_read_only, fmt::format("SELECT COUNT(*) as cnt FROM {} ", items_from), rollback, begin_read_only,
                fmt::format(R"(SELECT * FROM {}  ORDER BY "id" LIMIT 2 OFFSET 0)", items_from), rollback}));
    }
    {
        // The listing has run when the filter is refused; nothing of the page has.
        StatementTrace trace;
        EXPECT_EQ(run((*postgres)->fetch_rows(database_, schema, items, 0, 2, {}, "id = 1 -- x")).message(),
                  "Filter rejected: SQL comment markers (`--` / `/* */`)");
        EXPECT_FALSE(trace.statements().empty());
        EXPECT_TRUE(trace.containing(items_from).empty());
    }

    // CockroachDB lists with its own catalog query, which PostgreSQL cannot run: its error ends the call.
    auto cockroach_config = config();
    cockroach_config.db_type = records::DbType::CockroachDb;
    auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
    ASSERT_TRUE(cockroach.ok()) << cockroach.message();
    const auto listing = run((*cockroach)->list_columns(database_, schema, items));
    ASSERT_FALSE(listing.ok());
    StatementTrace trace;
    EXPECT_EQ(run((*cockroach)->fetch_rows(database_, schema, items, 0, 2, {}, std::nullopt)).message(),
              listing.message());
    EXPECT_TRUE(trace.containing(items_from).empty());
}

TEST(SortKeys, JsonAndXmlCompareAsTextAndGeometricTypesAreRefused) {
    struct Case {
        std::string column;
        std::string data_type;
        std::string expected;  // the key, or the error text
    };
    const std::vector<Case> cases = {
        {"doc", "json", R"("doc"::text)"},
        {"Doc", " JSON ", R"("Doc"::text)"},
        {"x", "xml", R"("x"::text)"},
        {"jb", "jsonb", R"("jb")"},
        {"na\"me", "character varying(255)", R"("na""me")"},
        {"plain", "", R"("plain")"},
        {"loc", "point", "Column 'loc' (point) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"Area", " POLYGON ",
         "Column 'Area' (polygon) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"c", "circle(1)", "Column 'c' (circle) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"l", "line", "Column 'l' (line) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"s", "lseg", "Column 's' (lseg) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"b", "box", "Column 'b' (box) can't be sorted: PostgreSQL has no ordering for geometric values."},
        {"p", "path", "Column 'p' (path) can't be sorted: PostgreSQL has no ordering for geometric values."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column + " " + c.data_type);
        const auto key = sort_key_expression(c.column, c.data_type);
        EXPECT_EQ(key ? *key : key.message(), c.expected);
    }

    // The type is that of the first column named exactly so; an unlisted column has none.
    const std::vector<ColumnInfo> columns = {column("doc", "json"), column("doc", "text"), column("DOC", "point")};
    EXPECT_EQ(order_by_item(desc("doc"), columns).value(), R"("doc"::text DESC)");
    EXPECT_EQ(order_by_item(asc("Doc"), columns).value(), R"("Doc" ASC)");
    EXPECT_FALSE(order_by_item(asc("DOC"), columns).ok());
    EXPECT_EQ(primary_key_order({column("b", "int", true), column("x", "int"), column("a\"", "int", true)}),
              (std::vector<std::string>{R"("b")", R"("a""")"}));
}

}  // namespace
}  // namespace morvex::db::pg_common
