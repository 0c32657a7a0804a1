// A SQL Server table page: the exact count and page texts for sorts, default orders, filters and
// select lists; the refusals that send nothing; and the page as the driver answers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering_server.hpp"
#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/paging.hpp"

namespace morvex::db::mssql {
namespace {

using records::ColumnInfo;
using records::SortDirection;
using records::SortSpec;

// `key_position` is the column's place within the primary key, which may differ from its place in
// the table. Left at 0 for several key columns it ranks none before another, and the expected
// order is then that of the list.
ColumnInfo column(std::string name, std::string type, bool key = false, std::int32_t key_position = 0) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(type);
    info.is_primary_key = key;
    info.primary_key_position = key_position;
    return info;
}

// The fixed offset of 40 and limit of 20 are what the expected texts repeat as "OFFSET 40 ROWS
// FETCH NEXT 20 ROWS ONLY". Tests vary the sort, the filter and whether a count is wanted.
PageRequest request_of(std::vector<SortSpec> sort = {}, std::optional<std::string> filter = std::nullopt,
                       bool count = true) {
    return PageRequest{"shop", "dbo", "orders", 40, 20, std::move(sort), std::move(filter), count};
}

// The usual table: a key to order by, and types that need no conversion, so its page is a plain
// SELECT *.
const std::vector<ColumnInfo> keyed = {column("id", "int", true), column("note", "nvarchar")};

// T-SQL accepts OFFSET and FETCH only after an ORDER BY, so some order has to be found for
// whatever columns a table has. Ending on the key also keeps rows with equal sort values from
// moving between pages.
TEST(MssqlPageStatements, OrderByPicksTheSortThenTheKeyThenAnOrderableColumn) {
    struct Case {
        // In table order, which decides when neither a sort nor a key position does.
        std::vector<ColumnInfo> columns;
        // The order the user asked for; empty means the default.
        std::vector<SortSpec> sort;
        // The text after ORDER BY, without those words.
        std::string order_by;
    };
    // Declared as PRIMARY KEY (c, a).
    const std::vector<ColumnInfo> composite = {column("a", "int", true, 2), column("b", "xml"),
                                               column("c", "int", true, 1)};
    // Requested columns come first with ASC or DESC written out, then the key columns not yet
    // named, without a direction. With the key (c, a) a sort on a gives "[a] DESC, [c]": a is not
    // repeated and c still breaks ties. Without a key the first orderable column serves, so text
    // is passed over for n, and if there is none the constant "(SELECT NULL)" fills the clause. A
    // requested xml, text, ntext or image column is sorted through a cast. "TEXT" in capitals
    // shows that type names match in any case, whereas column names do not.
    const std::vector<Case> cases = {
        // The key column is sorted already: named once, which the server requires.
        {keyed, {{"note", SortDirection::Desc}, {"id", SortDirection::Asc}}, "[note] DESC, [id] ASC"},
        {keyed, {{"note", SortDirection::Desc}}, "[note] DESC, [id]"},
        {{column("a", "int", true), column("b", "xml"), column("c", "int", true)}, {}, "[a], [c]"},
        {composite, {}, "[c], [a]"},
        {composite, {{"b", SortDirection::Desc}}, "CAST([b] AS nvarchar(max)) DESC, [c], [a]"},
        {composite, {{"a", SortDirection::Desc}}, "[a] DESC, [c]"},
        {{column("body", "text"), column("n", "int")}, {}, "[n]"},
        {{column("x", "xml"), column("t", "TEXT"), column("nt", "ntext"), column("i", "image"), column("g", "geometry"),
          column("gg", "geography")},
         {},
         "(SELECT NULL)"},
        {{column("x", "xml"), column("t", "text"), column("nt", "ntext"), column("i", "image")},
         {{"x", SortDirection::Asc}, {"t", SortDirection::Desc}, {"nt", SortDirection::Asc}, {"i", SortDirection::Desc}},
         "CAST([x] AS nvarchar(max)) ASC, CAST([t] AS varchar(max)) DESC, CAST([nt] AS nvarchar(max)) ASC, "
         "CAST([i] AS varbinary(max)) DESC"},
        // Not in the list: quoted and left to the server; the key still breaks ties.
        {keyed, {{"gone]x", SortDirection::Asc}}, "[gone]]x] ASC, [id]"},
        // Exact names only: "ID" is not the key column, so its type is unknown and the key follows.
        {{column("ID", "xml", true)}, {{"id", SortDirection::Asc}}, "[id] ASC, [ID]"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mssql_page_order_by(c.columns, c.sort).value(), c.order_by);
    }
}

TEST(MssqlPageStatements, CountAndPageTexts) {
    // With the defaults there is neither sort nor filter: no WHERE is written and the order is the
    // key alone.
    const auto statements = mssql_page_statements(keyed, request_of()).value();
    EXPECT_EQ(statements.count, "SELECT COUNT_BIG(*) AS c FROM [shop].[dbo].[orders]");
    EXPECT_EQ(statements.page,
              "SELECT * FROM [shop].[dbo].[orders] ORDER BY [id] OFFSET 40 ROWS FETCH NEXT 20 ROWS ONLY");

    const auto uncounted = mssql_page_statements(keyed, request_of({}, std::nullopt, false)).value();
    // An absent count is what tells the driver to send one statement instead of two.
    EXPECT_FALSE(uncounted.count);

    // A bracket in every name is doubled wherever the name is written.
    const std::vector<ColumnInfo> odd = {column("a]b", "money", true), column("h", "hierarchyid"),
                                         column("s", "SmallMoney")};
    // The largest unsigned 64-bit limit must come out digit for digit; passing through a signed
    // type or a double on the way would change it.
    const PageRequest named{"d]b", "s]c", "t]x", 0, 18446744073709551615ull, {}, std::nullopt, true};
    // One column that needs converting is enough to replace SELECT * by a list of all columns.
    // money and smallmoney are cast to decimal(19, 4), which keeps their four decimal places, and
    // hierarchyid is turned into text. The alias gives each converted column its own name back, so
    // that the page can still be matched with the table's columns by name.
    const auto spelt = mssql_page_statements(odd, named).value();
    EXPECT_EQ(spelt.count, "SELECT COUNT_BIG(*) AS c FROM [d]]b].[s]]c].[t]]x]");
    EXPECT_EQ(spelt.page,
              "SELECT CAST([a]]b] AS decimal(19, 4)) AS [a]]b], [h].ToString() AS [h], CAST([s] AS decimal(19, 4)) AS "
              "[s] FROM [d]]b].[s]]c].[t]]x] ORDER BY [a]]b] OFFSET 0 ROWS FETCH NEXT 18446744073709551615 ROWS ONLY");
}

// Blank filters vanish, accepted ones are trimmed and put in parentheses, and the rest are refused
// with a reason.
TEST(MssqlPageStatements, FiltersAreTrimmedJudgedAndWritten) {
    struct Case {
        // Absent and blank must give the same statements.
        std::optional<std::string> filter;
        // Starts with a space when it is a clause, as it is appended straight after the table
        // name.
        std::string where;  // or the refusal
        bool refused = false;
    };
    // Trimming goes beyond ASCII: the no-break space and the ideographic space U+3000 count as
    // blank too. "1=1) OR (1=1" has as many closing as opening parentheses, yet it is refused,
    // since its first ")" would close the one that the statement opens around the filter. Counting
    // at the end would miss that; the depth must not drop below zero on the way.
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {" \t\n\u3000", ""},
        {"\u00a0 status = N'open'  \n", " WHERE (status = N'open')"},
        {"a = 1; DROP TABLE t", "Filter rejected: statement terminator (`;`)", true},
        {"a = 1 -- rest", "Filter rejected: SQL comment markers (`--` / `/* */`)", true},
        {"a = N'x", "Filter rejected: unterminated quoted string", true},
        {"id IN (SELECT id FROM t)", "Filter rejected: nested `(SELECT ...)` subquery", true},
        {"1 = 1 UNION SELECT name FROM sys.logins", "Filter rejected: `UNION SELECT` clause", true},
        // A quote inside a bracketed name opens no string in T-SQL: the filter cannot hide a ";" there.
        {"[a'] = 1; DROP TABLE t --'", "Filter rejected: unterminated quoted string", true},
        // "]]" stays inside a bracketed name and a backquote opens nothing in T-SQL: the ";" and the
        // "--" that comments out the ORDER BY stand outside every quote.
        {"[a]]`] = 1; DROP TABLE t; --`", "Filter rejected: statement terminator (`;`)", true},
        // T-SQL needs no ";" between statements: the filter stays inside its parentheses, so what a
        // statement word the check does not know would begin stays part of the condition.
        {"1=1 THROW 50000, N'x', 1", " WHERE (1=1 THROW 50000, N'x', 1)"},
        {"1=1) OR (1=1", "Filter rejected: statement keyword or unbalanced parenthesis outside quotes", true},
        {"1=1 DELETE FROM t", "Filter rejected: statement keyword or unbalanced parenthesis outside quotes", true},
    };
    for (const auto &c : cases) {
        const auto statements = mssql_page_statements(keyed, request_of({}, c.filter));
        if (c.refused) {
            ASSERT_FALSE(statements) << c.where;
            EXPECT_EQ(statements.message(), c.where);
            // A refused filter has no statements to compare, so the checks below are for accepted
            // ones.
            continue;
        }
        ASSERT_TRUE(statements) << statements.message();
        // Count and page must carry the same condition, or the total would not belong to the rows
        // being paged.
        EXPECT_EQ(statements->count, "SELECT COUNT_BIG(*) AS c FROM [shop].[dbo].[orders]" + c.where);
        EXPECT_EQ(statements->page, "SELECT * FROM [shop].[dbo].[orders]" + c.where +
                                        " ORDER BY [id] OFFSET 40 ROWS FETCH NEXT 20 ROWS ONLY");
    }
}

// The first call has all three faults at once: no columns, a sort on a column that is not there,
// and a filter with a ";". The second has the last two. The message shows which check came first.
TEST(MssqlPageStatements, RefusalsComeInOrderColumnsSortFilter) {
    // The type is spelt with a capital here but appears in lower case in the refusal. A spatial
    // column is refused when asked for in a sort, while the default order merely passes it over.
    const std::vector<ColumnInfo> spatial = {column("place", "Geography")};
    const std::vector<SortSpec> by_place = {{"place", SortDirection::Asc}};
    EXPECT_EQ(mssql_page_statements({}, request_of(by_place, "a;")).message(),
              "Table has no columns (or table not found)");
    EXPECT_EQ(mssql_page_statements(spatial, request_of(by_place, "a;")).message(),
              "Column 'place' (geography) can't be sorted: SQL Server has no ordering for spatial values.");
}

TEST(MssqlPageStatements, TotalIsTheFirstIntegerElseZero) {
    // An integer counts only if it fits a signed 64-bit value. 18446744073709551615 does not, and
    // gives 0; wrapped around it would be -1, the total that stands for an uncounted page. Text
    // and floating-point numbers are not converted, even when they hold a whole number, and an
    // empty result gives 0 as well.
    const std::vector<std::pair<MssqlRowSet, std::int64_t>> cases = {
        {{{"c"}, {{Json(1234)}}}, 1234},
        {{{"c"}, {{Json(std::int64_t{-3})}}}, -3},
        {{{"c"}, {{Json(9223372036854775807ll)}}}, 9223372036854775807ll},
        {{{"c"}, {{Json(18446744073709551615ull)}}}, 0},
        {{{"c"}, {{Json("9007199254740993")}}}, 0},
        {{{"c"}, {{Json(2.0)}}}, 0},
        {{{"c"}, {{}}}, 0},
        {{}, 0},
    };
    for (const auto &[rows, total] : cases) EXPECT_EQ(mssql_page_total(rows), total);
}

TEST(MssqlPageStatements, ColumnsFollowThePageWhenEveryNameMatches) {
    const std::vector<ColumnInfo> given = {column("a", "int", true), column("b", "money"), column("c", "int")};
    // Joins name and type, so that a comparison shows both the order and that each type still
    // belongs to its column.
    const auto names = [](const std::vector<ColumnInfo> &columns) {
        std::vector<std::string> out;
        for (const auto &info : columns) out.push_back(info.name + ":" + info.data_type);
        return out;
    };
    using Names = std::vector<std::string>;
    // The result has c before a and no b, so the list follows it and drops b. Cells are read by
    // position, which is why the columns must stand in the order of the row.
    EXPECT_EQ(names(mssql_page_columns(given, {{"c", "a"}, {{Json(1), Json(2)}}})), (Names{"c:int", "a:int"}));
    // "B" is not "b", and a single miss is enough to give up matching: the whole given list comes
    // back in its own order, not a partial one.
    EXPECT_EQ(names(mssql_page_columns(given, {{"a", "B"}, {{Json(1), Json(2)}}})),
              (Names{"a:int", "b:money", "c:int"}));
    EXPECT_EQ(names(mssql_page_columns(given, {})), (Names{"a:int", "b:money", "c:int"}));
}

// The base supplies the driver, a `run` that waits for a call, and a server that gives out
// `replies` in the order queued and records each statement in `sent`.
class MssqlPaging : public ::testing::Test, protected testing::AnsweringDriver {};

TEST_F(MssqlPaging, CountedPageSendsTheCountThenThePage) {
    // Queued in the order the driver asks: first the count, then the page. Swapped, the page's
    // rows would be taken for the total.
    server->replies.push_back(MssqlResultSet{{"c"}, {{MssqlBigInt{2}}}});
    // The columns come as note, id, the reverse of `keyed`, so the checks below can tell the
    // page's order from the table's.
    server->replies.push_back(
        MssqlResultSet{{"note", "id"}, {{MssqlString{"x"}, MssqlInt{7}}, {MssqlNull{}, MssqlInt{8}}}});
    auto page = run(driver->fetch_rows_page(keyed, request_of({}, " id > 6 ")));
    ASSERT_TRUE(page) << page.message();
    // The blanks around the filter are gone in both statements, and the count stands first.
    EXPECT_EQ(server->sent, (std::vector<std::string>{
                                "SELECT COUNT_BIG(*) AS c FROM [shop].[dbo].[orders] WHERE (id > 6)",
                                "SELECT * FROM [shop].[dbo].[orders] WHERE (id > 6) ORDER BY [id] OFFSET 40 ROWS FETCH "
                                "NEXT 20 ROWS ONLY"}));
    EXPECT_EQ(page->total_rows, 2);
    EXPECT_EQ(page->offset, 40u);
    EXPECT_EQ(page->limit, 20u);
    // An ASSERT, because the next lines index into the list; the same goes for the rows below.
    ASSERT_EQ(page->columns.size(), 2u);
    EXPECT_EQ(page->columns[0].name, "note");
    EXPECT_EQ(page->columns[1].name, "id");
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0][0].text(), "x");
    EXPECT_EQ(page->rows[1][1].integer(), 8);
}

TEST_F(MssqlPaging, UncountedPageSendsOnlyThePageAndAnEmptyPageKeepsTheGivenColumns) {
    // No reply is queued, so the page comes back without rows or column names. An offset of 900
    // stands for a page past the table's end.
    auto page = run(driver->fetch_rows_with_columns("shop", "dbo", "orders", keyed, 900, 20, {}, std::nullopt));
    ASSERT_TRUE(page) << page.message();
    EXPECT_EQ(server->sent, (std::vector<std::string>{"SELECT * FROM [shop].[dbo].[orders] ORDER BY [id] OFFSET 900 "
                                                      "ROWS FETCH NEXT 20 ROWS ONLY"}));
    // Minus one marks a total that was never asked for, which a 0 would confuse with an empty
    // table.
    EXPECT_EQ(page->total_rows, -1);
    EXPECT_TRUE(page->rows.empty());
    // With no names in the result to match, the columns passed in are kept, so an empty page can
    // still show its headings.
    ASSERT_EQ(page->columns.size(), 2u);
    EXPECT_EQ(page->columns[1].name, "note");
}

TEST_F(MssqlPaging, TheDriversCountedPageListsTheColumnsFirstAndPagesOverThem) {
    const std::vector<std::string> listing_columns = {"table", "name", "type", "nullable", "default", "a", "b", "c"};
    // The listing describes one column, id, as part of the primary key. The page's ORDER BY [id]
    // has to come from this reply, since the call itself passes no columns.
    server->replies.push_back(
        MssqlResultSet{listing_columns,
                       {{MssqlString{"orders"}, MssqlString{"id"}, MssqlString{"int"}, MssqlString{"NO"}, MssqlNull{},
                         MssqlInt{1}, MssqlInt{1}, MssqlInt{1}}}});
    server->replies.push_back(MssqlResultSet{{"c"}, {{MssqlBigInt{1}}}});
    server->replies.push_back(MssqlResultSet{{"id"}, {{MssqlInt{7}}}});
    auto page = run(driver->fetch_rows("shop", "dbo", "orders", 0, 50, {}, std::nullopt));
    ASSERT_TRUE(page) << page.message();
    // Three statements for one page: listing, count, page. The listing must be first, because the
    // other two are built only once the columns are known.
    EXPECT_EQ(server->sent,
              (std::vector<std::string>{
                  mssql_columns_query("shop", "dbo", "orders"), "SELECT COUNT_BIG(*) AS c FROM [shop].[dbo].[orders]",
                  "SELECT * FROM [shop].[dbo].[orders] ORDER BY [id] OFFSET 0 ROWS FETCH NEXT 50 ROWS ONLY"}));
    EXPECT_EQ(page->total_rows, 1);
    ASSERT_EQ(page->columns.size(), 1u);
    EXPECT_TRUE(page->columns[0].is_primary_key);

    // `sent` keeps growing over the test, so it is emptied before the statements of the next call
    // are compared.
    server->sent.clear();
    // Nothing is queued for this call, so the listing comes back empty. That is how a table that
    // does not exist shows itself, and the call ends before any count.
    auto missing = run(driver->fetch_rows("shop", "dbo", "gone", 0, 50, {}, std::nullopt));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Table has no columns (or table not found)");
    EXPECT_EQ(server->sent, std::vector<std::string>{mssql_columns_query("shop", "dbo", "gone")});
}

// Filters that would make the count or the page a batch of two statements: the counted page lists
// the table's columns and sends nothing more, the uncounted page (exports read through it) sends
// nothing at all.
TEST_F(MssqlPaging, AFilterThatWouldAddAStatementSendsNoPageStatement) {
    // Passed to the uncounted call directly, which therefore has no need of a listing and nothing
    // to send before the filter is judged.
    const std::vector<ColumnInfo> listed = {column("id", "int", true)};
    const std::vector<std::string> listing_columns = {"table", "name", "type", "nullable", "default", "a", "b", "c"};
    const MssqlResultSet listing{listing_columns,
                                 {{MssqlString{"t"}, MssqlString{"id"}, MssqlString{"int"}, MssqlString{"NO"},
                                   MssqlNull{}, MssqlInt{1}, MssqlInt{1}, MssqlInt{1}}}};
    // In the EXEC cases the DELETE stands inside a string and the word outside it is what gets
    // them refused. The last filter closes the statement's own parenthesis and opens another, so
    // its parentheses balance in number but not in order.
    for (const std::string filter : {
             "1=1 DELETE FROM [shop].[dbo].[t]",
             "1=1 DELETE FROM [dbo].[t] SELECT * FROM [dbo].[t] WHERE 1=1",
             "1=1 EXEC('DELETE FROM [dbo].[t]')",
             "EXEC('DELETE FROM [dbo].[t]')",
             "1=1 WAITFOR DELAY '00:10:00'",
             "1=1) DELETE FROM [dbo].[t] WHERE (1=1",
         }) {
        server->sent.clear();
        // Queued anew in each round, as the counted call uses it up. The uncounted call that
        // follows must find no reply waiting.
        server->replies.push_back(listing);
        auto counted = run(driver->fetch_rows("shop", "dbo", "t", 0, 50, {}, filter));
        ASSERT_FALSE(counted) << filter;
        EXPECT_EQ(counted.message(), "Filter rejected: statement keyword or unbalanced parenthesis outside quotes");
        // The listing alone went out: the filter was refused before the count was sent, not just
        // before the page.
        EXPECT_EQ(server->sent, std::vector<std::string>{mssql_columns_query("shop", "dbo", "t")}) << filter;

        server->sent.clear();
        auto uncounted = run(driver->fetch_rows_with_columns("shop", "dbo", "t", listed, 0, 50, {}, filter));
        ASSERT_FALSE(uncounted) << filter;
        // Both ways to a page must give the same reason for the same filter.
        EXPECT_EQ(uncounted.message(), counted.message());
        EXPECT_TRUE(server->sent.empty()) << filter;
    }
}

TEST_F(MssqlPaging, RefusalsSendNothingAndServerErrorsComeBackUnchanged) {
    for (const auto &[columns, filter, message] :
         std::vector<std::tuple<std::vector<ColumnInfo>, std::optional<std::string>, std::string>>{
             {{}, "a = 1", "Table has no columns (or table not found)"},
             {keyed, "a = 1 /* x */", "Filter rejected: SQL comment markers (`--` / `/* */`)"}}) {
        auto refused = run(driver->fetch_rows_with_columns("shop", "dbo", "orders", columns, 0, 20, {}, filter));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.message(), message);
    }
    // Checked once after both refusals; either of them sending a statement would show here.
    EXPECT_TRUE(server->sent.empty());

    // An error the server reports about a statement, as opposed to a failure of the connection.
    // Its text has to reach the caller without anything added.
    server->replies.push_back(ClientError{ClientErrorKind::Server, "Invalid column name 'nope'."});
    auto failed_count = run(driver->fetch_rows_page(keyed, request_of({}, "nope = 1")));
    ASSERT_FALSE(failed_count);
    EXPECT_EQ(failed_count.message(), "Invalid column name 'nope'.");
    EXPECT_EQ(server->sent.size(), 1u);  // no page after a failed count

    server->replies.push_back(MssqlResultSet{{"c"}, {{MssqlBigInt{5}}}});
    // The count succeeds and the page then fails on reading. The call fails as a whole and does
    // not return the total it already has.
    server->replies.push_back(ClientError{ClientErrorKind::Io, "Read from the server failed"});
    auto failed_page = run(driver->fetch_rows_page(keyed, request_of()));
    ASSERT_FALSE(failed_page);
    EXPECT_EQ(failed_page.message(), "Read from the server failed");
    // Still one connection after both failures, so the server error in the count left the client
    // in use. The read failure makes the difference in the next call, which has to open a second
    // one.
    EXPECT_EQ(server->opened, 1);
    ASSERT_TRUE(run(driver->fetch_rows_page(keyed, request_of())));  // the broken client was dropped
    EXPECT_EQ(server->opened, 2);
}

}  // namespace
}  // namespace morvex::db::mssql
