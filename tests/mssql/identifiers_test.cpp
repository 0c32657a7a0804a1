// Bracket quoting, three-part names and the column texts of a table page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/identifiers.hpp"

namespace morvex::db::mssql {
namespace {

using records::ColumnInfo;
using records::SortDirection;
using records::SortSpec;

// Sets just the name and the type. The other members keep what ColumnInfo gives them by itself, so
// no expectation below may lean on them.
ColumnInfo column(std::string name, std::string type) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(type);
    return info;
}

// Within brackets a single ] would end the identifier, so it is written twice, while [ has no
// meaning there and stays. In " x ]]" the two closing brackets become four, and the one that ends
// the name makes five.
TEST(QuoteMssqlIdent, DoublesOnlyTheClosingBracket) {
    EXPECT_EQ(quote_mssql_ident("a]b"), "[a]]b]");
    EXPECT_EQ(quote_mssql_ident("a[b"), "[a[b]");
    EXPECT_EQ(quote_mssql_ident(""), "[]");
    EXPECT_EQ(quote_mssql_ident(" x ]]"), "[ x ]]]]]");
    EXPECT_EQ(mssql_qualified_name("db", "dbo", "T"), "[db].[dbo].[T]");
    // A dot inside a part stays within that part's brackets: s.x is one schema name here, not a
    // schema and a table.
    EXPECT_EQ(mssql_qualified_name("d]b", "s.x", "t"), "[d]]b].[s.x].[t]");

    const std::vector<std::string> names{"id", "a]b"};
    EXPECT_EQ(quote_mssql_idents(names), (std::vector<std::string>{"[id]", "[a]]b]"}));
    // Key pairs give their names alone, in order; the values 1 and "x" leave no trace.
    EXPECT_EQ(quote_mssql_idents(db::KeyPairs{{"id", 1}, {"]", "x"}}), (std::vector<std::string>{"[id]", "[]]]"}));
}

// A single column that needs a conversion makes the whole list explicit, plain columns included.
// Each converted column gets its own name back as an alias, since an expression has none by
// itself.
TEST(MssqlSelectList, SpellsOutColumnsOnlyWhenOneNeedsAConversion) {
    struct Case {
        const char *label;
        std::vector<ColumnInfo> columns;
        const char *expected;
    };
    const Case cases[] = {
        {"no columns", {}, "*"},
        {"plain types", {column("id", "int"), column("name", "nvarchar")}, "*"},
        {"money", {column("id", "int"), column("price", "money")}, "[id], CAST([price] AS decimal(19, 4)) AS [price]"},
        {"smallmoney in capitals", {column("p", "SMALLMONEY")}, "CAST([p] AS decimal(19, 4)) AS [p]"},
        {"hierarchyid", {column("node", "hierarchyid"), column("n]", "int")}, "[node].ToString() AS [node], [n]]]"},
        {"type compared whole", {column("p", "money ")}, "*"},
    };
    for (const auto &each : cases) EXPECT_EQ(mssql_select_list(each.columns), each.expected) << each.label;
}

TEST(MssqlSortExpression, CastsLargeTypesAndRefusesSpatialOnes) {
    struct Case {
        const char *type;
        const char *expected;
    };
    // The type is matched without regard to case or outer blanks, so " ntext " is cast. The select
    // list is stricter: there "money " with its blank counts as a plain type.
    const Case cases[] = {
        {"varchar(50)", "[c]"},
        {"", "[c]"},
        {"XML", "CAST([c] AS nvarchar(max))"},
        {" ntext ", "CAST([c] AS nvarchar(max))"},
        {"text", "CAST([c] AS varchar(max))"},
        {"Image", "CAST([c] AS varbinary(max))"},
        {"varchar(max)", "[c]"},
    };
    for (const auto &each : cases) {
        const auto expression = mssql_sort_expression("c", each.type);
        ASSERT_TRUE(expression) << each.type << ": " << expression.message();
        EXPECT_EQ(*expression, each.expected) << each.type;
    }
    const auto geography = mssql_sort_expression("area", "geography");
    ASSERT_FALSE(geography);
    EXPECT_EQ(geography.message(),
              "Column 'area' (geography) can't be sorted: SQL Server has no ordering for spatial values.");
    // The message carries the column name as it was given, without brackets or doubling, and the
    // type in lower case: GEOMETRY is reported as geometry.
    const auto geometry = mssql_sort_expression("g]", "GEOMETRY");
    ASSERT_FALSE(geometry);
    EXPECT_EQ(geometry.message(),
              "Column 'g]' (geometry) can't be sorted: SQL Server has no ordering for spatial values.");
}

TEST(MssqlOrderByItem, LooksUpTheTypeByExactNameAndAddsTheDirection) {
    // A sort whose column is not found is no error. "doc" differs from "Doc" in case, so it gets
    // no type and therefore no cast, just as "missing" does.
    const std::vector<ColumnInfo> columns{column("Doc", "xml"), column("id", "int"), column("shape", "geometry")};
    const std::vector<SortSpec> sorts{{"Doc", SortDirection::Desc},
                                      {"id", SortDirection::Asc},
                                      {"doc", SortDirection::Asc},
                                      {"missing", SortDirection::Desc}};
    const auto items = mssql_order_by_item(sorts, columns);
    ASSERT_TRUE(items) << items.message();
    EXPECT_EQ(*items, (std::vector<std::string>{"CAST([Doc] AS nvarchar(max)) DESC", "[id] ASC", "[doc] ASC",
                                                "[missing] DESC"}));

    // The item for id could be written, but the spatial column after it fails the whole call, so
    // no partial list comes back.
    const std::vector<SortSpec> with_spatial{{"id", SortDirection::Asc}, {"shape", SortDirection::Asc}};
    const auto refused = mssql_order_by_item(with_spatial, columns);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "Column 'shape' (geometry) can't be sorted: SQL Server has no ordering for spatial values.");
}

}  // namespace
}  // namespace morvex::db::mssql
