// Typed column types and defaults before they are written into SQL Server DDL: a type must be a
// T-SQL type and a default one value, since a statement may follow another without a ";".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mssql/column_texts.hpp"

namespace morvex::db::mssql {
namespace {

// Each call passes "c" as the column name, and it appears in every expected message. Results are
// compared as whole strings, so a change to the wording must be made here as well.
const std::string not_a_type =
    "Invalid data type for column c: expected a type name, optionally with one list of numbers or max (such as "
    "decimal(10, 2) or nvarchar(max)) and a COLLATE clause";
// Kept apart from not_a_type because a forbidden character is reported as such, even in a text
// whose shape is wrong too, such as "int; DROP TABLE t".
const std::string bad_type_character = "Invalid character in data type for column c";

TEST(MssqlTypeRejection, TypeNamesWithOneListOfNumbersOrMax) {
    // Spaces around the text and inside the list are accepted, and max may be in capitals. In
    // "[a]]b](4)" the doubled bracket stands for one "]", so the name is a]b, followed by the list
    // (4).
    for (const char *type : {"int", " decimal(10,2) ", "decimal( 10 , 2 )", "nvarchar(MAX)", "varchar (10)",
                             "datetime2(7)", "dbo.money_code", "[dbo].[my type]", "[a]]b](4)", "sys.sysname",
                             "nvarchar(50) COLLATE Latin1_General_CS_AS", "\u00e9tat", "t$1"}) {
        EXPECT_EQ(mssql_type_rejection("c", type), std::nullopt) << type;
    }
    // The first text closes the column list early and opens another at its end, so its parentheses
    // still pair up once the DDL surrounds it; the shape of the type has to refuse it. In "[a]]"
    // both brackets form one escaped "]", which leaves the name open.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"int NULL) DROP TABLE [dbo].[victim] CREATE TABLE [dbo].[x] ([y] int", not_a_type},
        {"int DROP TABLE t", not_a_type},
        {"int IDENTITY(1,1)", not_a_type},
        {"int NOT NULL", not_a_type},
        {"decimal(10,2)(3)", not_a_type},
        {"decimal(10,)", not_a_type},
        {"decimal(-1)", not_a_type},
        {"varchar(maxx)", not_a_type},
        {"varchar(10", not_a_type},
        {"a.b.c", not_a_type},
        {"[dbo.t", not_a_type},
        {"[a]]", not_a_type},
        {"1int", not_a_type},
        {"nvarchar(5) COLLATE", not_a_type},
        {"nvarchar(5) COLLATE x y", not_a_type},
        {"int; DROP TABLE t", bad_type_character},
        {"varchar('x')", bad_type_character},
        {"int -- x", bad_type_character},
    };
    for (const auto &[type, message] : refused) EXPECT_EQ(mssql_type_rejection("c", type), message) << type;
}

TEST(MssqlDefaultRejection, OneBalancedValueWithoutAStatementWord) {
    // Words and parentheses inside quotes do not count, which lets 'a) DROP TABLE t' through.
    // Doubled '' and ]] stay inside their quotes, and a single minus is accepted while "--" is
    // refused below.
    for (const char *value : {"0", "N'it''s'", "GETDATE()", "(((0)))", "NEXT VALUE FOR dbo.seq", "'a) DROP TABLE t'",
                              "CASE WHEN 1 = 1 THEN N'x' ELSE N'y' END", "[x]]y]", "-1.5E3"}) {
        EXPECT_EQ(mssql_default_rejection("c", value), std::nullopt) << value;
    }
    const std::string second = "Invalid default value for column c: statement keyword or unbalanced parenthesis "
                               "outside quotes";
    // Equal numbers of parentheses are not enough: "0) DROP TABLE t CREATE TABLE x (y int" has one
    // of each, but the depth falls to -1 at the first. The EXEC text is balanced and hides DROP in
    // quotes, so the word EXEC outside them has to refuse it.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"0 EXEC('DROP TABLE [dbo].[victim]')", second},
        {"0 WHILE 1=1 PRINT", second},
        {"0) DROP TABLE t CREATE TABLE x (y int", second},
        {"(0", second},
        {"0 SELECT 1 x WHERE 1 IS", second},
        {"'x", "Invalid default value for column c: unterminated quoted string"},
        {"[x", "Invalid default value for column c: unterminated quoted string"},
        {"0; DROP TABLE t", "Invalid character in default value for column c"},
        {"0 -- x", "Invalid character in default value for column c"},
    };
    for (const auto &[value, message] : refused) EXPECT_EQ(mssql_default_rejection("c", value), message) << value;
}

TEST(MssqlColumnTextRejection, TheTypeFirstThenAPresentDefault) {
    // Both texts are bad here, so getting the type's message shows which check comes first.
    EXPECT_EQ(mssql_column_text_rejection("c", "int DROP TABLE t", "0 DROP TABLE t"), not_a_type);
    EXPECT_EQ(mssql_column_text_rejection("c", "int", "0 DROP TABLE t"),
              "Invalid default value for column c: statement keyword or unbalanced parenthesis outside quotes");
    // An absent default is accepted without a check, unlike a default that is present and wrong.
    EXPECT_EQ(mssql_column_text_rejection("c", "int", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace morvex::db::mssql
