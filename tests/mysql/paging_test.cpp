// Table pages of the MySQL family: the exact count and page statements (quoted names, the filter
// as typed, sort keys or else the primary key, LIMIT and OFFSET) and the refused filters; then
// against the real MariaDB: pages of a 120-row table, sorts, filters, counts, the cells of the
// listed columns by name (an INVISIBLE one among them), refusals that send nothing (a function with a
// side effect tells), server errors, and the three drivers paging with their callers' columns or
// with the table's listed ones.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/mysql_common/paging.hpp"
#include "db/mysql_common/pool.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/data_changes.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::ColumnInfo;
using records::SortDirection;
using records::SortSpec;

// Every column is typed "int" whatever it really holds, and `primary_key_position` keeps its
// default. The cells therefore have to take their type from the server, and a key built from such
// columns falls back to list order unless a test sets the positions itself.
ColumnInfo column(std::string name, bool is_primary_key = false) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = "int";
    info.is_primary_key = is_primary_key;
    return info;
}

// Names go in raw: quoting belongs to the statement builder, so asc("a`b") has to come out as
// `a``b` ASC.
SortSpec asc(std::string name) { return {std::move(name), SortDirection::Asc}; }
SortSpec desc(std::string name) { return {std::move(name), SortDirection::Desc}; }

// Pure text comparison, no server needed. The texts are matched to the last space: the filter and
// the ordering each leave their separating space behind when they are empty, which is why a bare
// page has three spaces before LIMIT.
TEST(MySqlPageStatements, ExactTextsForSortsKeysFiltersAndNames) {
    // The key columns sit apart and in the order b, a, so a key order taken from the alphabet or
    // from adjacent columns would show up as a different text.
    const std::vector<ColumnInfo> keyed = {column("b", true), column("x"), column("a", true)};
    struct Case {
        std::string label;
        std::string database;
        std::string table;
        std::vector<ColumnInfo> columns;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::uint64_t offset;
        std::uint64_t limit;
        bool count;
        // Empty exactly when `count` is false: the builder then has to return no count statement
        // at all, not an empty string.
        std::optional<std::string> count_sql;
        std::string page_sql;
    };
    // In the sort-list case the caller names x, ghost and a. The key is b, a; a is already there
    // with its own direction, so only `b` is appended, without a direction. "ghost" is in no
    // column list and still passes, leaving the server to judge it.
    const std::vector<Case> cases = {
        {"nothing to filter or order: the spaces stay",
         "shop",
         "items",
         {column("v")},
         {},
         std::nullopt,
         0,
         100,
         true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT `v` FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
        {"no sort: the listed key columns in list order, no direction",
         "shop",
         "items",
         keyed,
         {},
         std::nullopt,
         40,
         20,
         true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT `b`, `x`, `a` FROM `shop`.`items`  ORDER BY `b`, `a` LIMIT 20 OFFSET 40"},
        {"a sort list, then the key columns it does not name; names not checked against the list",
         "shop",
         "items",
         keyed,
         {desc("x"), asc("ghost"), desc("a")},
         std::nullopt,
         0,
         100,
         true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT `b`, `x`, `a` FROM `shop`.`items`  ORDER BY `x` DESC, `ghost` ASC, `a` DESC, `b` LIMIT 100 OFFSET 0"},
        {"filter as typed, its surrounding white space kept",
         "shop",
         "items",
         keyed,
         {},
         "  x > 3 AND note = 'it''s; -- # /* fine' \t",
         0,
         100,
         true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` WHERE   x > 3 AND note = 'it''s; -- # /* fine' \t",
         "SELECT `b`, `x`, `a` FROM `shop`.`items` WHERE   x > 3 AND note = 'it''s; -- # /* fine' \t ORDER BY `b`, `a` "
         "LIMIT 100 OFFSET 0"},
        {"a blank filter (also Unicode white space) is none",
         "shop",
         "items",
         {column("v")},
         {},
         " \t\n\u3000",
         0,
         100,
         true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT `v` FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
        {"no count: the page alone",
         "shop",
         "items",
         keyed,
         {},
         "x = 1",
         0,
         0,
         false,
         std::nullopt,
         "SELECT `b`, `x`, `a` FROM `shop`.`items` WHERE x = 1 ORDER BY `b`, `a` LIMIT 0 OFFSET 0"},
        {"backticks doubled in every name",
         "sh`op",
         "it`ems ö",
         {column("k`ey", true)},
         {},
         std::nullopt,
         0,
         100,
         true,
         "SELECT COUNT(*) as cnt FROM `sh``op`.`it``ems ö` ",
         "SELECT `k``ey` FROM `sh``op`.`it``ems ö`  ORDER BY `k``ey` LIMIT 100 OFFSET 0"},
        {"a sort name with a backtick, and the largest numbers in plain decimal",
         "shop",
         "items",
         {},
         {asc("a`b")},
         std::nullopt,
         18446744073709551615ULL,
         18446744073709551615ULL,
         false,
         std::nullopt,
         "SELECT * FROM `shop`.`items`  ORDER BY `a``b` ASC LIMIT 18446744073709551615 OFFSET 18446744073709551615"},
        {"no columns listed: every column, no key order",
         "shop",
         "items",
         {},
         {},
         std::nullopt,
         0,
         100,
         false,
         std::nullopt,
         "SELECT * FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto statements = page_statements(c.database, c.table, c.columns, c.offset, c.limit, c.sort, c.filter,
                                                c.count);
        // The lines below dereference the result, so a refusal has to end the test here; the trace
        // label tells which case it was.
        ASSERT_TRUE(statements.ok()) << statements.message();
        EXPECT_EQ(statements->count, c.count_sql);
        EXPECT_EQ(statements->page, c.page_sql);
    }
}

// A sort on a column with equal values gives no fixed order between two pages, so rows could
// repeat or go missing across them. The key columns behind the sort make the order total, and the
// export statement has to follow the same rule as the page.
TEST(MySqlPageStatements, TiesBreakByTheKeyInItsDeclaredOrderInPagesAndExports) {
    // Declared as PRIMARY KEY (b, a), listed in table order.
    std::vector<ColumnInfo> columns = {column("a", true), column("x"), column("b", true)};
    // Positions count from 1 and win over list order: the list reads a, x, b, yet b has position 1
    // and a has position 2, so the key order is `b`, `a`.
    columns[0].primary_key_position = 2;
    columns[2].primary_key_position = 1;
    const auto statements =
        page_statements("shop", "items", columns, 100, 100, {desc("x")}, std::nullopt, false).value();
    EXPECT_EQ(statements.page,
              "SELECT `a`, `x`, `b` FROM `shop`.`items`  ORDER BY `x` DESC, `b`, `a` LIMIT 100 OFFSET 100");
    // The export text has the page's ordering but no LIMIT or OFFSET. Sorting by a already covers
    // one key column, so just `b` is added at the end.
    EXPECT_EQ(table_rows_statement("shop", "items", columns, {asc("a"), desc("x")}, std::nullopt).value(),
              "SELECT `a`, `x`, `b` FROM `shop`.`items`  ORDER BY `a` ASC, `x` DESC, `b`");
    EXPECT_EQ(table_rows_statement("shop", "items", columns, {}, std::nullopt).value(),
              "SELECT `a`, `x`, `b` FROM `shop`.`items`  ORDER BY `b`, `a`");
}

// These go through the builder without a session's sql_mode, and backslashes count as escapes
// there: in the last case \' does not close the string, so the # is inside it and the complaint is
// the open quote, not a comment.
TEST(MySqlPageStatements, RefusedFiltersNameTheirReason) {
    struct Case {
        std::string filter;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"x = 1; DROP TABLE items", "Filter rejected: statement terminator (`;`)"},
        {"x = 1 -- rest", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x = 1 /*! OR 1 */", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        // "#" would hide the ORDER BY and the LIMIT that follow the filter on its line.
        {"x = 1 #", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x = 1 OR `#` = 2 # hidden", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x IN ( SELECT id FROM secret)", "Filter rejected: nested `(SELECT ...)` subquery"},
        {"x = 1 UNION ALL SELECT 2", "Filter rejected: `UNION SELECT` clause"},
        {"note = 'open", "Filter rejected: unterminated quoted string"},
        {R"(note = 'a\' OR 1 #)", "Filter rejected: unterminated quoted string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        // A refusal must not depend on whether a count was asked for, since the filter goes into
        // the page statement either way.
        for (const bool count : {true, false}) {
            const auto statements = page_statements("shop", "items", {column("x", true)}, 0, 10, {}, c.filter, count);
            ASSERT_FALSE(statements.ok());
            EXPECT_EQ(statements.message(), c.message);
        }
    }
}

// A session under NO_BACKSLASH_ESCAPES ends a string at the quote after a backslash: the filter
// must hold as one condition when read that way too, and a doubled quote stays safe in both.
TEST(MySqlPageFilter, JudgedAsTheSessionReadsBackslashes) {
    const std::string comment = "Filter rejected: SQL comment markers (`--` / `/* */`)";
    const std::string terminator = "Filter rejected: statement terminator (`;`)";
    const std::string unterminated = "Filter rejected: unterminated quoted string";
    struct Case {
        // No filter and a blank one are accepted in both readings, as nothing of them reaches the
        // statement.
        std::optional<std::string> filter;
        std::optional<std::string> escaping;  // the refusal, none when accepted
        std::optional<std::string> plain;
    };
    // The first case holds both ways of reading. With escapes, the string runs from the first
    // quote to the last and the # is data. Without them, 'a\' is already complete, OR 1 = 1 is
    // live SQL and the # starts a comment. The case 'a\' turns it round: open when \' is an
    // escape, a whole string when the backslash is plain.
    const std::vector<Case> cases = {
        {R"(note = 'a\' OR 1 = 1 # \'')", std::nullopt, comment},
        {R"(note = "a\" OR 1 = 1 -- \"")", std::nullopt, comment},
        {R"(note = 'it\'s')", std::nullopt, unterminated},
        {R"(note = 'x\'; SELECT \'')", std::nullopt, terminator},
        {R"(note = 'a\\b' AND tag = 'it''s')", std::nullopt, std::nullopt},
        {R"(note = 'a\')", unterminated, std::nullopt},
        {"note = 'x' #", comment, comment},
        {std::nullopt, std::nullopt, std::nullopt},
        {" \t ", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter.value_or("(none)"));
        // The check result is true when the filter is accepted; it is turned into an optional
        // message so that acceptance and the exact refusal compare in one step.
        const auto escaping = check_page_filter(c.filter, Backslashes::escape);
        EXPECT_EQ(escaping ? std::nullopt : std::optional<std::string>(escaping.message()), c.escaping);
        const auto plain = check_page_filter(c.filter, Backslashes::plain);
        EXPECT_EQ(plain ? std::nullopt : std::optional<std::string>(plain.message()), c.plain);
    }
}

// The test database holds `it``ems` (120 rows: id 1..120, grp = id % 3, name "item 001"..., note
// NULL for every tenth id), `pair` (primary key (a, b)) and the function noted(), which counts its
// calls in `calls`: a statement that ran noted() leaves a row there.
class PagingTest : public testing::MysqlServerTest {
protected:
    // The base set-up has to come first: it opens the administrative connection and selects the
    // test's database, which every prepare() here relies on.
    void SetUp() override {
        MysqlServerTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone. Going on
        // would use an administrative connection that may never have been opened.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE `it``ems` (id INT PRIMARY KEY, grp INT NOT NULL, name VARCHAR(20), note TEXT)");
        // The recursive part counts n from 1 to 120. Row 10, for example, gets grp 1, name "item
        // 010" and a NULL note. The padding to three digits makes the text order of the names
        // equal to the number order, and each grp value covers 40 rows.
        prepare("INSERT INTO `it``ems` WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 120) "
                "SELECT n, n % 3, CONCAT('item ', LPAD(n, 3, '0')), IF(n % 10 = 0, NULL, CONCAT('n', n)) FROM s");
        // The rows go in out of key order, so a page in the right order owes it to its ORDER BY
        // and not to the insertion.
        prepare("CREATE TABLE pair (a INT, b INT, v VARCHAR(4), PRIMARY KEY (a, b))");
        prepare("INSERT INTO pair VALUES (2, 1, 'd'), (1, 2, 'b'), (1, 1, 'a'), (2, 0, 'c')");
        prepare("CREATE TABLE calls (at INT)");
        // It returns 1 on every call, so "noted() = 1" holds for each row it is evaluated on, and
        // the filter's other conditions decide which rows come back.
        prepare(
            "CREATE FUNCTION noted() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO calls VALUES (1); RETURN 1; END");
        pool_ = open_pool(2);
    }

    // Gives no pool when the parameters or the connect fail. A failed connect is also recorded as
    // a test failure, with its message.
    std::optional<Pool> open_pool(std::size_t connections) {
        auto params = connect_params(config(), SslMode::Disabled);
        if (!params) return std::nullopt;
        auto pool = run(Pool::connect(PoolFamily{*params}, {connections, std::chrono::seconds(30),
                                                            std::chrono::seconds(60), std::chrono::seconds(60)}));
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(pool) << pool.error().message;
        if (!pool) return std::nullopt;
        return std::move(pool).value();
    }

    // Reads one page of a table in the test's own database and waits for it, so the borrowed pool
    // needs to live just as long as this call. With `read_only` left at true a filter that writes
    // is refused by the server; false asks for a plain transaction, whose writes are undone
    // afterwards.
    Result<records::FetchRowsResult> page(const Pool &pool, std::vector<ColumnInfo> columns, std::string table,
                                          std::uint64_t offset, std::uint64_t limit, std::vector<SortSpec> sort,
                                          std::optional<std::string> filter, bool count, bool read_only = true) {
        return run(fetch_rows_page(pool, database_, std::move(table), std::move(columns), offset, limit,
                                   std::move(sort), std::move(filter), count, read_only));
    }

    // The same order as in the table, with id first because ids_of() reads the first cell. As id
    // is the one key column, pages without a sort come in id order.
    static std::vector<ColumnInfo> item_columns() {
        return {column("id", true), column("grp"), column("name"), column("note")};
    }

    // Counted on the administrative connection, a session other than the pool's, once the page has
    // returned: a row that was written and rolled back does not appear. The answer is text, hence
    // the comparisons with "0".
    std::string calls() { return value("SELECT COUNT(*) FROM calls"); }

    // As a member of the derived class it is destroyed before the base's `runtime_`, on which it
    // was connected. TearDown() runs earlier still, so the database is dropped while the pool
    // exists.
    std::optional<Pool> pool_;
};

using Json = nlohmann::json;

// The first cell of every row.
std::vector<Json> ids_of(const records::FetchRowsResult &page) {
    std::vector<Json> ids;
    // Needs at least one cell per row, so it is not for pages read with an empty column list.
    for (const auto row : page.rows) ids.push_back(records::json_of(row[0]));
    return ids;
}

// Both ends are included, and a negative step counts down: range(120, 108, -3) gives 120, 117,
// 114, 111, 108. The step must not be 0, as the loop would then not advance.
std::vector<Json> range(int first, int last, int step = 1) {
    std::vector<Json> ids;
    for (int id = first; step > 0 ? id <= last : id >= last; id += step) ids.push_back(id);
    return ids;
}

TEST_F(PagingTest, PagesOfAHundredAndTwentyRowsSortedFilteredAndCounted) {
    struct Case {
        std::string label;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::uint64_t offset;
        std::uint64_t limit;
        bool count;
        std::vector<Json> ids;
        // The rows that match the filter, regardless of offset and limit; -1 stands for "not
        // counted".
        std::int64_t total;
    };
    // Some expected values by hand: grp 2 in name order starts 2, 5, 8, 11, 14, 17, so offset 3
    // and limit 3 give 11, 14, 17. grp 1 has 40 rows, and 10, 40, 70 and 100 drop out for their
    // NULL note, which leaves 36; from the top these are 118, 115, 112, 109.
    const std::vector<Case> cases = {
        {"first page in key order", {}, std::nullopt, 0, 50, true, range(1, 50), 120},
        {"third page, partly filled", {}, std::nullopt, 100, 50, true, range(101, 120), 120},
        {"offset past the end still counts", {}, std::nullopt, 200, 50, true, {}, 120},
        {"limit 0 still counts", {}, std::nullopt, 0, 0, true, {}, 120},
        {"two sort columns, the second descending",
         {asc("grp"), desc("id")},
         std::nullopt,
         0,
         5,
         true,
         range(120, 108, -3),
         120},
        {"descending then ascending text", {desc("grp"), asc("name")}, std::nullopt, 3, 3, true, {11, 14, 17}, 120},
        {"filter, sort and count together",
         {desc("id")},
         "grp = 1 AND note IS NOT NULL",
         0,
         4,
         true,
         {118, 115, 112, 109},
         36},
        {"filter with spaces around it, not counted", {}, "  id <= 3\n ", 0, 10, false, {1, 2, 3}, -1},
        {"blank filter counts every row", {}, " \t ", 118, 10, true, {119, 120}, 120},
        {"quoted ; # -- are data, not syntax", {}, "note <> 'a;b # c -- d' AND `id` < 3", 0, 10, true, {1, 2}, 2},
        {"escaped quote read as the server reads it", {}, R"(name <> 'it\'s' AND id > 118)", 0, 10, true, {119, 120}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto result = page(*pool_, item_columns(), "it`ems", c.offset, c.limit, c.sort, c.filter, c.count);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(ids_of(*result), c.ids);
        EXPECT_EQ(result->total_rows, c.total);
        EXPECT_EQ(result->offset, c.offset);
        EXPECT_EQ(result->limit, c.limit);
        // Holds for the empty pages too: with an offset past the end or a limit of 0 the caller
        // still gets four columns and a row width of 4, so a grid can draw its header without any
        // row.
        EXPECT_EQ(result->columns.size(), 4u);
        EXPECT_EQ(result->rows.width(), 4u);
    }
}

TEST_F(PagingTest, WithoutASortTheListedKeyOrderDecides) {
    struct Case {
        std::string label;
        std::vector<ColumnInfo> columns;
        std::vector<Json> values;  // the v cell of each row
    };
    // The rows by (a, b) are (1,1) a, (1,2) b, (2,0) c, (2,1) d. By (b, a) they are (0,2) c, (1,1)
    // a, (1,2) d, (2,1) b. The two orders differ, so the result shows which of them was sent.
    const std::vector<Case> cases = {
        {"key listed as a then b", {column("a", true), column("b", true), column("v")}, {"a", "b", "c", "d"}},
        {"key listed as b then a", {column("b", true), column("a", true), column("v")}, {"c", "a", "d", "b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto result = page(*pool_, c.columns, "pair", 0, 10, {}, std::nullopt, false);
        ASSERT_TRUE(result) << result.error().message;
        std::vector<Json> values;
        // The v column is third in both lists, whichever way round the key columns stand.
        for (const auto row : result->rows) values.push_back(records::json_of(row[2]));
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(PagingTest, CellsConvertByTheirServerTypeAndFillTheListedColumns) {
    prepare("CREATE TABLE kinds (id INT PRIMARY KEY, big BIGINT UNSIGNED, price DECIMAL(10,2), code VARBINARY(4), "
            "at DATETIME(3), doc JSON, flags BIT(3), empty TEXT)");
    // The unsigned value is the largest BIGINT can hold, beyond a signed 64-bit integer, and the
    // leading zero byte of the binary value would get lost if it were treated as a number or a C
    // string.
    prepare("INSERT INTO kinds VALUES (1, 18446744073709551615, 12.50, 0x00ff, '2024-01-02 03:04:05.600', "
            "'{\"k\": [1, 2]}', b'101', NULL)");
    std::vector<ColumnInfo> listed;
    for (const char *name : {"id", "big", "price", "code", "at", "doc", "flags", "empty"})
        listed.push_back(column(name));
    // The big integer is expected as text, since a double could not keep all its digits. DECIMAL
    // 12.50 becomes the number 12.5, binary becomes hex text, the JSON document stays an unparsed
    // string, and b'101' is 4 + 1 = 5.
    const std::vector<Json> row = {
        1, "18446744073709551615", 12.5, "0x00ff", "2024-01-02 03:04:05.600", R"({"k": [1, 2]})", 5, nullptr};
    struct Case {
        std::string label;
        std::vector<ColumnInfo> columns;
        std::vector<Json> cells;
    };
    // The shorter list must return its cells in the caller's order, not the table's. With no
    // columns the row itself still counts: one row, no cells, total 1.
    const std::vector<Case> cases = {
        {"the table's own columns", listed, row},
        {"a shorter list in another order", {column("flags"), column("id")}, {5, 1}},
        {"no columns: rows without cells", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto result = page(*pool_, c.columns, "kinds", 0, 10, {}, std::nullopt, true);
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(result->rows.size(), 1u);
        EXPECT_EQ(records::json_of(result->rows[0]), c.cells);
        EXPECT_EQ(result->total_rows, 1);
    }
    // A column dropped since it was listed has no cells to give: the server names it.
    auto longer = listed;
    // The page names its columns in the SELECT, so a stale list fails loudly instead of shifting
    // cells.
    longer.push_back(column("dropped since"));
    auto stale = page(*pool_, longer, "kinds", 0, 10, {}, std::nullopt, false);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message,
              "error returned from database: 1054 (42S22): Unknown column 'dropped since' in 'SELECT'");
}

// INVISIBLE columns are listed but left out of "SELECT *": a page read by position would show every
// cell under its neighbour's name, and the grid would delete the row of the key it showed.
TEST_F(PagingTest, AnInvisibleColumnKeepsEveryCellUnderItsOwnName) {
    prepare("CREATE TABLE inv2 (hid INT INVISIBLE DEFAULT 0, id INT PRIMARY KEY, other INT)");
    // The values are crossed on purpose. Read by position, the first row's visible cells 10, 20
    // would land under hid and id, so the grid would show id 20, which is the key of the other
    // row.
    prepare("INSERT INTO inv2 (hid, id, other) VALUES (1, 10, 20), (2, 20, 10)");
    auto connected = driver();
    auto listed = run(connected->list_columns(database_, database_, "inv2"));
    ASSERT_TRUE(listed) << listed.error().message;
    // The counted call looks up the columns by itself, the other one uses the list fetched above;
    // both must include hid.
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "fetch_rows" : "fetch_rows_with_columns");
        auto result = counted ? run(connected->fetch_rows(database_, database_, "inv2", 0, 10, {}, std::nullopt))
                              : run(connected->fetch_rows_with_columns(database_, database_, "inv2", *listed, 0, 10, {},
                                                                       std::nullopt));
        ASSERT_TRUE(result) << result.error().message;
        std::vector<std::string> names;
        for (const auto &listed_column : result->columns) names.push_back(listed_column.name);
        EXPECT_EQ(names, (std::vector<std::string>{"hid", "id", "other"}));
        ASSERT_EQ(result->rows.size(), 2u);
        EXPECT_EQ(records::json_of(result->rows[0]), (std::vector<Json>{1, 10, 20}));
        EXPECT_EQ(records::json_of(result->rows[1]), (std::vector<Json>{2, 20, 10}));
    }

    // The grid deletes its first row by the key cell it shows.
    auto first = run(connected->fetch_rows(database_, database_, "inv2", 0, 1, {}, std::nullopt));
    ASSERT_TRUE(first) << first.error().message;
    records::DataChanges changes;
    changes.database = database_;
    changes.table = "inv2";
    // Cell 1 is id, because the invisible hid takes cell 0. The value must be 10 for the delete to
    // hit the row that is displayed.
    changes.deletes.push_back(records::DeleteRow{{{"id", records::json_of(first->rows[0][1])}}});
    auto deleted = run(connected->apply_changes(changes));
    ASSERT_TRUE(deleted) << deleted.error().message;
    // Only the row with id 20 may be left, written as hid:id:other.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT_WS(':', hid, id, other)) FROM inv2"), "2:20:10");
}

TEST_F(PagingTest, ARefusedFilterSendsNothingAndServerErrorsPassUnchanged) {
    const std::string comment = "Filter rejected: SQL comment markers (`--` / `/* */`)";
    struct Case {
        std::string label;
        std::string table;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::string message;
    };
    // The refused filters call noted(), so one that reached the server on an existing table would
    // answer with a read-only error instead of the expected text. The case on "nosuch" expects the
    // filter's refusal, not the missing table, which fixes the order of the two checks.
    const std::vector<Case> cases = {
        {"hash comment", "it`ems", {}, "noted() = 1 # hides the LIMIT", comment},
        {"line comment", "it`ems", {}, "noted() = 1 -- x", comment},
        {"executable comment", "it`ems", {}, "noted() = 1 /*! OR 1 */", comment},
        {"statement terminator", "it`ems", {}, "noted() = 1; SELECT 1", "Filter rejected: statement terminator (`;`)"},
        {"nested subquery", "it`ems", {}, "id IN (SELECT noted())", "Filter rejected: nested `(SELECT ...)` subquery"},
        {"union", "it`ems", {}, "noted() = 1 UNION SELECT 1, 2, 3, 4", "Filter rejected: `UNION SELECT` clause"},
        {"unterminated string",
         "it`ems",
         {},
         "noted() = 1 AND name = 'x",
         "Filter rejected: unterminated quoted string"},
        {"the filter is judged before the table", "nosuch", {}, "noted() = 1 #", comment},
        {"a missing table: the server's text",
         "nosuch",
         {},
         std::nullopt,
         "error returned from database: 1146 (42S02): Table '" + database_ + ".nosuch' doesn't exist"},
        {"a filter the server cannot run",
         "it`ems",
         {},
         "nosuch = 1",
         "error returned from database: 1054 (42S22): Unknown column 'nosuch' in 'WHERE'"},
        {"a sort column the table lacks",
         "it`ems",
         {asc("gh`ost")},
         std::nullopt,
         "error returned from database: 1054 (42S22): Unknown column 'gh`ost' in 'ORDER BY'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The missing sort column is an error in the page statement alone, as the count has no
        // ORDER BY; the caller must get the error in both modes and never a count without its
        // page.
        for (const bool count : {true, false}) {
            auto result = page(*pool_, item_columns(), c.table, 0, 10, c.sort, c.filter, count);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.message);
        }
    }
    EXPECT_EQ(calls(), "0");
    // The witness works: an accepted filter does call it, and the page's transaction refuses or
    // undoes what it writes.
    EXPECT_EQ(page(*pool_, item_columns(), "it`ems", 0, 1, {}, "noted() = 1 AND id = 1", false).error().message,
              "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction");
    // The final false asks for the plain transaction, so here the function's INSERT does go
    // through while the page is being read.
    auto called = page(*pool_, item_columns(), "it`ems", 0, 1, {}, "noted() = 1 AND id = 1", false, false);
    ASSERT_TRUE(called) << called.error().message;
    EXPECT_EQ(ids_of(*called), std::vector<Json>{1});
    // The page succeeded and its filter wrote, so a count of 0 here means that the write was
    // rolled back.
    EXPECT_EQ(calls(), "0");
}

// Under NO_BACKSLASH_ESCAPES "'a\'" is a whole string, and the "#" after it a comment that would
// hide the ORDER BY and the LIMIT: the check reads the filter as the session does.
TEST_F(PagingTest, ASessionWithoutBackslashEscapesHasTheFilterReadItsWay) {
    const std::string filter = R"(noted() = 1 OR note = 'a\' # \'')";
    // One connection, so that the SET SESSION below and the pages after it share the same session.
    // With two, a page could run on the one that still has the old mode.
    auto plain = open_pool(1);
    ASSERT_TRUE(plain);
    // The mode is appended to the session's existing ones, so backslash handling is the one thing
    // that changes.
    ASSERT_TRUE(run(execute_on(*plain, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')")));
    for (const bool count : {true, false}) {
        auto refused = page(*plain, item_columns(), "it`ems", 0, 1, {}, filter, count);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Filter rejected: SQL comment markers (`--` / `/* */`)");
    }
    EXPECT_EQ(calls(), "0");

    // The same text is one string on a session that reads backslashes as escapes (its function's
    // write undone with the page's plain transaction).
    auto escaping = page(*pool_, item_columns(), "it`ems", 0, 1, {}, filter, true, false);
    ASSERT_TRUE(escaping) << escaping.error().message;
    EXPECT_EQ(ids_of(*escaping), std::vector<Json>{1});
    // noted() = 1 is true for every row, so the OR lets all 120 through, whatever the notes hold.
    EXPECT_EQ(escaping->total_rows, 120);
}

TEST_F(PagingTest, TheThreeDriversPageWithTheCallersColumnsOnTheRequestedDatabase) {
    // driver() changes the kind but not the address: all three drivers talk to the same MariaDB
    // server, so differences in the results would come from the drivers themselves.
    for (const auto kind : {records::DbType::MySql, records::DbType::MariaDb, records::DbType::TiDb}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto connected = driver(kind);
        // The schema argument is not read: the database qualifies the table.
        auto result = run(connected->fetch_rows_with_columns(database_, "not a schema", "it`ems", item_columns(), 1, 3,
                                                             {desc("id")}, "grp = 0"));
        ASSERT_TRUE(result) << result.error().message;
        // grp 0 from the top is 120, 117, 114, 111; offset 1 skips 120.
        EXPECT_EQ(ids_of(*result), (std::vector<Json>{117, 114, 111}));
        // This call never counts, and -1 tells the caller so. The empty page below must also say
        // -1 and not 0, which would read as a real count.
        EXPECT_EQ(result->total_rows, -1);
        EXPECT_EQ(result->offset, 1u);
        EXPECT_EQ(result->limit, 3u);
        auto empty = run(
            connected->fetch_rows_with_columns(database_, database_, "it`ems", item_columns(), 0, 10, {}, "id > 500"));
        ASSERT_TRUE(empty) << empty.error().message;
        EXPECT_TRUE(empty->rows.empty());
        EXPECT_EQ(empty->total_rows, -1);
        EXPECT_EQ(
            run(connected->fetch_rows_with_columns(database_, database_, "it`ems", item_columns(), 0, 10, {}, "1 #"))
                .error()
                .message,
            "Filter rejected: SQL comment markers (`--` / `/* */`)");
    }
}

// Unlike the call with the caller's columns, this one has to find the names and the key by itself;
// no sort is given, so the order of the ids depends on the key found in that listing.
TEST_F(PagingTest, FetchRowsListsTheTablesColumnsThenCountsAndPages) {
    for (const auto kind : {records::DbType::MySql, records::DbType::MariaDb, records::DbType::TiDb}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto connected = driver(kind);
        auto result = run(connected->fetch_rows(database_, "not a schema", "it`ems", 2, 3, {}, "grp = 2"));
        ASSERT_TRUE(result) << result.error().message;
        std::vector<std::string> names;
        for (const auto &listed : result->columns) names.push_back(listed.name);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "grp", "name", "note"}));
        // grp 2 begins 2, 5, 8, 11, 14 in key order, and offset 2 starts at 8. The total below is
        // all 40 rows of the group, not the 3 on the page.
        EXPECT_EQ(ids_of(*result), (std::vector<Json>{8, 11, 14}));
        EXPECT_EQ(result->total_rows, 40);

        EXPECT_EQ(run(connected->fetch_rows(database_, database_, "it`ems", 0, 3, {}, "noted() = 1 #")).error().message,
                  "Filter rejected: SQL comment markers (`--` / `/* */`)");
        // The listing finds no columns; the server names the missing table.
        EXPECT_EQ(run(connected->fetch_rows(database_, database_, "nosuch", 0, 3, {}, std::nullopt)).error().message,
                  "error returned from database: 1146 (42S02): Table '" + database_ + ".nosuch' doesn't exist");
    }
    // Checked once after the three drivers, as a row left by any of them would still be there.
    EXPECT_EQ(calls(), "0");
}

}  // namespace
}  // namespace morvex::db::mysql_common
