// Saving a SQL Server change set: the exact batch (one transaction, row guards, trigger guards,
// literals typed by column), the trigger query, the refusals that send no batch, and the server's
// errors passed up as they came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answering_server.hpp"
#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/changes.hpp"

namespace morvex::db::mssql {
namespace {

using records::CellChange;
using records::DataChanges;
using records::DeleteRow;
using records::NewRow;

// Also carries the literal's closing quote, THROW's state argument 1 and the semicolon, so an
// expected line is only its own start plus this tail.
constexpr std::string_view not_found_tail =
    "no matching row was found. It may have been changed or deleted concurrently; refresh and try again. No changes "
    "were saved.', 1;";

DataChanges change_set() {
    DataChanges changes;
    changes.database = "shop";
    changes.schema = "dbo";
    changes.table = "items";
    return changes;
}

CellChange cell(std::string column, Json old_value, Json new_value, db::KeyPairs keys) {
    CellChange change;
    change.column_name = std::move(column);
    change.old_value = std::move(old_value);
    change.new_value = std::move(new_value);
    change.primary_key_values = std::move(keys);
    return change;
}

// Splits at each line feed and keeps what follows the last one, even if empty: "a\n" gives "a" and
// "". Comparing the vectors thus also shows that a batch does not end in a line feed.
std::vector<std::string> lines_of(const std::string &batch) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = batch.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(batch.substr(start, end - start));
    }
    lines.push_back(batch.substr(start));
    return lines;
}

// The column type picks the form of the literal, not the JSON kind of the value: the text "7" for
// an int column is written as 7 and "1.50" for money as 1.50, while nvarchar and xml text goes
// into N'...'.
const ColumnTypes item_types = {{"id", "int"}, {"name", "nvarchar"}, {"doc", "xml"}, {"price", "money"}};

// The set is filled with deletes first and updates last, so the expected order can only come from
// the batch builder. Rows of one kind keep their own order.
TEST(MssqlChangeBatch, UpdatesThenInsertsThenDeletesInOneTransaction) {
    auto changes = change_set();
    // The text it's is no number, so even for an int column it becomes the quoted literal
    // N'it''s'. The quote is doubled in the THROW text as well, because that is a SQL literal too.
    changes.deletes.push_back(DeleteRow{{{"id", "it's"}}});
    changes.inserts.push_back(NewRow{{{"id", "10"}, {"name", "n"}}});
    changes.updates.push_back(cell("name", "a", "O'B", {{"id", "7"}}));
    // This key is a JSON number and the one above is text. Both are bare numbers in the WHERE, but
    // the message keeps the difference: id = 8 against id = "7".
    changes.updates.push_back(cell("doc", nullptr, "<a/>", {{"id", 8}}));
    changes.updates.push_back(cell("price", nullptr, "1.50", {{"id", 9}, {"name", nullptr}}));

    // With both events listed, updates and deletes get a second check. An INSTEAD OF trigger runs
    // in place of the statement, so a row count does not prove that the row changed; the guard
    // looks for a row that still holds the old value or, after a delete, still exists.
    const auto batch = mssql_change_batch(changes, item_types, {"UPDATE", "DELETE"});
    ASSERT_TRUE(batch) << batch.message();
    // Each row count check must come straight after its statement, since the next statement resets
    // @@ROWCOUNT. A THROW under XACT_ABORT ON rolls the whole transaction back, which makes "No
    // changes were saved" true for the rows handled earlier as well.
    const std::vector<std::string> expected = {
        "SET XACT_ABORT ON; BEGIN TRAN;",
        "UPDATE [shop].[dbo].[items] SET [name] = N'O''B' WHERE [id] = 7;",
        "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot update row (id = \"7\"): " + std::string(not_found_tail),
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
        "IF EXISTS (SELECT 1 FROM [shop].[dbo].[items] WHERE [id] = 7 AND [name] = N'a') THROW 50000, N'Cannot "
        "update row (id = \"7\"): the change was not applied. An INSTEAD OF UPDATE trigger on this table left the "
        "row unchanged. No changes were saved.', 1;",
        // xml has no "=": no trigger guard.
        "UPDATE [shop].[dbo].[items] SET [doc] = N'<a/>' WHERE [id] = 8;",
        "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot update row (id = 8): " + std::string(not_found_tail),
        "UPDATE [shop].[dbo].[items] SET [price] = 1.50 WHERE [id] = 9 AND [name] = NULL;",
        "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot update row (id = 9, name = null): " + std::string(not_found_tail),
        "IF EXISTS (SELECT 1 FROM [shop].[dbo].[items] WHERE [id] = 9 AND [name] = NULL AND [price] IS NULL) THROW "
        "50000, N'Cannot update row (id = 9, name = null): the change was not applied. An INSTEAD OF UPDATE trigger "
        "on this table left the row unchanged. No changes were saved.', 1;",
        "INSERT INTO [shop].[dbo].[items] ([id], [name]) VALUES (10, N'n');",
        "DELETE FROM [shop].[dbo].[items] WHERE [id] = N'it''s';",
        "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot delete row (id = \"it''s\"): " + std::string(not_found_tail),
        "IF EXISTS (SELECT 1 FROM [shop].[dbo].[items] WHERE [id] = N'it''s') THROW 50000, N'Cannot delete row (id = "
        "\"it''s\"): the row still exists. An INSTEAD OF DELETE trigger on this table kept it. No changes were "
        "saved.', 1;",
        "COMMIT TRAN;",
    };
    EXPECT_EQ(lines_of(*batch), expected);
}

TEST(MssqlChangeBatch, ANewRowThatSetsNoColumnTakesEveryDefault) {
    auto changes = change_set();
    // SQL Server has no INSERT with an empty column list, so a row without values needs the
    // DEFAULT VALUES form.
    changes.inserts.push_back(NewRow{});
    const auto batch = mssql_change_batch(changes, item_types, {});
    ASSERT_TRUE(batch) << batch.message();
    EXPECT_EQ(lines_of(*batch),
              (std::vector<std::string>{"SET XACT_ABORT ON; BEGIN TRAN;",
                                        "INSERT INTO [shop].[dbo].[items] DEFAULT VALUES;", "COMMIT TRAN;"}));
}

TEST(MssqlChangeBatch, TriggerGuardOnlyForAChangedComparableCellUnderAnInsteadOfUpdate) {
    struct Case {
        std::string column;
        Json old_value;
        Json new_value;
        std::string events;  // "U" for an INSTEAD OF UPDATE trigger
        bool guarded;
    };
    // The capitals of "XML" must not hide it from the types that get no guard, and the blank and
    // length in " varchar(20)" must not cost that column its guard.
    const ColumnTypes types = {{"n", "int"},         {"x", "XML"},         {"t", "text"},       {"nt", "ntext"},
                               {"i", "image"},       {"g", "geometry"},    {"gg", "geography"}, {"ts", "timestamp"},
                               {"rv", "rowversion"}, {"v", " varchar(20)"}};
    // The guard throws when the row still holds the old value, so an edit from 1 to 1 must not get
    // one: a successful update would be reported as blocked. The comparison is strict about number
    // kinds inside arrays too, so [1] to [1.0] is a change. A column of unknown type is guarded.
    const std::vector<Case> cases = {
        {"n", 1, 2, "U", true},
        {"n", 1, 2, "", false},
        {"n", 1, 1, "U", false},
        {"n", 1, 1.0, "U", true},  // an integer never equals a float
        {"n", Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1]})"), "U", false},
        {"n", Json::parse(R"([1])"), Json::parse(R"([1.0])"), "U", true},
        {"v", "a", "b", "U", true},
        {"unlisted", "a", "b", "U", true},
        {"x", "a", "b", "U", false},
        {"t", "a", "b", "U", false},
        {"nt", "a", "b", "U", false},
        {"i", "a", "b", "U", false},
        {"g", "a", "b", "U", false},
        {"gg", "a", "b", "U", false},
        {"ts", "a", "b", "U", false},
        {"rv", "a", "b", "U", false},
    };
    for (const auto &c : cases) {
        auto changes = change_set();
        changes.updates.push_back(cell(c.column, c.old_value, c.new_value, {{"id", 1}}));
        // The unguarded case lists the two other events instead of none, which shows that DELETE
        // and INSERT triggers add no guard to an update.
        const TriggerEvents events = c.events.empty() ? TriggerEvents{"DELETE", "INSERT"} : TriggerEvents{"UPDATE"};
        const auto lines = lines_of(mssql_change_batch(changes, types, events).value());
        // Four lines are the opening, the UPDATE, its row count check and the commit; the guard is
        // the fifth.
        EXPECT_EQ(lines.size(), c.guarded ? 5u : 4u) << c.column << " " << c.old_value << " -> " << c.new_value;
    }
}

TEST(MssqlChangeBatch, RefusalsBeforeAnythingIsSent) {
    const std::vector<std::pair<DataChanges, std::string>> cases = [] {
        std::vector<std::pair<DataChanges, std::string>> out;
        auto update = change_set();
        update.updates.push_back(cell("name", "a", "b", {}));
        out.emplace_back(update, "Cannot update row: no primary key values provided");
        auto remove = change_set();
        remove.deletes.push_back(DeleteRow{});
        out.emplace_back(remove, "Cannot delete row: no primary key values provided");
        auto binary = change_set();
        binary.inserts.push_back(NewRow{{{"b", "0x123"}}});
        out.emplace_back(binary, "Invalid binary value \"0x123\": a hex literal needs an even number of digits");
        return out;
    }();
    for (const auto &[changes, message] : cases) {
        const auto batch = mssql_change_batch(changes, {{"b", "varbinary"}}, {});
        ASSERT_FALSE(batch) << message;
        EXPECT_EQ(batch.message(), message);
    }
}

TEST(MssqlChangeBatch, TriggerQueryTextAndEvents) {
    // The database name is an identifier, so ] is doubled within its brackets; table and schema
    // are compared as text, so there ' is doubled. Further down, a backslash and line feed go out
    // as two of each: the server keeps the first backslash, drops the second with one line feed,
    // and is left with the original pair.
    EXPECT_EQ(mssql_instead_of_triggers_query("sh]op", "d'bo", "it'ems"),
              "SELECT DISTINCT te.type_desc\n"
              "             FROM [sh]]op].sys.triggers tr\n"
              "             INNER JOIN [sh]]op].sys.trigger_events te ON te.object_id = tr.object_id\n"
              "             INNER JOIN [sh]]op].sys.objects o ON o.object_id = tr.parent_id\n"
              "             INNER JOIN [sh]]op].sys.schemas s ON s.schema_id = o.schema_id\n"
              "             WHERE tr.is_instead_of_trigger = 1 AND tr.is_disabled = 0\n"
              "               AND o.name = N'it''ems' AND s.name = N'd''bo'");
    // Inside a string SQL Server drops a backslash with the line break after it: both come through.
    EXPECT_TRUE(mssql_instead_of_triggers_query("shop", "d\\\r\nbo", "it\\\nems")
                    .ends_with("o.name = N'it\\\\\n\nems' AND s.name = N'd\\\\\r\n\r\nbo'"));
    // Event names come out in upper case whatever case they arrive in. The cell holding a number
    // and the row without cells are passed over without an error.
    const MssqlRowSet rows{{"type_desc"}, {{Json("Update")}, {Json(3)}, {}, {Json("delete")}}};
    EXPECT_EQ(mssql_trigger_events(rows), (TriggerEvents{"DELETE", "UPDATE"}));
}

TEST(MssqlChangeBatch, LaterRecordOfOneNameGivesTheType) {
    records::ColumnInfo first, second;
    first.name = second.name = "a";
    first.data_type = "nvarchar";
    second.data_type = "int";
    const std::vector<records::ColumnInfo> columns = {first, second};
    EXPECT_EQ(mssql_column_types(columns), (ColumnTypes{{"a", "int"}}));
}

// Every change set first lists the table's columns; these tests answer that listing with no rows.
class MssqlApplyChanges : public ::testing::Test, protected testing::AnsweringDriver {
protected:
    const std::string listing = mssql_columns_query("shop", "dbo", "items");
    // Replies are taken in order, so this must be queued before a reply meant for a later query,
    // or the listing would take that one. Tests that queue nothing can leave it out, since their
    // calls succeed as well.
    void answer_listing() { server->replies.push_back(MssqlResultSet{}); }
};

TEST_F(MssqlApplyChanges, AnEmptySetOrInsertsOnlyRunNoTriggerQuery) {
    ASSERT_TRUE(run(driver->apply_changes(change_set())));
    auto inserts = change_set();
    // Inserts get no trigger guard, so the events are not needed and the query is skipped.
    inserts.inserts.push_back(NewRow{{{"id", "5"}}});
    ASSERT_TRUE(run(driver->apply_changes(inserts)));
    // The column listing has no rows, so the text "5" stays a text literal.
    EXPECT_EQ(server->sent, (std::vector<std::string>{
                                listing, "SET XACT_ABORT ON; BEGIN TRAN;\nCOMMIT TRAN;", listing,
                                "SET XACT_ABORT ON; BEGIN TRAN;\nINSERT INTO [shop].[dbo].[items] ([id]) VALUES "
                                "(N'5');\nCOMMIT TRAN;"}));
    // The batches go as sp_executesql's statement, so XACT_ABORT ends with each call.
    EXPECT_EQ(server->sent_through_executesql, (std::vector<std::string>{server->sent[1], server->sent[3]}));
}

TEST_F(MssqlApplyChanges, TriggerEventsShapeTheBatchAndAFailedQueryAddsNoGuard) {
    auto changes = change_set();
    changes.deletes.push_back(DeleteRow{{{"id", 1}}});
    answer_listing();
    server->replies.push_back(MssqlResultSet{{"type_desc"}, {{MssqlString{"DELETE"}}}});
    ASSERT_TRUE(run(driver->apply_changes(changes)));
    ASSERT_EQ(server->sent.size(), 3u);
    EXPECT_EQ(server->sent[0], listing);
    EXPECT_EQ(server->sent[1], mssql_instead_of_triggers_query("shop", "dbo", "items"));
    EXPECT_EQ(lines_of(server->sent[2]).size(), 5u);
    EXPECT_NE(server->sent[2].find("IF EXISTS (SELECT 1 FROM [shop].[dbo].[items] WHERE [id] = 1) THROW"),
              std::string::npos);

    answer_listing();
    // A failed trigger query does not fail the save: the same change set goes out with its row
    // count check but without the trigger guard.
    server->replies.push_back(ClientError{ClientErrorKind::Server, "The SELECT permission was denied"});
    ASSERT_TRUE(run(driver->apply_changes(changes)));
    ASSERT_EQ(server->sent.size(), 6u);
    EXPECT_EQ(server->sent[5], "SET XACT_ABORT ON; BEGIN TRAN;\nDELETE FROM [shop].[dbo].[items] WHERE [id] = 1;\n"
                               "IF @@ROWCOUNT = 0 THROW 50000, N'Cannot delete row (id = 1): " +
                                   std::string(not_found_tail) + "\nCOMMIT TRAN;");
}

TEST_F(MssqlApplyChanges, ARowWithoutKeysSendsNoBatch) {
    auto changes = change_set();
    // This row is valid, yet it is not sent either: the batch is built whole before sending, and
    // one bad row refuses it. Both lookups run before the build, so they are still recorded.
    changes.updates.push_back(cell("name", "a", "b", {{"id", 1}}));
    changes.updates.push_back(cell("name", "a", "b", {}));
    auto refused = run(driver->apply_changes(changes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Cannot update row: no primary key values provided");
    EXPECT_EQ(server->sent,
              (std::vector<std::string>{listing, mssql_instead_of_triggers_query("shop", "dbo", "items")}));
}

TEST_F(MssqlApplyChanges, AFailedBatchIsTheServersErrorAndOnlyABrokenConnectionIsDropped) {
    auto changes = change_set();
    changes.inserts.push_back(NewRow{{{"id", 1}}});
    const std::string thrown =
        "Cannot update row (id = 2): no matching row was found. It may have been changed or deleted concurrently; "
        "refresh and try again. No changes were saved.";
    answer_listing();
    // With inserts only there is no trigger query, so this second reply answers the batch.
    server->replies.push_back(ClientError{ClientErrorKind::Server, thrown});
    auto failed = run(driver->apply_changes(changes));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), thrown);
    EXPECT_EQ(server->opened, 1);

    answer_listing();
    server->replies.push_back(ClientError{ClientErrorKind::Io, "Read from the server failed"});
    auto broken = run(driver->apply_changes(changes));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.message(), "Read from the server failed");
    // The Io error dropped the connection, so this call has to open another, raising the count
    // from 1 to 2.
    ASSERT_TRUE(run(driver->apply_changes(changes)));
    EXPECT_EQ(server->opened, 2);
}

}  // namespace
}  // namespace morvex::db::mssql
