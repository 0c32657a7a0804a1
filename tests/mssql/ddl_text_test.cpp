// The DDL text of SQL Server views and tables and the truncate: a view's stored definition read in
// its own database, a table's CREATE TABLE rebuilt with complete types, the refused object types,
// and the TRUNCATE TABLE with or without its USE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/ddl_text.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

using records::ColumnInfo;

// Builds one row of the column listing. The flags default to false and the default value to none,
// so a test names just what its column needs: listed("price", "decimal", false) is a required
// column with no key, no identity and no DEFAULT.
ColumnInfo listed(std::string name, std::string type, bool nullable, bool key = false, bool identity = false,
                  std::optional<std::string> default_value = std::nullopt) {
    ColumnInfo column;
    column.name = std::move(name);
    column.data_type = std::move(type);
    column.is_nullable = nullable;
    column.is_primary_key = key;
    column.is_auto_generated = identity;
    column.default_value = std::move(default_value);
    return column;
}

// The column listing decides the order of the lines, and the declared columns add the complete
// types. Nullable columns get no NULL keyword, as the line for name shows.
TEST(MssqlTableDdl, WritesOneLinePerColumnWithItsDeclaredTypeAndTheKeyLineLast) {
    const std::vector<ColumnInfo> columns = {listed("id", "int", false, true, true),
                                             listed("name", "nvarchar", true, false, false, "(N'x')"),
                                             listed("price", "decimal", false)};
    // The declared columns stand in reverse order, so the expected text holds only if they are
    // matched by name and not by position. For price the bare decimal of the listing becomes
    // decimal(10,2). The collation of name does not appear in the rebuilt text.
    const std::vector<DeclaredColumn> declared = {{"price", "decimal(10,2)", std::nullopt, false},
                                                  {"name", "nvarchar(50)", "Latin1_General_CI_AS", true},
                                                  {"id", "int", std::nullopt, false}};
    EXPECT_EQ(mssql_table_ddl("dbo", "t", columns, declared), "CREATE TABLE [dbo].[t] (\n"
                                                              "    [id] int NOT NULL IDENTITY,\n"
                                                              "    [name] nvarchar(50) DEFAULT (N'x'),\n"
                                                              "    [price] decimal(10,2) NOT NULL,\n"
                                                              "    PRIMARY KEY ([id])\n"
                                                              ");");
}

TEST(MssqlTableDdl, EdgesOfTheRebuiltText) {
    // No column listed: the table is not in that schema.
    EXPECT_EQ(mssql_table_ddl("dbo", "gone", {}, {}), "CREATE TABLE [dbo].[gone] (\n\n);");
    // A column the declared listing lacks keeps its listed type name; key columns in column order.
    const std::vector<ColumnInfo> columns = {listed("b]", "int", false, true), listed("a", "bigint", false, true)};
    // A closing bracket inside a name is doubled before the delimiters go around it, so s] becomes
    // [s]]], where the last bracket is the delimiter. The key line uses the same quoting.
    EXPECT_EQ(mssql_table_ddl("s]", "t]", columns, {}), "CREATE TABLE [s]]].[t]]] (\n"
                                                        "    [b]]] int NOT NULL,\n"
                                                        "    [a] bigint NOT NULL,\n"
                                                        "    PRIMARY KEY ([b]]], [a])\n"
                                                        ");");
}

// The case of the type is ignored for matching, and both spellings of a table lead to the same
// kind. The refusal quotes the caller's word.
TEST(MssqlDdlKind, ViewsAndTablesInAnyCaseAndTheTypeAsGivenOtherwise) {
    for (const char *type : {"view", "View", "VIEW"}) EXPECT_EQ(mssql_ddl_kind(type).value(), DdlKind::view);
    for (const char *type : {"base table", "Table", "TABLE"}) EXPECT_EQ(mssql_ddl_kind(type).value(), DdlKind::table);
    EXPECT_EQ(mssql_ddl_kind("procedure").message(), "DDL for 'procedure' is not supported on SQL Server");
}

TEST(MssqlViewDefinition, IsTheFirstCellWhenItIsAText) {
    EXPECT_EQ(mssql_view_definition({{"ddl"}, {{"CREATE VIEW v AS\n-- kept\nSELECT 1"}}}).value(),
              "CREATE VIEW v AS\n-- kept\nSELECT 1");
    // No row, a NULL, an empty text, a number and a row without cells all end in the same message,
    // so a caller gets either a text with content or an error.
    for (const auto &reply : {MssqlRowSet{}, MssqlRowSet{{"ddl"}, {{nullptr}}}, MssqlRowSet{{"ddl"}, {{""}}},
                              MssqlRowSet{{"ddl"}, {{1}}}, MssqlRowSet{{"ddl"}, {{}}}}) {
        EXPECT_EQ(mssql_view_definition(reply).message(), "No DDL returned");
    }
}

using MssqlDdlTextTest = ReplyingDriverTest;

// The statement names the database in front of sys.sql_modules, so it can read another database
// while the session's current one stays as it was.
TEST_F(MssqlDdlTextTest, AViewIsReadFromTheModulesOfItsOwnDatabaseWithoutSwitching) {
    const std::string query = mssql_view_definition_query("sh]op", "d'bo", "v");
    // Two quotings are nested here. The bracketed name sits inside an N'' literal, so the bracket
    // of sh]op is doubled for the identifier and the apostrophe of d'bo for the literal, giving
    // [d''bo]. The catalog prefix is outside the literal and needs the brackets alone.
    EXPECT_EQ(query, "SELECT definition AS ddl FROM [sh]]op].sys.sql_modules WHERE object_id = "
                     "OBJECT_ID(N'[sh]]op].[d''bo].[v]')");
    // Replies are stored under the exact statement text, so the driver has to send the same text
    // that the query builder returns.
    script_->replies[query] = MssqlResultSet{{"ddl"}, {{MssqlString{"CREATE VIEW [d'bo].[v] AS SELECT 1"}}}};
    auto ddl = run(driver_->get_ddl("sh]op", "d'bo", "v", "View"));
    ASSERT_TRUE(ddl) << ddl.message();
    EXPECT_EQ(*ddl, "CREATE VIEW [d'bo].[v] AS SELECT 1");
    // The view query is the whole traffic: no USE goes before it.
    EXPECT_EQ(script_->sent, std::vector<std::string>{query});

    // A NULL definition arrives as a successful reply with one row, and the operation still has to
    // turn it into an error.
    script_->replies[query] = MssqlResultSet{{"ddl"}, {{MssqlNull{}}}};
    EXPECT_EQ(run(driver_->get_ddl("sh]op", "d'bo", "v", "view")).message(), "No DDL returned");
}

// Two statements feed the rebuilt text: the column listing gives order, nullability, defaults,
// identity and key, and the declared columns give the complete types.
TEST_F(MssqlDdlTextTest, ATableIsRebuiltFromItsListedAndDeclaredColumns) {
    const std::string listing = mssql_columns_query("shop", "dbo", "t");
    const std::string declared = mssql_declared_columns_query("shop", "dbo", "t");
    script_->replies[listing] = MssqlResultSet{
        {"o", "c", "data_type", "is_nullable", "column_default", "ordinal", "is_identity", "is_pk"},
        {{MssqlString{"t"}, MssqlString{"id"}, MssqlString{"int"}, MssqlString{"NO"}, MssqlNull{}, MssqlInt{1},
          MssqlInt{1}, MssqlInt{1}},
         {MssqlString{"t"}, MssqlString{"name"}, MssqlString{"nvarchar"}, MssqlString{"YES"}, MssqlString{"(N'x')"},
          MssqlInt{2}, MssqlInt{0}, MssqlInt{0}}}};
    // Only name is declared here, so id falls back to the int of the listing. The max_length of
    // 100 counts bytes, and nvarchar takes two for each unit of length, which gives nvarchar(50).
    script_->replies[declared] = MssqlResultSet{
        {"name", "type_name", "is_user_defined", "type_schema", "max_length", "precision", "scale", "collation_name",
         "is_nullable", "xml_schema", "xml_collection", "is_xml_document"},
        {{MssqlString{"name"}, MssqlString{"nvarchar"}, MssqlBit{false}, MssqlString{"sys"}, MssqlSmallInt{100},
          MssqlTinyInt{0}, MssqlTinyInt{0}, MssqlString{"Latin1_General_CI_AS"}, MssqlBit{true}, MssqlNull{},
          MssqlNull{}, MssqlBit{false}}}};
    auto ddl = run(driver_->get_ddl("shop", "dbo", "t", "BASE TABLE"));
    ASSERT_TRUE(ddl) << ddl.message();
    EXPECT_EQ(*ddl, "CREATE TABLE [dbo].[t] (\n"
                    "    [id] int NOT NULL IDENTITY,\n"
                    "    [name] nvarchar(50) DEFAULT (N'x'),\n"
                    "    PRIMARY KEY ([id])\n"
                    ");");
    // The listing is read first, then the declared types. Both builders are given the database,
    // and no USE is sent.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{listing, declared}));

    // The listing still answers, so this failure hits the second statement. The operation then
    // fails with the server's text and does not fall back to the bare type names.
    script_->replies[declared] = ClientError{ClientErrorKind::Server, "The server principal is not able to access."};
    EXPECT_EQ(run(driver_->get_ddl("shop", "dbo", "t", "table")).message(),
              "The server principal is not able to access.");
}

// The type is checked before anything is sent, which the empty list of sent statements shows.
TEST_F(MssqlDdlTextTest, OtherObjectTypesAreRefusedWithoutAStatement) {
    EXPECT_EQ(run(driver_->get_ddl("shop", "dbo", "p", "procedure")).message(),
              "DDL for 'procedure' is not supported on SQL Server");
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(MssqlDdlTextTest, TruncateSwitchesToANamedDatabaseOnly) {
    const std::string truncate = "TRUNCATE TABLE [d]]bo].[t]]]";
    script_->replies["USE [shop]"] = MssqlResultSet{};
    script_->replies[truncate] = MssqlResultSet{};
    ASSERT_TRUE(run(driver_->truncate_table("shop", "d]bo", "t]")));
    // A database name of blanks counts as none, so the table is truncated in the session's current
    // database.
    ASSERT_TRUE(run(driver_->truncate_table("  ", "d]bo", "t]")));
    // Three statements for two calls: the USE belongs to the first call alone.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{"USE [shop]", truncate, truncate}));

    const std::string referenced = "Cannot truncate table 't]' because it is being referenced by a FOREIGN KEY "
                                   "constraint.";
    // The USE still succeeds here and the truncate itself fails. The server's reason reaches the
    // caller without a prefix.
    script_->replies[truncate] = ClientError{ClientErrorKind::Server, referenced};
    EXPECT_EQ(run(driver_->truncate_table("shop", "d]bo", "t]")).message(), referenced);
}

}  // namespace
}  // namespace morvex::db::mssql
