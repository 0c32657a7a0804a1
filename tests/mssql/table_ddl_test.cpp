// Creating, altering and dropping SQL Server tables: the exact statements, each after its USE; the
// column look-ups that let an ALTER COLUMN restate the column; the refusals that send nothing; and
// how a failure ends an alter_table call with the earlier changes left in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/table_ddl.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

using records::AlterTableOperation;
using records::ColumnDefinition;

// The batch expected before each statement sent to the shop database. The declared-columns look-up
// is the exception: it takes the database name as an argument and is expected with no USE before
// it.
const std::string use_shop = "USE [shop]";

// Builds a definition from positional arguments. A call that gives a default must also spell out
// key, because default_value comes after it.
ColumnDefinition column(std::string name, std::string type, bool nullable, bool key = false,
                        std::optional<std::string> default_value = std::nullopt) {
    return ColumnDefinition{std::move(name), std::move(type), nullable, key, std::move(default_value)};
}

// The expected strings fix the order inside a column item, which is type, DEFAULT, then NULL or
// NOT NULL. They also fix the trimming of the type: " nvarchar(50) " comes out without its blanks.
TEST(MssqlCreateTableStatement, OneItemPerColumnAndOneUnnamedKeyOverTheKeyColumnsInColumnOrder) {
    struct Case {
        const char *label;
        std::string table;
        std::vector<ColumnDefinition> columns;
        std::string expected;
    };
    // The composite case puts a non-key column between the two key columns. The key list must skip
    // it and still read [order_id], [line], in the order the columns were given.
    const std::vector<Case> cases = {
        {"single key",
         "orders",
         {column("id", "int", false, true), column("name", " nvarchar(50) ", true, false, "N'x'")},
         "CREATE TABLE [dbo].[orders] ([id] int NOT NULL, [name] nvarchar(50) DEFAULT (N'x') NULL, PRIMARY KEY ([id]))"},
        {"no key", "a]b", {column("n", "int", true)}, "CREATE TABLE [dbo].[a]]b] ([n] int NULL)"},
        {"composite key",
         "lines",
         {column("order_id", "int", false, true), column("note", "text", true), column("line", "int", false, true)},
         "CREATE TABLE [dbo].[lines] ([order_id] int NOT NULL, [note] text NULL, [line] int NOT NULL, PRIMARY KEY "
         "([order_id], [line]))"},
    };
    for (const auto &each : cases) {
        auto statement = mssql_create_table_statement("dbo", each.table, each.columns);
        // An assertion that ends the test is needed here, because the next line dereferences the
        // result and a refused statement has no value to read.
        ASSERT_TRUE(statement) << each.label << ": " << statement.message();
        EXPECT_EQ(*statement, each.expected) << each.label;
    }
}

TEST(MssqlCreateTableStatement, RefusesNoColumnsAndTheFirstRefusedDefinition) {
    EXPECT_EQ(mssql_create_table_statement("dbo", "t", {}).message(), "At least one column is required");
    // Both b and c are unacceptable, b for its ";" and c for a blank type. Only b is reported, so
    // checking follows column order and stops at the first refusal.
    const std::vector<ColumnDefinition> columns = {column("a", "int", true), column("b", "int; DROP TABLE x", true),
                                                   column("c", "  ", true)};
    EXPECT_EQ(mssql_create_table_statement("dbo", "t", columns).message(),
              "Invalid character in data type for column b");
}

TEST(MssqlAlterStatements, QuoteNamesAndPassSpRenameItsSourceBareUnlessAPartWouldSplit) {
    // Inside brackets only "]" is doubled. The name O'Hara] becomes O'Hara]] plus the closing
    // bracket, giving three in a row, while the single quote stays as it is because this is an
    // identifier and not a string.
    const auto table = mssql_table_name("dbo", "O'Hara]");
    EXPECT_EQ(table, "[dbo].[O'Hara]]]");
    EXPECT_EQ(mssql_drop_column_statement(table, "c]"), "ALTER TABLE [dbo].[O'Hara]]] DROP COLUMN [c]]]");
    // sp_rename receives names as string literals, so here it is the single quote that is doubled.
    // The new name gets no brackets, since sp_rename would store them as part of the name.
    EXPECT_EQ(mssql_rename_column_statement("dbo", "O'Hara", "old", "n'ew"),
              "EXEC sp_rename N'dbo.O''Hara.old', N'n''ew', N'COLUMN'");
    EXPECT_EQ(mssql_rename_table_statement("dbo", "O'Hara", "t2"), "EXEC sp_rename N'dbo.O''Hara', N't2'");
    // sp_rename would split a bare part at its "." and read its brackets or double quotes as quoting.
    EXPECT_EQ(mssql_rename_column_statement("dbo", "a.b", "c", "d.e"),
              "EXEC sp_rename N'dbo.[a.b].c', N'd.e', N'COLUMN'");
    // Each part is bracketed on its own merits: s[1] becomes [s[1]]] and "q" gets brackets for its
    // double quotes, while the plain t between them stays bare.
    EXPECT_EQ(mssql_rename_column_statement("s[1]", "t", "\"q\"", "n"),
              "EXEC sp_rename N'[s[1]]].t.[\"q\"]', N'n', N'COLUMN'");
    // Both escapes apply to x]'y, brackets first and the literal second: it becomes [x]]'y] and
    // then [x]]''y]. The new name t]2 goes through untouched because it is never split into parts.
    EXPECT_EQ(mssql_rename_table_statement("d.bo", "x]'y", "t]2"), "EXEC sp_rename N'[d.bo].[x]]''y]', N't]2'");
    // COLLATE has to stand between the type and the nullability. With no collation, as in the int
    // case that follows, the clause is left out entirely. The table argument is already quoted, so
    // only the column name gets brackets here.
    EXPECT_EQ(mssql_alter_column_statement(table, "c", "nvarchar(50)", "Latin1_General_CS_AS", false),
              "ALTER TABLE [dbo].[O'Hara]]] ALTER COLUMN [c] nvarchar(50) COLLATE Latin1_General_CS_AS NOT NULL");
    EXPECT_EQ(mssql_alter_column_statement(table, "c", "int", std::nullopt, true),
              "ALTER TABLE [dbo].[O'Hara]]] ALTER COLUMN [c] int NULL");
    EXPECT_EQ(mssql_drop_constraint_statement(table, "DF_]x"), "ALTER TABLE [dbo].[O'Hara]]] DROP CONSTRAINT [DF_]]x]");
    // Unlike the column and constraint statements, this one takes the bare schema and table names
    // and quotes them itself. Passing an already quoted table would bracket it twice.
    EXPECT_EQ(mssql_drop_index_statement("dbo", "t", "ix]"), "DROP INDEX [ix]]] ON [dbo].[t]");
}

TEST(MssqlAlterStatements, TypedTypesAndDefaultsAreCheckedForStatementBreakers) {
    // A type is refused for a statement separator, for either comment marker or for a quote.
    // Parentheses alone are no ground for refusal, as decimal(10, 2) shows.
    for (const char *type : {"int;", "int --", "int /*", "int */", "varchar('x')"}) {
        EXPECT_EQ(check_new_column_type("c", type).message(), "Invalid character in data type for column c") << type;
    }
    EXPECT_TRUE(check_new_column_type("c", "decimal(10, 2)"));
    for (const char *value : {"0;", "0 --", "/* 0", "0 */"}) {
        EXPECT_EQ(mssql_add_default_statement("[dbo].[t]", "c", value).message(),
                  "Invalid character in default value for column c")
            << value;
    }
    // Quotes are allowed in a default, unlike in a type. The text is already T-SQL, so N'it''s'
    // goes into the parentheses as written and its doubled quote is not doubled again.
    EXPECT_EQ(mssql_add_default_statement("[dbo].[t]", "c", "N'it''s'").value(),
              "ALTER TABLE [dbo].[t] ADD DEFAULT (N'it''s') FOR [c]");
}

TEST(MssqlAlterStatements, TheDefaultLookupNamesSchemaTableAndColumnAsValues) {
    // These names are compared with catalog values and not used as identifiers. The single quotes
    // are therefore doubled, while the "]" in q]ty stays single; doubling it would look for a
    // different column.
    EXPECT_EQ(mssql_default_constraint_query("d'bo", "O'Hara", "q]ty"),
              "SELECT dc.name FROM sys.default_constraints dc INNER JOIN sys.columns c ON dc.parent_object_id = "
              "c.object_id AND dc.parent_column_id = c.column_id INNER JOIN sys.tables t ON c.object_id = t.object_id "
              "INNER JOIN sys.schemas s ON t.schema_id = s.schema_id WHERE s.name = N'd''bo' AND t.name = N'O''Hara' "
              "AND c.name = N'q]ty'");
}

TEST(MssqlDropKind, ChoosesByTheUpperCasedTypeAndNamesAnyOtherAsGiven) {
    EXPECT_EQ(mssql_drop_kind("base table").value(), DropKind::table);
    EXPECT_EQ(mssql_drop_kind("Table").value(), DropKind::table);
    for (const char *type : {"view", "View", "VIEW"}) EXPECT_EQ(mssql_drop_kind(type).value(), DropKind::view);
    EXPECT_EQ(mssql_drop_kind("index").value(), DropKind::index);
    // The comparison ignores case, but the message repeats the type as the caller wrote it and not
    // in its upper-cased form.
    EXPECT_EQ(mssql_drop_kind("procedure").message(), "Unsupported drop type procedure");
    // The whole word has to match, so a type that merely begins with "table" is refused too.
    EXPECT_EQ(mssql_drop_kind("tables").message(), "Unsupported drop type tables");
}

// A declared-columns row: name, type, user type, type schema, max_length, precision, scale,
// collation, nullable, xml collection schema and name, DOCUMENT flag.
MssqlRow declared(std::string name, std::string type, std::int16_t max_length, MssqlCell collation, bool nullable) {
    // The cells must keep the order of the header given in the fixture's constructor. User type,
    // precision and scale are fixed, so this helper suits built-in types such as int and nvarchar
    // but not a decimal, whose type text needs the last two.
    return {MssqlString{std::move(name)},
            MssqlString{std::move(type)},
            MssqlBit{false},
            MssqlString{"sys"},
            MssqlSmallInt{max_length},
            MssqlTinyInt{0},
            MssqlTinyInt{0},
            std::move(collation),
            MssqlBit{nullable},
            MssqlNull{},
            MssqlNull{},
            MssqlBit{false}};
}

// Scripts the server's replies by exact statement text and compares what was sent, in order. The
// USE batch and the look-up of table t's two columns are answered from the start, so a test adds
// replies only for its own statements.
class MssqlTableDdlTest : public ReplyingDriverTest {
protected:
    // The body can use declared_sql although it is declared last, because member initialisers run
    // before the constructor body.
    MssqlTableDdlTest() {
        answer(use_shop);
        answer(declared_sql,
               {{"name", "type_name", "is_user_defined", "type_schema", "max_length", "precision", "scale",
                 "collation_name", "is_nullable", "xml_schema", "xml_collection", "is_xml_document"},
                {declared("id", "int", 4, MssqlNull{}, false),
                 declared("Name", "nvarchar", 100, MssqlString{"Latin1_General_CS_AS"}, true)}});
    }

    // The empty default result stands for a statement that succeeds without rows. A second call
    // for the same text replaces the first reply, which tests use to change the outcome halfway.
    void answer(const std::string &sql, MssqlResultSet rows = {}) { script_->replies[sql] = std::move(rows); }
    // Writes to the same map as answer(), so whichever of the two was called last for a statement
    // decides its outcome.
    void fail(const std::string &sql, std::string message) {
        script_->replies[sql] = ClientError{ClientErrorKind::Server, std::move(message)};
    }

    // Runs the operations as one alter_table call on dbo.t in shop, the same table that
    // declared_sql asks about. A test on another table would need its own look-up reply.
    Result<void> alter(const std::vector<AlterTableOperation> &operations) {
        return run(driver_->alter_table("shop", "dbo", "t", operations));
    }

    const std::string declared_sql = mssql_declared_columns_query("shop", "dbo", "t");
};

TEST_F(MssqlTableDdlTest, CreateTableSendsOneStatementAfterItsUseAndRefusalsSendNothing) {
    const std::string create = "CREATE TABLE [dbo].[t] ([id] int NOT NULL, PRIMARY KEY ([id]))";
    answer(create);
    ASSERT_TRUE(run(driver_->create_table("shop", "dbo", "t", {column("id", "int", false, true)})));
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, create}));

    // Forgets the successful statement, so that the emptiness check below covers the two refusals
    // alone.
    script_->sent.clear();
    EXPECT_EQ(run(driver_->create_table("shop", "dbo", "t", {})).message(), "At least one column is required");
    EXPECT_EQ(run(driver_->create_table("shop", "dbo", "t", {column("id", "", false)})).message(),
              "Data type is required for column id");
    EXPECT_TRUE(script_->sent.empty());

    // Replaces the successful reply for the same statement. The server's message must then come
    // back word for word.
    fail(create, "There is already an object named 't' in the database.");
    EXPECT_EQ(run(driver_->create_table("shop", "dbo", "t", {column("id", "int", false, true)})).message(),
              "There is already an object named 't' in the database.");
}

TEST_F(MssqlTableDdlTest, ARenamedTableIsAddressedByItsNewNameForTheRestOfTheCall) {
    // Only the rename itself may mention t. The three later statements are scripted for t2,
    // including the source name inside the sp_rename literal, so a call that kept the old name
    // would send different text.
    const std::string rename = "EXEC sp_rename N'dbo.t', N't2'";
    const std::string add = "ALTER TABLE [dbo].[t2] ADD [note] nvarchar(20) NULL";
    const std::string drop = "ALTER TABLE [dbo].[t2] DROP COLUMN [old]";
    const std::string rename_column = "EXEC sp_rename N'dbo.t2.note', N'memo', N'COLUMN'";
    for (const auto &sql : {rename, add, drop, rename_column}) answer(sql);
    ASSERT_TRUE(alter({records::RenameTable{"t2"}, records::AddColumn{column("note", "nvarchar(20)", true)},
                       records::DropColumn{"old"}, records::RenameColumn{"note", "memo"}}));
    EXPECT_EQ(script_->sent,
              (std::vector<std::string>{use_shop, rename, use_shop, add, use_shop, drop, use_shop, rename_column}));
}

TEST_F(MssqlTableDdlTest, NullabilityAndTypeChangesRestateTheDeclaredColumn) {
    // The type is rebuilt from the look-up: 100 bytes of nvarchar give nvarchar(50). Only the
    // nullability differs from what is declared, and the collation is restated with it.
    const std::string not_null =
        "ALTER TABLE [dbo].[t] ALTER COLUMN [Name] nvarchar(50) COLLATE Latin1_General_CS_AS NOT NULL";
    // Ends in NULL although the change before it asked for NOT NULL. The scripted look-up still
    // reports the column as nullable, and a type change takes the nullability from that row.
    const std::string widen =
        "ALTER TABLE [dbo].[t] ALTER COLUMN [Name] nvarchar(100) COLLATE Latin1_General_CS_AS NULL";
    // The row for id has a null collation, so no COLLATE appears, and its NOT NULL is carried
    // over.
    const std::string to_bigint = "ALTER TABLE [dbo].[t] ALTER COLUMN [id] bigint NOT NULL";
    for (const auto &sql : {not_null, widen, to_bigint}) answer(sql);
    ASSERT_TRUE(alter({records::SetNullable{"Name", false}, records::ChangeColumnType{"Name", "nvarchar(100)"},
                       records::ChangeColumnType{"id", "bigint"}}));
    // The look-up is repeated for every change, including the second one on the same column, so
    // each ALTER is built from the current declaration and not from one read at the start of the
    // call.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{declared_sql, use_shop, not_null, declared_sql, use_shop, widen,
                                                       declared_sql, use_shop, to_bigint}));
}

TEST_F(MssqlTableDdlTest, AColumnIsFoundOnlyByItsExactName) {
    // The declared column is Name. The match respects case, since in a database with a
    // case-sensitive collation name and Name can be two different columns.
    EXPECT_EQ(alter({records::SetNullable{"name", true}}).message(), "Column name not found");
    EXPECT_EQ(alter({records::ChangeColumnType{"ID", "bigint"}}).message(), "Column ID not found");
    // Each call spent one look-up and stopped there, with neither a USE nor an ALTER after it.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{declared_sql, declared_sql}));

    // When the look-up itself fails, its own error must come through and must not turn into "not
    // found".
    fail(declared_sql, "Database 'shop' does not exist.");
    EXPECT_EQ(alter({records::SetNullable{"Name", true}}).message(), "Database 'shop' does not exist.");
}

TEST_F(MssqlTableDdlTest, ARefusedChangeSendsNothingForItselfAndEndsTheCall) {
    const std::string drop = "ALTER TABLE [dbo].[t] DROP COLUMN [a]";
    answer(drop);
    // The first change is applied, the second is refused before sending and the third is not
    // tried, so the count is 1. The refusal has no full stop of its own, so one is added before
    // the sentence that lists the applied changes.
    EXPECT_EQ(
        alter({records::DropColumn{"a"}, records::ChangeColumnType{"b", "int; DROP TABLE t"}, records::DropColumn{"c"}})
            .message(),
        "alter_partially_applied:{\"applied\":1}\nInvalid character in data type for column b. The changes "
        "before the failing one were applied: drop column `a`; the failing one and the later ones were not.");
    // With nothing applied before it, a refusal comes back bare, without the partial-application
    // line.
    EXPECT_EQ(alter({records::SetDefault{"b", "0 -- x"}}).message(), "Invalid character in default value for column b");
    EXPECT_EQ(alter({records::AddColumn{column("b", "int", true, false, "1; x")}}).message(),
              "Invalid character in default value for column b");
    // Covers all three calls: the only traffic is the first call's DROP COLUMN and its USE.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, drop}));
}

// T-SQL runs a statement that follows another without a ";": a type that is no type, or a default
// that a statement follows, is refused and nothing is sent for it.
TEST_F(MssqlTableDdlTest, ATypeOrDefaultThatWouldAddAStatementSendsNothing) {
    // Holds no ";" and no comment marker, so the character check lets it pass. Its ")" would close
    // the column list early, and its last "(" would pair with the statement's own closing one,
    // leaving three complete statements.
    const std::string type = "int NULL) DROP TABLE [dbo].[victim] CREATE TABLE [dbo].[x] ([y] int";
    // The parentheses are balanced here, so it is the keyword EXEC outside quotes that must cause
    // the refusal.
    const std::string value = "0 EXEC('DROP TABLE [dbo].[victim]')";
    const std::string bad_type =
        "Invalid data type for column b: expected a type name, optionally with one list of numbers or max (such as "
        "decimal(10, 2) or nvarchar(max)) and a COLLATE clause";
    const std::string bad_default =
        "Invalid default value for column b: statement keyword or unbalanced parenthesis outside quotes";
    // Column a is valid, yet nothing may be sent: all columns are checked before the CREATE TABLE
    // goes out.
    EXPECT_EQ(
        run(driver_->create_table("shop", "dbo", "t", {column("a", "int", true), column("b", type, true)})).message(),
        bad_type);
    EXPECT_EQ(run(driver_->create_table("shop", "dbo", "t", {column("b", "int", true, false, value)})).message(),
              bad_default);
    EXPECT_EQ(alter({records::AddColumn{column("b", type, true)}}).message(), bad_type);
    EXPECT_EQ(alter({records::AddColumn{column("b", "int", true, false, value)}}).message(), bad_default);
    // A type change normally begins with a look-up. The empty list at the end shows that the type
    // is checked before even that is sent.
    EXPECT_EQ(alter({records::ChangeColumnType{"b", type}}).message(), bad_type);
    EXPECT_EQ(alter({records::SetDefault{"b", value}}).message(), bad_default);
    EXPECT_EQ(alter({records::SetDefault{"b", "0 WHILE 1=1 PRINT"}}).message(), bad_default);
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(MssqlTableDdlTest, ATypeChangeOfATextColumnKeepsItsCollation) {
    // ALTER COLUMN without COLLATE gives a character column the database's default collation: widening
    // a case-sensitive column would quietly make it compare without regard to case.
    const std::string widen =
        "ALTER TABLE [dbo].[t] ALTER COLUMN [Name] nvarchar(100) COLLATE Latin1_General_CS_AS NULL";
    answer(widen);
    // Only the type is given by the caller. The collation and the NULL in the expected statement
    // both come from the looked-up row.
    const auto changed = alter({records::ChangeColumnType{"Name", "nvarchar(100)"}});
    EXPECT_TRUE(changed) << changed.message();
    EXPECT_EQ(script_->sent, (std::vector<std::string>{declared_sql, use_shop, widen}));
}

TEST_F(MssqlTableDdlTest, AFailedStatementLeavesTheEarlierChangesAndSkipsTheLaterOnes) {
    const std::string first = "ALTER TABLE [dbo].[t] DROP COLUMN [a]";
    const std::string second = "ALTER TABLE [dbo].[t] DROP COLUMN [b]";
    answer(first);
    fail(second, "ALTER TABLE DROP COLUMN b failed because one or more objects access this column.");
    // The server's message already ends with a full stop, so no second one is added before the
    // list of applied changes.
    EXPECT_EQ(alter({records::DropColumn{"a"}, records::DropColumn{"b"}, records::DropColumn{"c"}}).message(),
              "alter_partially_applied:{\"applied\":1}\nALTER TABLE DROP COLUMN b failed because one or more "
              "objects access this column. The changes before the failing one were applied: drop column `a`; the "
              "failing one and the later ones were not.");
    // The same failure as the first change of a call leaves nothing applied, so the server's
    // message stands alone.
    EXPECT_EQ(alter({records::DropColumn{"b"}, records::DropColumn{"c"}}).message(),
              "ALTER TABLE DROP COLUMN b failed because one or more objects access this column.");
    // Unlike a refused change, a failed one appears here because it reached the server. DROP
    // COLUMN [c] is missing from both calls.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, first, use_shop, second, use_shop, second}));

    script_->sent.clear();
    // An empty list of operations succeeds without sending even the USE.
    ASSERT_TRUE(alter({}));
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(MssqlTableDdlTest, ADefaultIsAddedOrItsConstraintDroppedWhenThereIsOne) {
    const std::string add = "ALTER TABLE [dbo].[t] ADD DEFAULT (0) FOR [qty]";
    const std::string lookup = mssql_default_constraint_query("dbo", "t", "qty");
    const std::string drop = "ALTER TABLE [dbo].[t] DROP CONSTRAINT [DF__t__qty__1A2B]";
    answer(add);
    answer(lookup, {{"name"}, {{MssqlString{"DF__t__qty__1A2B"}}}});
    answer(drop);
    // An empty text, no value and a blank text all mean that the default is to be dropped. Only
    // "0" adds one, and it does so without a look-up.
    ASSERT_TRUE(alter({records::SetDefault{"qty", "0"}, records::SetDefault{"qty", ""},
                       records::SetDefault{"qty", std::nullopt}, records::SetDefault{"qty", " \t"}}));
    // Dropping takes two steps, each after its own USE: the look-up finds the constraint's name,
    // since DROP CONSTRAINT needs it, and the drop then uses it. The three removals repeat the
    // same four batches.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, add, use_shop, lookup, use_shop, drop, use_shop,
                                                       lookup, use_shop, drop, use_shop, lookup, use_shop, drop}));

    script_->sent.clear();
    // The look-up now returns no rows. A column without a default is already in the wanted state,
    // so the change succeeds and no DROP CONSTRAINT follows.
    answer(lookup);
    ASSERT_TRUE(alter({records::SetDefault{"qty", std::nullopt}}));
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, lookup}));
}

TEST_F(MssqlTableDdlTest, DropObjectDropsTablesViewsAndIndexesOfTheSchema) {
    const std::string drop_table = "DROP TABLE [dbo].[t]";
    const std::string drop_view = "DROP VIEW [dbo].[v]";
    const std::string lookup = mssql_index_table_query("dbo", "ix_t");
    const std::string drop_index = "DROP INDEX [ix_t] ON [dbo].[t]";
    for (const auto &sql : {drop_table, drop_view, drop_index}) answer(sql);
    // Index names are unique only within a table, so the look-up can return several. The drop is
    // expected for the first row, t, and other is left alone.
    answer(lookup, {{"name"}, {{MssqlString{"t"}}, {MssqlString{"other"}}}});
    ASSERT_TRUE(run(driver_->drop_object("shop", "dbo", "t", "base table")));
    ASSERT_TRUE(run(driver_->drop_object("shop", "dbo", "v", "View")));
    ASSERT_TRUE(run(driver_->drop_object("shop", "dbo", "ix_t", "INDEX")));
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, drop_table, use_shop, drop_view, use_shop, lookup,
                                                       use_shop, drop_index}));
    // Pins the query's text down to its line breaks and indentation, so reformatting the query
    // also means changing this string.
    EXPECT_EQ(lookup,
              "SELECT t.name FROM sys.indexes i\n                     INNER JOIN sys.tables t ON i.object_id = "
              "t.object_id\n                     INNER JOIN sys.schemas s ON t.schema_id = s.schema_id\n              "
              "       WHERE i.name = N'ix_t' AND s.name = N'dbo'");
}

TEST_F(MssqlTableDdlTest, DropObjectRefusesOtherTypesAndReportsAMissingIndex) {
    EXPECT_EQ(run(driver_->drop_object("shop", "dbo", "p", "PROCEDURE")).message(), "Unsupported drop type PROCEDURE");
    // The type is checked before the USE, so an unsupported one causes no traffic.
    EXPECT_TRUE(script_->sent.empty());

    const std::string lookup = mssql_index_table_query("d'bo", "gone");
    answer(lookup);
    // The message shows the schema as the caller gave it, with its single quote not doubled.
    // Escaping belongs to the query text alone.
    EXPECT_EQ(run(driver_->drop_object("shop", "d'bo", "gone", "index")).message(),
              "Index 'gone' not found in schema 'd'bo'");
    EXPECT_EQ(script_->sent, (std::vector<std::string>{use_shop, lookup}));
}

}  // namespace
}  // namespace morvex::db::mssql
