// Importing rows into a SQL Server table: the exact INSERT texts and their chunks, the one
// transaction around them on the shared client, and each failure path: what is still sent (the
// rollback or nothing), which error is the answer, and whether the shared client survives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/import.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

using Texts = std::vector<std::string>;

// Names and texts have separate escapes. The table it'ems keeps its single quote because it stands
// in brackets, where only ] is doubled; O'Brien stands in a string literal, where the quote is
// doubled.
TEST(MssqlImportStatements, QuoteNamesAndWriteEachValueAsALiteral) {
    const std::vector<std::string> columns = {"id", "a]b", "note", "doc"};
    const std::vector<std::vector<Json>> rows = {{1, "O'Brien", true, Json::parse(R"({"k":"it's"})")},
                                                 {2.5, nullptr, false, Json::parse("[1,2]")}};
    // Without the columns' types each value is written by its own JSON kind.
    const auto statements = mssql_import_statements("d]bo", "it'ems", columns, rows, {});
    ASSERT_TRUE(statements) << statements.message();
    EXPECT_EQ(*statements, (Texts{"INSERT INTO [d]]bo].[it'ems] ([id], [a]]b], [note], [doc]) VALUES "
                                  "(1, N'O''Brien', 1, N'{\"k\":\"it''s\"}'), (2.5, NULL, 0, N'[1,2]')"}));
}

TEST(MssqlImportStatements, WriteEveryValueOfAColumnInTheLiteralTypeOfTheColumnsType) {
    // SQL Server types a column of a VALUES list by its highest-ranked literal: (5), (N'A12') would
    // make an nvarchar column's values int and fail on N'A12'.
    const ColumnTypes types{{"code", "nvarchar"},  {"qty", "int"},     {"flag", "bit"},
                            {"data", "varbinary"}, {"at", "datetime"}, {"price", "Money"}};
    // The last column, "untyped", has no entry in the type map, so its values fall back to their
    // own JSON kinds: 1 stays a bare number and "x" becomes N'x'.
    const std::vector<std::string> columns = {"code", "qty", "flag", "data", "at", "price", "untyped"};
    // Each column mixes JSON kinds on purpose. In the nvarchar column 5 and 2.5 become N'5' and
    // N'2.5'; the bit column turns true into N'1' and 0 into N'0'. For varbinary "0xAB" is read as
    // hex, but "ab" without the prefix is taken as its two bytes, 0x6162. A null is NULL whatever
    // the type.
    const std::vector<std::vector<Json>> rows = {
        {5, "7", true, "0xAB", "2024-01-02 03:04:05", "1.50", 1},
        {"A12", 8, "true", "ab", "2024-01-02", 2, "x"},
        {2.5, nullptr, 0, nullptr, 45000, nullptr, nullptr},
    };
    const auto statements = mssql_import_statements("dbo", "t", columns, rows, types);
    ASSERT_TRUE(statements) << statements.message();
    EXPECT_EQ(*statements,
              (Texts{"INSERT INTO [dbo].[t] ([code], [qty], [flag], [data], [at], [price], [untyped]) VALUES "
                     "(N'5', 7, N'1', 0xab, N'2024-01-02T03:04:05', 1.50, 1), "
                     "(N'A12', 8, N'true', 0x6162, N'2024-01-02', 2, N'x'), "
                     "(N'2.5', NULL, N'0', NULL, N'45000', NULL, NULL)"}));
}

TEST(MssqlImportStatements, NoLiteralOfAColumnOutranksTheOthers) {
    // One float literal would make every exact number of its column a float, one int every binary
    // value an int; a column named in another case has its type all the same.
    const ColumnTypes types{{"big", "bigint"},    {"amount", "decimal"}, {"ratio", "float"}, {"data", "varbinary"},
                            {"name", "nvarchar"}, {"Dup", "int"},        {"DUP", "nvarchar"}};
    // NAME finds the type of "name" although the case differs. "dup" differs in case from both Dup
    // and DUP, and the nvarchar of DUP is not applied: its 1 stays bare, where an nvarchar column
    // would give N'1' as NAME does.
    const std::vector<std::string> columns = {"big", "amount", "ratio", "data", "NAME", "dup"};
    // In bigint and decimal columns an exponent is written out, because T-SQL reads a number with
    // an exponent as a float: "1e3" becomes 1000 and -2.5E-2 becomes -0.025. The tiny 1e-40 keeps
    // its exponent, and so do the values of the float column. 9007199254740993 has no exact
    // double, so its digits must not pass through one. In the binary column 5 and true become the
    // bytes of the characters "5" and "1", 0x35 and 0x31.
    const std::vector<std::vector<Json>> rows = {
        {Json::parse("9007199254740993"), "12345678901234567890.123456789012345678", 1, "0xABcd", 1, 1},
        {"1e3", Json::parse("1e21"), "2.5e-3", 5, "A12", "x"},
        {Json::parse("-2.5E-2"), "1e-40", Json::parse("1e300"), true, nullptr, nullptr},
    };
    const auto statements = mssql_import_statements("dbo", "t", columns, rows, types);
    ASSERT_TRUE(statements) << statements.message();
    EXPECT_EQ(*statements, (Texts{"INSERT INTO [dbo].[t] ([big], [amount], [ratio], [data], [NAME], [dup]) VALUES "
                                  "(9007199254740993, 12345678901234567890.123456789012345678, 1, 0xabcd, N'1', 1), "
                                  "(1000, 1000000000000000000000, 2.5e-3, 0x35, N'A12', N'x'), "
                                  "(-0.025, 1e-40, 1e+300, 0x31, NULL, NULL)"}));
}

TEST(MssqlImportStatements, AValueThatNoLiteralOfItsColumnsTypeHoldsFailsTheWholeImport) {
    // The bad value stands between two good ones. Its three hex digits do not make whole bytes,
    // and the answer is then the error alone, with no statements for the other rows.
    const std::vector<std::vector<Json>> rows = {{"0xAB"}, {"0x123"}, {"0xCD"}};
    const auto statements = mssql_import_statements("dbo", "t", std::vector<std::string>{"data"}, rows,
                                                    ColumnTypes{{"data", "binary"}});
    ASSERT_FALSE(statements);
    EXPECT_EQ(statements.message(), "Invalid binary value \"0x123\": a hex literal needs an even number of digits");
}

// A string constant's body as SQL Server reads it: a backslash right before a line break (LF or
// CR LF) is dropped together with that line break, and a doubled quote is one quote.
std::string as_the_server_reads(std::string_view body) {
    std::string text;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // CR LF is tried before a lone LF because it is one character longer: i += 2 and the
        // loop's own step skip the backslash, the CR and the LF. At the last character i + 1
        // equals the size, which substr accepts and answers with an empty view.
        if (body[i] == '\\' && body.substr(i + 1).starts_with("\r\n")) {
            i += 2;
        } else if (body[i] == '\\' && body.substr(i + 1).starts_with('\n')) {
            i += 1;
        } else if (body[i] == '\'' && body.substr(i + 1).starts_with('\'')) {
            text += '\'';
            i += 1;
        } else {
            text += body[i];
        }
    }
    return text;
}

TEST(MssqlImportStatements, ATextKeepsABackslashThatEndsOneOfItsLines) {
    // Inside a string constant SQL Server drops a backslash together with the line break right after
    // it (its line continuation, after LF or CR LF): such a text must not reach a literal as it is,
    // or the server stores it without both.
    for (const std::string text : {"C:\\temp\\\nnext", "first line\\\r\nsecond", "ends with \\\n",
                                   "two \\\\\nbackslashes", "it's \\\n\\\n twice"}) {
        // What is compared is the text read back by the server's rules, not the exact literal, so
        // the test holds for whatever spelling preserves the text.
        const auto statements = mssql_import_statements("dbo", "t", std::vector<std::string>{"note"},
                                                        std::vector<std::vector<Json>>{{Json(text)}}, {});
        ASSERT_TRUE(statements) << statements.message();
        // The lookup below reads the front statement, so there must be exactly one.
        ASSERT_EQ(statements->size(), 1u);
        const std::string_view statement = statements->front();
        const auto open = statement.find("VALUES (N'") + std::string_view("VALUES (N'").size();
        // The search runs from the end because the text may hold quotes of its own. With one row
        // of one column, the last quote and parenthesis close the literal.
        const auto close = statement.rfind("')");
        EXPECT_EQ(as_the_server_reads(statement.substr(open, close - open)), text) << statement;
    }
}

// Rows i of the test table: (i, N'r<i>').
std::vector<std::vector<Json>> numbered_rows(int count) {
    std::vector<std::vector<Json>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({i, "r" + std::to_string(i)});
    return rows;
}

// The range is half open: insert_of(200, 250) writes the ids 200 to 249. The result is used as a
// key of the scripted replies and compared with the sent texts, so it must match the import's
// INSERT to the last blank.
std::string insert_of(int first, int end) {
    std::string sql = "INSERT INTO [dbo].[items] ([id], [name]) VALUES ";
    for (int i = first; i < end; ++i) {
        if (i > first) sql += ", ";
        sql += "(" + std::to_string(i) + ", N'r" + std::to_string(i) + "')";
    }
    return sql;
}

// The column listing every import reads first: id int, name nvarchar.
const std::string listing = mssql_columns_query("shop", "dbo", "items");

MssqlResultSet listed_columns() {
    const auto column = [](std::string name, std::string type, std::int32_t position) {
        // The values follow the order of the header names returned below, so a change to one list
        // needs the same change to the other.
        return MssqlRow{MssqlString{"items"},
                        MssqlString{std::move(name)},
                        MssqlString{std::move(type)},
                        MssqlString{"YES"},
                        MssqlNull{},
                        MssqlInt{position},
                        MssqlInt{0},
                        MssqlInt{0}};
    };
    return {{"table_name", "column_name", "data_type", "is_nullable", "column_default", "ordinal_position",
             "is_identity", "is_primary_key"},
            {column("id", "int", 1), column("name", "nvarchar", 2)}};
}

class MssqlImportTest : public ReplyingDriverTest {
protected:
    // The constructor scripts an import in which every statement succeeds. A test then replaces
    // just the replies it is about, which keeps the failing step visible in the test itself.
    MssqlImportTest() {
        script_->replies[listing] = listed_columns();
        for (const auto *text :
             {"USE [shop]", "BEGIN TRANSACTION", "COMMIT TRANSACTION", "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"})
            script_->replies[text] = MssqlResultSet{};
        // These are the bounds of 250 rows cut by the hundred. The last chunk is short, and the
        // scripted row counts of 100, 100 and 50 add up to the total the import should report.
        const std::vector<std::pair<int, int>> chunks = {{0, 100}, {100, 200}, {200, 250}};
        for (const auto &[first, end] : chunks) {
            script_->replies[insert_of(first, end)] = MssqlResultSet{};
            script_->row_counts[insert_of(first, end)] = end - first;
        }
    }

    Result<std::uint64_t> import(const std::vector<std::vector<Json>> &rows) {
        // The names id and name match the scripted listing, so with that listing in place the
        // first value of a row is written as an int and the second as nvarchar text.
        return run(driver_->import_data("shop", "dbo", "items", {"id", "name"}, rows));
    }

    // The client the next operation gets: 1 while the first one is kept.
    int next_client() {
        (void)run(driver_->lock_client());
        // Locking fills an empty slot by opening a client, so the counter must be read after the
        // lock. It has then gone up by one if the previous client was dropped, and is unchanged if
        // it was kept.
        return script_->opened;
    }
};

TEST_F(MssqlImportTest, SendsChunksOfAHundredRowsInOneTransactionAndCountsTheRowsWritten) {
    auto imported = import(numbered_rows(250));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 250u);
    // The listing is read before the transaction begins. USE has to come before the INSERTs,
    // because they name only the schema and the table and would otherwise go to whichever database
    // is current.
    EXPECT_EQ(script_->sent, (Texts{listing, "USE [shop]", "BEGIN TRANSACTION", insert_of(0, 100), insert_of(100, 200),
                                    insert_of(200, 250), "COMMIT TRANSACTION"}));
    EXPECT_EQ(next_client(), 1);
}

TEST_F(MssqlImportTest, WritesAColumnThatMixesNumbersAndTextsInTheLiteralTypeOfItsColumn) {
    // The number 5 goes to the nvarchar column and is written N'5'. As a bare 5 next to N'A12' it
    // would make SQL Server convert both to int, and A12 would fail.
    const std::string insert = "INSERT INTO [dbo].[items] ([id], [name]) VALUES (7, N'5'), (8, N'A12')";
    script_->replies[insert] = MssqlResultSet{};
    script_->row_counts[insert] = 2;
    auto imported = import({{7, 5}, {8, "A12"}});
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 2u);
    EXPECT_EQ(script_->sent, (Texts{listing, "USE [shop]", "BEGIN TRANSACTION", insert, "COMMIT TRANSACTION"}));
}

TEST_F(MssqlImportTest, WithoutTheColumnListingWritesEachValueByItsOwnKind) {
    // A refused listing does not fail the import, it only takes away the types. The 5 for the
    // nvarchar column is then written bare instead of as N'5', and the transaction goes on as
    // usual.
    script_->replies[listing] = ClientError{ClientErrorKind::Server, "The SELECT permission was denied"};
    const std::string insert = "INSERT INTO [dbo].[items] ([id], [name]) VALUES (1, 5)";
    script_->replies[insert] = MssqlResultSet{};
    script_->row_counts[insert] = 1;
    auto imported = import({{1, 5}});
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(script_->sent, (Texts{listing, "USE [shop]", "BEGIN TRANSACTION", insert, "COMMIT TRANSACTION"}));
}

TEST_F(MssqlImportTest, NoRowsAnswerZeroWithoutTouchingTheClient) {
    // With the slot empty and the server unreachable, any use of the client would fail.
    run(driver_->lock_client())->drop();
    script_->open_failure = "TCP connect failed: Connection refused (os error 111)";
    auto imported = import({});
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 0u);
    // Not even the column listing is sent, so the check for an empty import comes before any
    // statement.
    EXPECT_TRUE(script_->sent.empty());
}

TEST_F(MssqlImportTest, AClientThatCannotOpenFailsWithItsErrorAndSendsNothing) {
    // With the slot emptied the import has to open a client itself, and that is where open_failure
    // takes effect.
    run(driver_->lock_client())->drop();
    script_->open_failure = "SQL Server login failed: Login failed for user 'sa'.";
    auto imported = import(numbered_rows(1));
    ASSERT_FALSE(imported);
    // The error of the failed open is the answer as it stands, with nothing put before it.
    EXPECT_EQ(imported.message(), "SQL Server login failed: Login failed for user 'sa'.");
    EXPECT_TRUE(script_->sent.empty());
}

// The kind of error decides what follows. After a Server error the connection still works, so a
// refused INSERT is followed by a rollback on it. After an Io or Protocol error nothing more is
// sent and the client is dropped. A refused rollback or COMMIT also drops it, since nobody can
// then tell whether the transaction has ended.
TEST_F(MssqlImportTest, EachFailureSendsWhatItMustAndKeepsTheClientUnlessItBrokeOrATransactionMayBeOpen) {
    const std::string rollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";
    const ClientError refused{ClientErrorKind::Server, "Token error: 'Violation of PRIMARY KEY constraint.'"};
    const ClientError broken{ClientErrorKind::Io, "Read from the server failed"};
    // One scripted failure: the statement text whose reply is replaced, and the error that
    // replaces it. A case may hold two, such as a refused INSERT followed by a refused rollback.
    struct Failure {
        std::string text;
        ClientError error;
    };
    struct Case {
        std::string label;
        std::vector<Failure> failures;
        Texts sent;
        std::string message;
        bool dropped;
    };
    // The third INSERT is missing because the import stops at the first failing chunk.
    const Texts until_second = {listing, "USE [shop]", "BEGIN TRANSACTION", insert_of(0, 100), insert_of(100, 200)};
    // The list is taken by value, so until_second stays as it is for the cases that use it after
    // this.
    const auto then = [](Texts texts, const std::string &last) {
        texts.push_back(last);
        return texts;
    };
    const std::vector<Case> cases = {
        {"the database switch is refused", {{"USE [shop]", refused}}, {listing, "USE [shop]"}, refused.message, false},
        {"the database switch breaks", {{"USE [shop]", broken}}, {listing, "USE [shop]"}, broken.message, true},
        {"BEGIN is refused",
         {{"BEGIN TRANSACTION", refused}},
         {listing, "USE [shop]", "BEGIN TRANSACTION"},
         refused.message,
         false},
        {"BEGIN breaks",
         {{"BEGIN TRANSACTION", broken}},
         {listing, "USE [shop]", "BEGIN TRANSACTION"},
         broken.message,
         true},
        {"an INSERT is refused: rolled back, the third never sent",
         {{insert_of(100, 200), refused}},
         then(until_second, rollback),
         refused.message,
         false},
        {"an INSERT breaks: no rollback on that connection",
         {{insert_of(100, 200), {ClientErrorKind::Protocol, "The connection was left out of sync"}}},
         until_second,
         "The connection was left out of sync",
         true},
        // A transaction that may still be open ends with the connection, never on the shared client.
        {"the rollback is refused: its error replaces the INSERT's, and the client is dropped",
         {{insert_of(100, 200), refused}, {rollback, {ClientErrorKind::Server, "Token error: 'rollback refused'"}}},
         then(until_second, rollback),
         "Token error: 'rollback refused'",
         true},
        {"the rollback breaks",
         {{insert_of(100, 200), refused}, {rollback, broken}},
         then(until_second, rollback),
         broken.message,
         true},
        {"COMMIT is refused: no rollback, the client is dropped",
         {{"COMMIT TRANSACTION", refused}},
         {listing, "USE [shop]", "BEGIN TRANSACTION", insert_of(0, 100), insert_of(100, 200), insert_of(200, 250),
          "COMMIT TRANSACTION"},
         refused.message,
         true},
        {"COMMIT breaks",
         {{"COMMIT TRANSACTION", broken}},
         {listing, "USE [shop]", "BEGIN TRANSACTION", insert_of(0, 100), insert_of(100, 200), insert_of(200, 250),
          "COMMIT TRANSACTION"},
         broken.message,
         true},
    };
    for (const auto &c : cases) {
        // The replies are copied before a case changes them and put back at its end. Without that,
        // the refused USE of the first case would stop every later case at the same point.
        const auto replies = script_->replies;
        for (const auto &failure : c.failures) script_->replies[failure.text] = failure.error;
        script_->sent.clear();
        // The count is taken anew for each case because dropped clients add up: the second case
        // starts at 1 and ends at 2, so the third starts at 2.
        const int client = script_->opened;

        auto imported = import(numbered_rows(250));
        ASSERT_FALSE(imported) << c.label;
        EXPECT_EQ(imported.message(), c.message) << c.label;
        // The whole list is compared, so a statement sent after the last expected one, such as a
        // rollback on a broken connection, fails the case too.
        EXPECT_EQ(script_->sent, c.sent) << c.label;
        // This call also prepares the next case. It refills the slot after a drop, so the coming
        // import finds a client and does not raise the counter itself.
        EXPECT_EQ(next_client(), c.dropped ? client + 1 : client) << c.label;
        script_->replies = replies;
    }
}

}  // namespace
}  // namespace morvex::db::mssql
