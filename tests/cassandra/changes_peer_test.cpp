// Table-grid saves against the scripted peer, which records every statement text: how edits are
// grouped per row and guarded with IF EXISTS, what each refusal says about what was saved, the
// plain statements of partial keys, unknown columns and counter tables, and the one lookup of the
// keyspace's user-defined types.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cassandra/change_records.hpp"
#include "cassandra/cql_peer.hpp"
#include "cassandra/peer_driver.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/session.hpp"
#include "db/cassandra/driver_changes.hpp"

namespace morvex::db::cassandra {
namespace {

namespace peer = testing::cql;
using peer::CqlPeer;
using peer::Reply;
using records::CellChange;
using records::DataChanges;
using records::DeleteRow;
using records::NewRow;
using testing::cassandra::column;
using testing::cassandra::edit;
using testing::cassandra::Pairs;

// Type ids of the CQL native protocol, as they stand in the column metadata of a scripted result.
// Id and cell bytes have to be chosen together: an int column takes four big-endian bytes, a
// boolean one byte.
constexpr std::uint16_t boolean_type = 0x0004;
constexpr std::uint16_t int_type = 0x0009;
constexpr std::uint16_t varchar_type = 0x000D;

// With id as the whole primary key, a change keyed by id names exactly one row, so these saves run
// in row mode: a lookup per row, then writes guarded with IF EXISTS. Tests of plain statements
// pass a two-column key, a counter column or no columns at all.
const std::vector<records::ColumnInfo> items_columns = {column("id", "int", true), column("v", "text"),
                                                        column("w", "int")};

// Fixes the keyspace and table to shop.items, the names every expected statement spells out. Tests
// with other keys or column types reuse it too, because the save learns the shape of the table
// from the column list handed over beside the changes, not from the table name.
DataChanges change_set(std::vector<CellChange> updates, std::vector<NewRow> inserts = {},
                       std::vector<DeleteRow> deletes = {}) {
    DataChanges changes;
    changes.database = "shop";
    changes.table = "items";
    changes.updates = std::move(updates);
    changes.inserts = std::move(inserts);
    changes.deletes = std::move(deletes);
    return changes;
}

// Builds a rows result of one column and one row. The cell may be std::nullopt, which stands for a
// null value and not for a missing row; a result without rows has to be built by hand, as no_rows
// does.
Reply one_row(std::string column, std::uint16_t type, peer::Cell cell) {
    return Reply::result(peer::rows_result({{std::move(column), peer::option(type)}}, {{std::move(cell)}}));
}

// The answer Cassandra gives to a conditional write: a single boolean column named [applied], one
// byte of 1 or 0.
Reply applied(bool flag) {
    return one_row("[applied]", boolean_type, peer::Bytes{flag ? std::uint8_t{1} : std::uint8_t{0}});
}
// The row carries id 1 whatever key was looked up, so it also answers the lookup of id 2 or 3. The
// save goes on all the same, which shows that the presence of a row counts and not its content.
Reply row_exists() { return one_row("id", int_type, peer::WireBytes().i32(1).done()); }
Reply no_rows() { return Reply::result(peer::rows_result({{"id", peer::option(int_type)}}, {})); }

// Adds a direct route to apply_change_set on top of the peer and driver of the base fixture. Going
// around the driver lets a test state the table's columns itself instead of scripting the schema
// queries that would deliver them.
class CassandraChangesPeer : public testing::cassandra::CassandraPeerDriverTest {
protected:
    // The save on a session of its own to the peer, with the columns given.
    Result<void> save(const DataChanges &changes, const std::vector<records::ColumnInfo> &columns) {
        cql::SessionOptions options;
        options.contact_point = node_.contact_point();
        auto session = run(cql::CqlSession::connect(std::move(options)));
        // A failed connection comes back as the result of the save, so it shows up in the message
        // a test compares instead of ending in a dereference of an empty session.
        if (!session) return std::move(session).error();
        return run(apply_change_set(**session, changes, columns));
    }
};

// Traces one mixed save. The two edits of v on the numeric key 1 collapse to the last value, 'b',
// and share an UPDATE with w. The key "1" as a string counts as a row of its own, although both
// are written as 1. Row 2 is edited and deleted: it gets one lookup and the DELETE, and its edit
// is dropped.
TEST_F(CassandraChangesPeer, RowModeGroupsEditsPerRowAndGuardsEachWrite) {
    node_.script("LIMIT 1", row_exists());
    node_.script("IF EXISTS", applied(true));
    const auto saved = save(
        change_set({edit({{"id", 1}}, "v", "a"), edit({{"id", 1}}, "w", 5), edit({{"id", 1}}, "v", "b"),
                    edit({{"id", "1"}}, "v", "c"), edit({{"id", 2}}, "v", "x")},
                   {NewRow{{{"id", 3}, {"v", "it's"}}}, NewRow{{{"id", 4}}}}, {DeleteRow{{{"id", 2}}}}),
        items_columns);
    ASSERT_TRUE(saved) << saved.message();
    // The order matters as much as the texts: all lookups come before the first write, updates
    // before deletes, and the inserts last in one batch. Inside the batch the statements are
    // separated by semicolons, with none after the last, and the quote in it's is doubled.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"(SELECT "id" FROM "shop"."items" WHERE "id" = 1 LIMIT 1)",
                          R"(SELECT "id" FROM "shop"."items" WHERE "id" = 1 LIMIT 1)",
                          R"(SELECT "id" FROM "shop"."items" WHERE "id" = 2 LIMIT 1)",
                          R"(UPDATE "shop"."items" SET "v" = 'b', "w" = 5 WHERE "id" = 1 IF EXISTS)",
                          R"(UPDATE "shop"."items" SET "v" = 'c' WHERE "id" = 1 IF EXISTS)",
                          R"(DELETE FROM "shop"."items" WHERE "id" = 2 IF EXISTS)",
                          "BEGIN BATCH\n"
                          R"(INSERT INTO "shop"."items" ("id", "v") VALUES (3, 'it''s');)"
                          "\n"
                          R"(INSERT INTO "shop"."items" ("id") VALUES (4))"
                          "\nAPPLY BATCH",
                      }));
}

TEST_F(CassandraChangesPeer, RowsGoneBeforeTheWritesAreNamedAndNothingIsWritten) {
    // Answers every lookup with an empty result, so each save below must stop before its first
    // write.
    node_.script("LIMIT 1", no_rows());
    const struct {
        const char *label;
        DataChanges changes;
        std::string message;
    } cases[] = {
        {"one edited row", change_set({edit({{"id", 7}}, "v", "x")}, {NewRow{{{"id", 9}}}}),
         "Cannot update row (id = 7): the row no longer exists. It may have been deleted concurrently; refresh and "
         "try again. No changes were saved."},
        {"an edited and deleted row", change_set({edit({{"id", 8}}, "v", "x")}, {}, {DeleteRow{{{"id", 8}}}}),
         "Cannot delete row (id = 8): the row no longer exists. It may have been deleted concurrently; refresh "
         "and try again. No changes were saved."},
        {"three rows",
         change_set({edit({{"id", 1}}, "v", "x"), edit({{"id", 2}}, "v", "y")}, {}, {DeleteRow{{{"id", 3}}}}),
         "Cannot save: 3 edited rows no longer exist: (id = 1), (id = 2), (id = 3). They may have been deleted "
         "concurrently; refresh and try again. No changes were saved."},
    };
    // A single missing row is named by what was to be done with it; row 8 is both edited and
    // deleted, so it is reported as a delete. Several missing rows share one message that lists
    // their keys, the deleted row 3 among the edited ones.
    for (const auto &the : cases) {
        SCOPED_TRACE(the.label);
        EXPECT_EQ(save(the.changes, items_columns).message(), the.message);
    }
    // The peer is shared by the three cases, so this one pass after the loop covers them all:
    // whatever reached it was a lookup, and the insert of id 9 was not sent either.
    for (const auto &text : sent()) EXPECT_NE(text.find("LIMIT 1"), std::string::npos) << text;
}

TEST_F(CassandraChangesPeer, AWriteNotAppliedSaysHowManyRowsWereSaved) {
    // Rows are written in the order 1, 2, 3, with the insert after them. A refusal at row 2
    // therefore leaves one row saved, and a refusal at row 1 leaves none, which is where the
    // differing message endings come from.
    const auto three_rows = change_set(
        {edit({{"id", 1}}, "v", "a"), edit({{"id", 2}}, "v", "b"), edit({{"id", 3}}, "v", "c")}, {NewRow{{{"id", 4}}}});
    // Three outcomes are told apart. A flag that is false, or not of boolean type, reads as a
    // vanished row. A null flag, an empty result or a result of another kind means no usable
    // report. A server error keeps its own text, unless it is a write time-out or write failure,
    // where the row's state stays open and the message says so.
    const struct {
        const char *label;
        const char *refused_row;  // the write whose answer is scripted
        Reply answer;
        std::string message;
    } cases[] = {
        {"the second of three", R"("id" = 2 IF)", applied(false),
         "Cannot update row (id = 2): the row no longer exists. It may have been deleted concurrently; refresh and "
         "try again. 1 other row(s) were already saved; the remaining changes were not."},
        {"the first", R"("id" = 1 IF)", applied(false),
         "Cannot update row (id = 1): the row no longer exists. It may have been deleted concurrently; refresh and "
         "try again. No changes were saved."},
        {"a flag that is no boolean", R"("id" = 2 IF)", one_row("[applied]", int_type, peer::WireBytes().i32(1).done()),
         "Cannot update row (id = 2): the row no longer exists. It may have been deleted concurrently; refresh and "
         "try again. 1 other row(s) were already saved; the remaining changes were not."},
        {"a null flag", R"("id" = 2 IF)", one_row("[applied]", boolean_type, std::nullopt),
         "Cannot update row: the server did not report whether it applied. 1 other row(s) were already saved; the "
         "remaining changes were not."},
        {"no row", R"("id" = 2 IF)", Reply::result(peer::rows_result({{"[applied]", peer::option(boolean_type)}}, {})),
         "Cannot update row: the server did not report whether it applied. 1 other row(s) were already saved; the "
         "remaining changes were not."},
        {"no rows result", R"("id" = 2 IF)", Reply::result(peer::void_result()),
         "Result is not of Rows kind. 1 other row(s) were already saved; the remaining changes were not."},
        {"a server error", R"("id" = 2 IF)", Reply::error(0x2200, "unconfigured table items"),
         "unconfigured table items. 1 other row(s) were already saved; the remaining changes were not."},
        {"too few replicas to start", R"("id" = 2 IF)", Reply::error(0x1000, "Cannot achieve consistency level SERIAL"),
         "Cannot achieve consistency level SERIAL. 1 other row(s) were already saved; the remaining changes were "
         "not."},
        // The node took these writes and could not confirm them: some replicas may hold them.
        {"the node's write time-out", R"("id" = 2 IF)",
         Reply::error(0x1100, "Operation timed out - received only 0 responses."),
         "The update of row (id = 2) may or may not have been saved: Operation timed out - received only 0 "
         "responses. (write time-out). 1 other row(s) were already saved; the remaining changes were not."},
        {"the node's write failure", R"("id" = 1 IF)",
         Reply::error(0x1500, "Operation failed - received 0 responses and 1 failures"),
         "The update of row (id = 1) may or may not have been saved: Operation failed - received 0 responses and 1 "
         "failures (write failure). No other changes were saved."},
    };
    for (const auto &the : cases) {
        SCOPED_TRACE(the.label);
        // Each case needs a peer of its own, because the answer scripted for one case must not
        // reply to the next. The shared save() helper connects to node_, so the session is opened
        // here instead.
        CqlPeer node;
        node.script("LIMIT 1", row_exists());
        // The fragment ends in IF, so it matches the guarded UPDATE but not the lookup of the same
        // row, which continues with LIMIT 1. The UPDATE also contains IF EXISTS, so the specific
        // answer is scripted ahead of the general one that lets the other rows through.
        node.script(the.refused_row, the.answer);
        node.script("IF EXISTS", applied(true));
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto session = run(cql::CqlSession::connect(options));
        ASSERT_TRUE(session) << session.message();
        EXPECT_EQ(run(apply_change_set(**session, three_rows, items_columns)).message(), the.message);
        // The rows after the refused one and the inserted row are never sent.
        const auto connections = node.connections();
        // This peer serves no driver, so its one connection is that of the save. Asserting the
        // count first also keeps the index below within bounds.
        ASSERT_EQ(connections.size(), 1u);
        for (const auto &query : connections[0].queries) {
            // Searching for the key alone would fail here: the lookup of row 3 is sent before any
            // write and contains the same condition. The trailing IF narrows the check to the
            // guarded UPDATE.
            EXPECT_EQ(query.text.find(R"("id" = 3 IF)"), std::string::npos);
            EXPECT_EQ(query.text.find("INSERT"), std::string::npos);
        }
    }
}

// The connection ending while a write awaits its answer leaves the write unknown, whether it ends
// before the answer or in the middle of it.
TEST_F(CassandraChangesPeer, AConnectionEndingBeforeTheAnswerLeavesTheWriteUnknown) {
    // Both answers carry a positive flag that does not arrive whole, so the save may not count row
    // 2 as written, nor as refused. The two endings produce different sentences about the
    // connection.
    const struct {
        const char *label;
        Reply answer;
        std::string failure;
    } cases[] = {
        {"closed", applied(true).closing(), " closed the connection"},
        {"torn", applied(true).torn(), " was closed in the middle of a response"},
    };
    for (const auto &the : cases) {
        SCOPED_TRACE(the.label);
        CqlPeer node;
        node.script("LIMIT 1", row_exists());
        // Only row 2 loses its connection. Row 1 falls through to the general answer and is saved,
        // hence the one other row in the expected message.
        node.script(R"("id" = 2 IF)", the.answer);
        node.script("IF EXISTS", applied(true));
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto session = run(cql::CqlSession::connect(options));
        ASSERT_TRUE(session) << session.message();
        const auto saved = run(apply_change_set(
            **session, change_set({edit({{"id", 1}}, "v", "a"), edit({{"id", 2}}, "v", "b")}), items_columns));
        // The wording before the address depends on how the connection ended, and the address
        // itself is known only once this case's peer exists, so the message is put together here.
        // The conditional yields a plain character pointer, which is why it is wrapped in
        // std::string before being joined to a literal.
        const auto opening = the.failure == " closed the connection" ? "The Cassandra server at "
                                                                     : "The connection to the Cassandra server at ";
        EXPECT_EQ(saved.message(), "The update of row (id = 2) may or may not have been saved: " +
                                       std::string(opening) + node.contact_point() + the.failure +
                                       ". 1 other row(s) were already saved; the remaining changes were not.");
    }
}

// A batch the node could not confirm may have been applied; one it could not start was not.
TEST_F(CassandraChangesPeer, ABatchTheNodeCouldNotConfirmMayHaveBeenSaved) {
    // The key has two columns and the edits give only p, so no single row is identified. That
    // forces plain statements, and two of them make a batch, which is the text scripted below.
    const std::vector<records::ColumnInfo> clustered = {column("p", "int", true), column("c", "int", true),
                                                        column("v", "text")};
    const auto changes = change_set({edit({{"p", 1}}, "v", "x"), edit({{"p", 2}}, "v", "y")});
    // A batch is one request, so there is no count of rows saved before it. In doubt, the message
    // speaks of both changes together; when the node could not start, its error is passed on
    // unchanged.
    const struct {
        Reply answer;
        const char *message;
    } cases[] = {
        {Reply::error(0x1100, "Operation timed out - received only 0 responses."),
         "The 2 changes may or may not have been saved: Operation timed out - received only 0 responses. (write "
         "time-out)."},
        {Reply::error(0x1000, "Cannot achieve consistency level ONE"), "Cannot achieve consistency level ONE"},
    };
    for (const auto &the : cases) {
        CqlPeer node;
        node.script("BEGIN BATCH", the.answer);
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto session = run(cql::CqlSession::connect(options));
        ASSERT_TRUE(session) << session.message();
        EXPECT_EQ(run(apply_change_set(**session, changes, clustered)).message(), the.message);
    }
}

TEST_F(CassandraChangesPeer, ChangesNotNamingExactlyTheKeyGoAsPlainStatementsInOneBatch) {
    // One change short of the full key is enough to move the whole save to plain statements: the
    // edit of s names p alone, and the edits of p = 1, c = 2 lose their guard with it although
    // they name the key completely.
    const std::vector<records::ColumnInfo> clustered = {column("p", "int", true), column("c", "int", true),
                                                        column("s", "text"), column("v", "text")};
    const auto saved = save(change_set({edit({{"p", 1}}, "s", "x"), edit({{"p", 1}, {"c", 2}}, "v", "y"),
                                        edit({{"p", 1}, {"c", 2}}, "v", "z")},
                                       {NewRow{{{"p", 1}, {"c", 3}}}}, {DeleteRow{{{"p", 1}, {"c", 4}}}}),
                            clustered);
    ASSERT_TRUE(saved) << saved.message();
    // In contrast to row mode there are no lookups, and the two edits of v on the same row stay
    // separate statements instead of being merged. Statements follow the order updates, inserts,
    // deletes.
    EXPECT_EQ(sent(), std::vector<std::string>{"BEGIN BATCH\n"
                                               R"(UPDATE "shop"."items" SET "s" = 'x' WHERE "p" = 1;)"
                                               "\n"
                                               R"(UPDATE "shop"."items" SET "v" = 'y' WHERE "p" = 1 AND "c" = 2;)"
                                               "\n"
                                               R"(UPDATE "shop"."items" SET "v" = 'z' WHERE "p" = 1 AND "c" = 2;)"
                                               "\n"
                                               R"(INSERT INTO "shop"."items" ("p", "c") VALUES (1, 3);)"
                                               "\n"
                                               R"(DELETE FROM "shop"."items" WHERE "p" = 1 AND "c" = 4)"
                                               "\nAPPLY BATCH"});
}

TEST_F(CassandraChangesPeer, UnknownColumnsWriteUntypedValuesAndOneStatementGoesAlone) {
    // Without column types a value is written by its JSON kind: the string "5" is quoted even as a
    // key, and the number 7 stays bare. A single statement is sent as it is, without a batch
    // around it.
    auto saved = save(change_set({edit({{"id", "5"}}, "v", 7)}), {});
    ASSERT_TRUE(saved) << saved.message();
    saved = save(change_set({}, {NewRow{{{"id", 1}, {"v", "x"}}}}, {DeleteRow{{{"id", 2}}}}), {});
    ASSERT_TRUE(saved) << saved.message();
    // Nothing to write sends nothing, in row mode as in statement mode.
    ASSERT_TRUE(save(change_set({}), items_columns));
    ASSERT_TRUE(save(change_set({}), {}));
    // Two texts for four saves: the empty change sets left no trace.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"(UPDATE "shop"."items" SET "v" = 7 WHERE "id" = '5')",
                          "BEGIN BATCH\n"
                          R"(INSERT INTO "shop"."items" ("id", "v") VALUES (1, 'x');)"
                          "\n"
                          R"(DELETE FROM "shop"."items" WHERE "id" = 2)"
                          "\nAPPLY BATCH",
                      }));
}

TEST_F(CassandraChangesPeer, TheDriverSavesATableWhoseColumnsItCannotReadByPlainStatements) {
    // Goes through the driver, which has to find the columns itself. The peer is given no schema
    // answers, so the driver ends up with no usable columns and the edits are written unguarded,
    // although each is keyed by id.
    const auto saved = run(
        driver_->apply_changes(change_set({edit({{"id", 1}}, "v", "a"), edit({{"id", 2}}, "v", "b")})));
    ASSERT_TRUE(saved) << saved.message();
    const auto texts = sent();
    ASSERT_FALSE(texts.empty());
    // Only the last text is compared, since whatever the driver asks while trying to read the
    // columns comes before it.
    EXPECT_EQ(texts.back(), "BEGIN BATCH\n"
                            R"(UPDATE "shop"."items" SET "v" = 'a' WHERE "id" = 1;)"
                            "\n"
                            R"(UPDATE "shop"."items" SET "v" = 'b' WHERE "id" = 2)"
                            "\nAPPLY BATCH");
}

TEST_F(CassandraChangesPeer, CounterTablesAddDifferencesOneStatementAtATime) {
    // A counter column can only be changed by an amount, so each edit is turned into new minus
    // old, with null taken as 0: 5 to 3 gives - 2, null to 7 gives + 7, and 7 to null gives - 7.
    const std::vector<records::ColumnInfo> counts = {column("k", "int", true), column("hits", "counter"),
                                                     column("misses", "counter")};
    const auto saved = save(change_set({edit({{"k", 1}}, "hits", 3, 5), edit({{"k", 1}}, "misses", 7),
                                        edit({{"k", 1}}, "hits", nullptr, 7)},
                                       {NewRow{{{"k", 2}, {"hits", 4}, {"misses", nullptr}}}}, {DeleteRow{{{"k", 3}}}}),
                            counts);
    ASSERT_TRUE(saved) << saved.message();
    // Edits of the same row are neither merged nor batched. The insert becomes an UPDATE that adds
    // 4, since Cassandra has no INSERT for counters, and its null counter is left out.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"(UPDATE "shop"."items" SET "hits" = "hits" - 2 WHERE "k" = 1)",
                          R"(UPDATE "shop"."items" SET "misses" = "misses" + 7 WHERE "k" = 1)",
                          R"(UPDATE "shop"."items" SET "hits" = "hits" - 7 WHERE "k" = 1)",
                          R"(UPDATE "shop"."items" SET "hits" = "hits" + 4 WHERE "k" = 2)",
                          R"(DELETE FROM "shop"."items" WHERE "k" = 3)",
                      }));

    // Each case fails while its statements are being built. The first also holds a valid edit,
    // which must not go out ahead of the refusal. In the last, 1 minus the smallest 64-bit integer
    // is one past 2^63, beyond what the type holds.
    const struct {
        const char *label;
        DataChanges changes;
        std::string message;
    } refused[] = {
        {"only null counters", change_set({edit({{"k", 1}}, "hits", 1)}, {NewRow{{{"k", 2}, {"hits", nullptr}}}}),
         "Cannot insert into a counter table without a counter value"},
        {"a fraction", change_set({edit({{"k", 1}}, "hits", "1.5")}),
         "Invalid counter value \"1.5\": expected an integer"},
        {"an overflow", change_set({edit({{"k", 1}}, "hits", 1, std::numeric_limits<std::int64_t>::min())}),
         "Counter change from -9223372036854775808 to 1 overflows"},
    };
    for (const auto &the : refused) {
        SCOPED_TRACE(the.label);
        EXPECT_EQ(save(the.changes, counts).message(), the.message);
    }
    // Still the five statements of the successful save above, so the refused ones sent nothing.
    EXPECT_EQ(sent().size(), 5u);
}

// Counter changes go one at a time: the one the node could not confirm may have been added, the
// ones before it were, and one the node could not start was not.
TEST_F(CassandraChangesPeer, ACounterChangeTheNodeCouldNotConfirmMayHaveBeenAdded) {
    const std::vector<records::ColumnInfo> counts = {column("k", "int", true), column("hits", "counter")};
    // The first change subtracts 2 at k = 1 and the second adds 7 at k = 2. Only the second has a
    // scripted answer; the first gets the peer's ordinary reply and counts as applied.
    const auto changes = change_set({edit({{"k", 1}}, "hits", 3, 5), edit({{"k", 2}}, "hits", 7, 0)});
    // Both messages list the change at k = 1 as applied, so that a user does not repeat it and
    // count it twice. They differ in whether the change at k = 2 is left open or reported as not
    // applied.
    const struct {
        Reply answer;
        const char *message;
    } cases[] = {
        {Reply::error(0x1500, "Operation failed - received 0 responses and 1 failures"),
         "The change hits at (k = 2) may or may not have been saved: Operation failed - received 0 responses and 1 "
         "failures (write failure). The changes before it were applied: hits at (k = 1); the later ones were not."},
        {Reply::error(0x1000, "Cannot achieve consistency level ONE"),
         "Cannot achieve consistency level ONE. The changes before the failing one were applied: hits at (k = 1); the "
         "failing one and the later ones were not."},
    };
    for (const auto &the : cases) {
        CqlPeer node;
        node.script(R"("k" = 2)", the.answer);
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto session = run(cql::CqlSession::connect(options));
        ASSERT_TRUE(session) << session.message();
        EXPECT_EQ(run(apply_change_set(**session, changes, counts)).message(), the.message);
    }
}

TEST_F(CassandraChangesPeer, UserDefinedTypesAreLookedUpOnceAndOnlyWhenAColumnHasOne) {
    // One type, address, with the fields zip of type int and tag of type blob. Each list cell is a
    // count followed by elements with their own length prefix, so the numbers must follow the
    // letters when a name is changed: blob needs 4 where int needs 3.
    node_.script(
        "system_schema.types",
        Reply::result(peer::rows_result(
            {{"type_name", peer::option(varchar_type)},
             {"field_names", peer::list_option(peer::option(varchar_type))},
             {"field_types", peer::list_option(peer::option(varchar_type))}},
            {{peer::WireBytes().raw({'a', 'd', 'd', 'r', 'e', 's', 's'}).done(),
              peer::WireBytes().i32(2).i32(3).raw({'z', 'i', 'p'}).i32(3).raw({'t', 'a', 'g'}).done(),
              peer::WireBytes().i32(2).i32(3).raw({'i', 'n', 't'}).i32(4).raw({'b', 'l', 'o', 'b'}).done()}})));
    // The type sits inside frozen and list wrappers, so the save has to look into the nested type
    // name to notice that a lookup is needed.
    const std::vector<records::ColumnInfo> with_udt = {column("id", "int", true),
                                                       column("home", "frozen<list<frozen<address>>>")};
    const auto value = Json::parse(R"([{"zip": "12345", "tag": "0x01", "note": "n"}])");
    auto saved = save(change_set({}, {NewRow{{{"id", 1}, {"home", value}}}}), with_udt);
    ASSERT_TRUE(saved) << saved.message();
    // The same JSON value goes into a text column this time. None of items_columns has a
    // user-defined type, so this save must send its INSERT alone.
    saved = save(change_set({}, {NewRow{{{"id", 1}, {"v", value}}}}), items_columns);
    ASSERT_TRUE(saved) << saved.message();

    // The driver's own connection first, then one per save.
    const auto connections = node_.connections();
    ASSERT_EQ(connections.size(), 3u);
    ASSERT_EQ(connections[1].queries.size(), 2u);
    const auto &lookup = connections[1].queries[0];
    EXPECT_EQ(lookup.text,
              "SELECT type_name, field_names, field_types FROM system_schema.types WHERE keyspace_name = ?");
    // The keyspace travels as a bound value and not inside the statement text, so it is checked as
    // raw bytes.
    ASSERT_EQ(lookup.values.size(), 1u);
    EXPECT_EQ(lookup.values[0], (peer::Bytes{'s', 'h', 'o', 'p'}));
    // Fields by their declared types; a member the type does not declare, without one.
    EXPECT_EQ(connections[1].queries[1].text,
              R"(INSERT INTO "shop"."items" ("id", "home") VALUES (1, [{"note": 'n', "tag": 0x01, "zip": 12345}]))");
    ASSERT_EQ(connections[2].queries.size(), 1u);
    // A match at position 0 means the text starts with INSERT; how the value itself is written is
    // not at issue here.
    EXPECT_EQ(connections[2].queries[0].text.rfind("INSERT", 0), 0u);
}

TEST_F(CassandraChangesPeer, AFailedTypeLookupLeavesValuesUntyped) {
    // An error in the lookup does not fail the save. The fields of address stay unknown, so the
    // string "1" is written quoted, where a declared int would have made it a bare number.
    node_.script("system_schema.types", Reply::error(0x2200, "no such table"));
    const auto saved = save(change_set({}, {NewRow{{{"id", 1}, {"home", Json::parse(R"({"zip": "1"})")}}}}),
                            {column("id", "int", true), column("home", "address")});
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(sent().back(), R"(INSERT INTO "shop"."items" ("id", "home") VALUES (1, {"zip": '1'}))");
}

TEST_F(CassandraChangesPeer, ChangesThatCannotBeWrittenAreRefusedBeforeAnyWrite) {
    // Lookups and guarded writes would succeed if they were sent, so a refusal that came too late
    // would show up as recorded statements.
    node_.script("LIMIT 1", row_exists());
    node_.script("IF EXISTS", applied(true));
    const std::vector<records::ColumnInfo> keyed_by_uuid = {column("id", "uuid", true), column("l", "list<int>")};
    // Every case but the third pairs the faulty change with others, to show that one bad change
    // stops the whole save. In the first, an edit and a delete both lack a key, and the edit is
    // the one reported.
    const struct {
        const char *label;
        DataChanges changes;
        std::string message;
    } cases[] = {
        {"an edit without a key", change_set({edit({{"id", 1}}, "v", 1), edit({}, "v", 2)}, {}, {DeleteRow{}}),
         "Cannot update row: no primary key values provided"},
        {"a delete without a key", change_set({edit({{"id", 1}}, "v", 1)}, {}, {DeleteRow{{{"id", 1}}}, DeleteRow{}}),
         "Cannot delete row: no primary key values provided"},
        {"a bad key", change_set({edit({{"id", "not-a-uuid"}}, "l", "[1]")}), "Invalid uuid value not-a-uuid"},
        {"a bad inserted value",
         change_set({edit({{"id", "550e8400-e29b-41d4-a716-446655440000"}}, "l", "[1]")},
                    {NewRow{{{"id", "550e8400-e29b-41d4-a716-446655440000"}, {"l", 5}}}}),
         "Invalid value 5 for a list<int> column: expected a JSON array"},
    };
    for (const auto &the : cases) {
        SCOPED_TRACE(the.label);
        EXPECT_EQ(save(the.changes, keyed_by_uuid).message(), the.message);
    }
    // Not even a lookup has gone out, in any of the four cases.
    EXPECT_TRUE(sent().empty());
}

// Every guarded write is built before the first is sent: a value that cannot be written in a later
// row stops the save before anything is written, not after the rows before it were saved.
TEST_F(CassandraChangesPeer, AnAssignedValueThatCannotBeWrittenStopsTheSaveBeforeAnyWrite) {
    node_.script("LIMIT 1", row_exists());
    node_.script("IF EXISTS", applied(true));
    // Row 1 is fine, since the string [1] is read as a JSON array, while the bare 5 for row 2 is
    // not an array.
    const auto saved = save(change_set({edit({{"id", 1}}, "l", "[1]"), edit({{"id", 2}}, "l", 5)}),
                            {column("id", "int", true), column("l", "list<int>")});
    EXPECT_EQ(saved.message(), "Invalid value 5 for a list<int> column: expected a JSON array");
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace morvex::db::cassandra
