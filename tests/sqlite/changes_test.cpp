// Change sets and imports written into real tables: the order of the statements, all-or-nothing
// on every failure, the typed literals, and the import's chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite/changes.hpp"
#include "db/sqlite/connection.hpp"
#include "db/sqlite/lock_wait.hpp"
#include "platform/program_run.hpp"
#include "sqlite/engine_connection.hpp"
#include "sqlite/test_database.hpp"

namespace morvex::db::sqlite {
namespace {

using records::CellChange;
using records::DataChanges;
using records::DeleteRow;
using records::NewRow;
using testing::create_sample_schema;
using testing::Json;
using testing::odd_column;
using testing::odd_table;
using testing::TestDatabase;

// Builds an edit keyed by `id` alone. The third field stays null although most edited cells hold a
// value, and the saves below still succeed: an edit of row 9 goes through while its name is "item
// 9", so a row is found by its key and not by this field.
CellChange edit_cell(Json key, std::string column, Json value) {
    return CellChange{{}, std::move(column), nullptr, std::move(value), {{"id", std::move(key)}}};
}
NewRow new_row(std::vector<records::ColumnValue> values) { return NewRow{std::move(values)}; }
// The key is a list of column and value pairs, so tests with other or longer keys build DeleteRow
// directly; a default-built DeleteRow has an empty key, which is the "delete without key" case.
DeleteRow delete_row(Json key) { return DeleteRow{{{"id", std::move(key)}}}; }

// The set holds three separate lists rather than one sequence, so the order between updates,
// inserts and deletes is decided by apply_changes and not by the caller.
DataChanges change_set(std::string table, std::vector<CellChange> updates, std::vector<NewRow> inserts,
                       std::vector<DeleteRow> deletes) {
    return DataChanges{
        "c1", "main", "main", std::move(table), std::move(updates), std::move(inserts), std::move(deletes)};
}

// The sqlite3 client's output for `sql` on `file`, or its failure.
std::string sqlite3_client(const std::string &file, const std::string &sql) {
    // Runs as a separate process, so it sees only what was committed to the file, and it reads
    // stored values without passing through the driver's own conversion.
    const auto run = morvex::testing::run_program({"sqlite3", file, sql});
    // The client prints a line for each row with the columns joined by "|", which is the form the
    // expected strings below take. The "failed: " prefix keeps a failed run from passing for a
    // result.
    return run.exit_status == 0 ? run.output : "failed: " + run.output;
}

// Counts the statements the engine starts on a connection, by their first word.
class StatementCounter {
public:
    // Hands `this` to the engine as the callback's context, so the counter must stay at one
    // address and end before the connection does. A connection has one trace callback at a time,
    // so two counters on the same connection would displace each other.
    explicit StatementCounter(sqlite3 *db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &count, this); }
    // A zero mask with a null callback turns tracing off; without this the next statement on the
    // connection would call back into a destroyed object.
    ~StatementCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    std::vector<std::string> first_words;

private:
    // Matches the C callback signature of sqlite3_trace_v2. For SQLITE_TRACE_STMT the third
    // argument is the prepared statement and the fourth its SQL text. The event comes when a
    // statement starts to run, so a prepared statement that is reset and run again is counted
    // again.
    static int count(unsigned, void *self, void *, void *sql) {
        const std::string text = static_cast<const char *>(sql);
        // Trigger programs are reported as "-- TRIGGER name"; they are not statements of ours.
        if (text.starts_with("--")) return 0;
        // A text without a space, such as "COMMIT", makes find return npos, and substr then takes
        // the whole text.
        static_cast<StatementCounter *>(self)->first_words.push_back(text.substr(0, text.find(' ')));
        return 0;
    }
    // Borrowed from the test's database, not owned.
    sqlite3 *db_;
};

// GoogleTest builds a new fixture for each test, so changes made by one test never reach another.
// Inside a test the cases of a loop do share one database, and several loops below rely on what
// the previous case left.
class SqliteChanges : public ::testing::Test {
protected:
    void SetUp() override {
        create_sample_schema(db_);
        // The same LockWait is installed on the connection here and passed to apply_changes in
        // save(), so both work with one budget object.
        lock_wait_.install(db_.get());
    }
    Result<void> save(const DataChanges &changes) { return apply_changes(db_.get(), lock_wait_, changes); }
    TestDatabase db_;
    LockWait lock_wait_{busy_timeout_ms, [] { return false; }};
};

TEST_F(SqliteChanges, UpdatesThenInsertsThenDeletesCommitTogether) {
    // Listed so that any other order fails: 300 is deleted after it is inserted, 7 after its update.
    const auto changes = change_set(
        "items", {edit_cell(7, "name", "soon gone"), edit_cell(9, "name", "renamed")},
        {new_row({{"id", 300}, {"name", "short-lived"}}), new_row({{"id", 301}, {"name", "kept"}, {"price", 2.5}})},
        {delete_row(300), delete_row(7), delete_row(8)});
    // Attached after the schema is created, so those statements are not recorded. The queries
    // further down do add their own SELECTs, which is why first_words is compared before they run.
    StatementCounter counter(db_.get());
    const auto applied = save(changes);
    ASSERT_TRUE(applied.ok()) << applied.message();
    // The listing inside the transaction, and each key looked up before its row is written.
    EXPECT_EQ(counter.first_words,
              (std::vector<std::string>{"BEGIN", "SELECT", "SELECT", "UPDATE", "SELECT", "UPDATE", "INSERT", "INSERT",
                                        "SELECT", "DELETE", "SELECT", "DELETE", "SELECT", "DELETE", "COMMIT"}));
    // The sample table starts with 120 rows: two inserted and three deleted leave 120 + 2 - 3 =
    // 119. Row 300 counts on both sides.
    EXPECT_EQ(db_.count("items"), 119);
    EXPECT_EQ(db_.value("SELECT name FROM items WHERE id = 9"), "renamed");
    EXPECT_EQ(db_.rows("SELECT name, price FROM items WHERE id = 301"),
              (std::vector<std::vector<Json>>{{"kept", 2.5}}));
    // With none of the three ids left the query yields no row, which value() gives back as null.
    EXPECT_TRUE(db_.value("SELECT id FROM items WHERE id IN (7, 8, 300)").is_null());
    EXPECT_FALSE(db_.in_transaction());
}

TEST_F(SqliteChanges, AnyFailureSavesNothing) {
    const std::string no_match =
        ": no matching row was found. It may have been changed or deleted concurrently; refresh and try again. "
        "No changes were saved.";
    // A change that would succeed by itself. It stands ahead of the failing one in each case, so
    // finding "item 9" afterwards shows that good changes are given up together with the bad one.
    const auto rename_9 = edit_cell(9, "name", "renamed");
    // Inserts run before deletes, so in the cases with a failing delete this row would remain if
    // the inserts were not undone.
    const auto add_400 = new_row({{"id", 400}, {"name", "new"}});
    struct Case {
        const char *label;
        DataChanges changes;
        std::string message;
    };
    // Expected messages are compared whole. They cover rows that are not found, keys that are
    // empty, an error raised by the engine, and a value refused for its form. A null key gets the
    // "no matching row" message, and text key values appear in double quotes in the order the key
    // lists them.
    const Case cases[] = {
        {"update of a row deleted underneath", change_set("items", {rename_9, edit_cell(50, "name", "x")}, {}, {}),
         "Cannot update row (id = 50)" + no_match},
        {"delete of a missing row", change_set("items", {rename_9}, {add_400}, {delete_row(999)}),
         "Cannot delete row (id = 999)" + no_match},
        {"null key matches nothing", change_set("items", {rename_9, edit_cell(nullptr, "name", "x")}, {}, {}),
         "Cannot update row (id = null)" + no_match},
        {"text key pairs in order",
         change_set("items", {rename_9, CellChange{{}, "price", nullptr, 1, {{"category", "z"}, {"name", "q"}}}}, {},
                    {}),
         "Cannot update row (category = \"z\", name = \"q\")" + no_match},
        {"update without key", change_set("items", {rename_9, CellChange{{}, "name", nullptr, "x", {}}}, {}, {}),
         "Cannot update row: no primary key values provided"},
        {"delete without key", change_set("items", {rename_9}, {add_400}, {DeleteRow{}}),
         "Cannot delete row: no primary key values provided"},
        {"constraint violation", change_set("items", {rename_9}, {new_row({{"id", 1}, {"name", "dup"}})}, {}),
         "UNIQUE constraint failed: items.id"},
        {"odd hex digits for a blob", change_set("items", {rename_9, edit_cell(10, "data", "X'ABC'")}, {}, {}),
         "Invalid binary value \"X'ABC'\": a hex literal needs an even number of digits"},
    };
    // The cases run on one database without a reset, so each must leave row 9 and id 400 as they
    // were for the next to start from the same state.
    for (const auto &c : cases) {
        // Selected by the label's text, so the label here and in the table must change together.
        // Row 50 exists in the sample data and has to be removed before the save for the update to
        // miss it.
        if (std::string(c.label) == "update of a row deleted underneath") db_.exec("DELETE FROM items WHERE id = 50");
        const auto applied = save(c.changes);
        ASSERT_FALSE(applied.ok()) << c.label;
        EXPECT_EQ(applied.message(), c.message) << c.label;
        EXPECT_EQ(db_.value("SELECT name FROM items WHERE id = 9"), "item 9") << c.label;
        EXPECT_TRUE(db_.value("SELECT id FROM items WHERE id = 400").is_null()) << c.label;
        // An open transaction would make the next case's BEGIN fail, besides holding locks on the
        // file.
        EXPECT_FALSE(db_.in_transaction()) << c.label;
    }
}

TEST_F(SqliteChanges, AKeyNameThatIsNoColumnIsAnErrorNeverText) {
    // Alone, the engine reads a double-quoted name that names no column as a text, so WHERE "k" = 'k'
    // would hold for every row.
    const records::ColumnValue text_key{"k", "k"};
    struct Case {
        const char *label;
        DataChanges changes;
    };
    // Each case would do harm or pass unnoticed if "k" were read as a text: the first delete would
    // empty the table, the second would remove row 5, and the update would rename every row to
    // "all". The last case names the unknown column as the target and not in the key.
    const Case cases[] = {
        {"delete", change_set("items", {}, {}, {DeleteRow{{text_key}}})},
        {"delete by a real and a made-up key", change_set("items", {}, {}, {DeleteRow{{{"id", 5}, text_key}}})},
        {"update", change_set("items", {CellChange{{}, "name", nullptr, "all", {text_key}}}, {}, {})},
        {"update of a made-up column", change_set("items", {CellChange{{}, "k", nullptr, "x", {{"id", 5}}}}, {}, {})},
    };
    for (const auto &c : cases) {
        const auto applied = save(c.changes);
        ASSERT_FALSE(applied.ok()) << c.label;
        EXPECT_TRUE(applied.message().starts_with("no such column: ")) << c.label << ": " << applied.message();
        // The untouched count rules out a delete, and the search for "all" on the next line rules
        // out the update.
        EXPECT_EQ(db_.count("items"), 120) << c.label;
        EXPECT_EQ(db_.value("SELECT count(*) FROM items WHERE name = 'all'"), 0) << c.label;
        EXPECT_FALSE(db_.in_transaction()) << c.label;
    }
}

TEST_F(SqliteChanges, KeysAndValuesOfALegacySchemaWithDoubleQuotedStrings) {
    // Files written by older tools use "..." for strings in views and triggers; the engine still
    // accepts them there, and the driver's own statements must not make them fail.
    db_.exec("CREATE TABLE log (m); CREATE TRIGGER items_log AFTER DELETE ON items BEGIN "
             "INSERT INTO log VALUES (\"deleted\"); END");
    // Deleting row 5 fires the trigger, which is compiled on this same connection. If
    // double-quoted strings were switched off for the connection, "deleted" would be taken for a
    // missing column and the whole save would fail.
    const auto applied = save(change_set("items", {edit_cell(4, "name", "four")},
                                         {new_row({{"id", 700}, {"name", "new"}})}, {delete_row(5)}));
    ASSERT_TRUE(applied.ok()) << applied.message();
    EXPECT_EQ(db_.rows("SELECT m FROM log"), (std::vector<std::vector<Json>>{{"deleted"}}));
    EXPECT_EQ(db_.value("SELECT name FROM items WHERE id = 4"), "four");
}

TEST_F(SqliteChanges, ValuesAreWrittenByTheColumnsDeclaredTypes) {
    // In the `data` column a text in the form X'..' becomes a blob, with either case of the x and
    // with spaces around it, while "0x00ff" is not that form and stays a text. "Infinity" in
    // `price` becomes the infinite real, true becomes 1, and a JSON object is stored as its
    // compact text. The NUL text needs its length given, or the std::string would stop at the "a".
    const auto applied = save(change_set(
        "items",
        {edit_cell(1, "data", " x'00FF' "), edit_cell(1, "price", "Infinity"), edit_cell(2, "name", "it's"),
         edit_cell(2, "data", "0x00ff"), edit_cell(2, "price", true), edit_cell(3, "name", std::string("a\0b", 3)),
         edit_cell(3, "category", Json{{"k", 1}}), edit_cell(3, "price", nullptr)},
        {new_row({{"id", 500}, {"name", "n"}, {"data", "X''"}, {"price", "-Infinity"}})}, {}));
    ASSERT_TRUE(applied.ok()) << applied.message();
    // typeof(data) is needed because a blob and the text of its literal read back alike. length()
    // counts the characters of a text up to its first NUL, so the name a, NUL, b has length 1
    // although the full three bytes come back.
    const auto rows = db_.rows("SELECT id, data, typeof(data), price, name, length(name), category FROM items "
                               "WHERE id IN (1, 2, 3, 500) ORDER BY id");
    const std::vector<std::vector<Json>> expected{
        {1, "X'00ff'", "blob", "Infinity", "item 1", 6, "b"},
        {2, "0x00ff", "text", 1.0, "it's", 4, "c"},
        {3, nullptr, "null", nullptr, std::string("a\0b", 3), 1, "{\"k\":1}"},
        {500, "X''", "blob", "-Infinity", "n", 1, nullptr},
    };
    EXPECT_EQ(rows, expected);
}

// Pairs of distinct stored keys that the grid shows alike. A row is edited and deleted by its key as
// shown: beside its twin nothing is saved; alone it is found and changed, its key untouched.
TEST_F(SqliteChanges, ASaveTouchesOnlyTheStoredKeyTheRowWasReadFrom) {
    struct Case {
        const char *label;
        const char *key_column;  // the declaration of `id`
        const char *first;       // literals of the two keys, stored as rows 'a' and 'b'
        const char *second;
        const char *table_options = "";
    };
    // In SQL the literal 'X''41''' is the text X'41', which is also how the blob X'41' is shown.
    // The declared types leave both forms as they are: TEXT does not convert blobs, REAL does not
    // convert the word Infinity, and an untyped column converts nothing. 9007199254740993 is 2^53
    // + 1, which a double cannot hold exactly.
    const Case cases[] = {
        {"a blob and the text of its literal, BLOB key", "id BLOB PRIMARY KEY", "X'41'", "'X''41'''"},
        {"the same without a rowid", "id BLOB PRIMARY KEY", "X'41'", "'X''41'''", " WITHOUT ROWID"},
        {"a blob and the text of its literal, untyped key", "id PRIMARY KEY", "X'41'", "'X''41'''"},
        {"a blob and the text of its literal, TEXT key", "id TEXT PRIMARY KEY", "X'41'", "'X''41'''"},
        {"a text that is not UTF-8 and a blob of its bytes", "id PRIMARY KEY", "X'ff41'", "CAST(X'ff41' AS TEXT)"},
        {"an infinite real and the text Infinity, REAL key", "id REAL PRIMARY KEY", "1e999", "'Infinity'"},
        {"a long integer and the text of its digits, untyped key", "id PRIMARY KEY", "9007199254740993",
         "'9007199254740993'"},
    };
    // Reads the storage class and bytes of `id` instead of its value, because the value is exactly
    // what the two rows show alike.
    const std::string listing = "SELECT v, typeof(id), hex(id) FROM t ORDER BY v";
    for (const auto &c : cases) {
        // Both twins take a turn as the row being edited, so the outcome cannot depend on which of
        // them the engine finds first.
        for (const char *row : {"a", "b"}) {
            const std::string label = std::string(c.label) + ", row " + row;
            // The table is rebuilt on each pass because the pass ends by deleting its rows.
            db_.exec(fmt::format("DROP TABLE IF EXISTS t; CREATE TABLE t ({}, v TEXT){}; INSERT INTO t (id, v) "
                                 "VALUES ({}, 'a'), ({}, 'b')",
                                 c.key_column, c.table_options, c.first, c.second));
            // The key as the driver reads it, which is the form an edit made in the grid would
            // send back.
            const Json shown = db_.value(fmt::format("SELECT id FROM t WHERE v = '{}'", row));
            const CellChange edit{{}, "v", nullptr, "edited", {{"id", shown}}};
            const DeleteRow remove{{{"id", shown}}};
            const std::string both = sqlite3_client(db_.path(), listing);
            // Two lines prove that both keys were stored; had the column turned them into one
            // value, the primary key would have refused the second row and the pass would test
            // nothing.
            ASSERT_EQ(std::count(both.begin(), both.end(), '\n'), 2) << label << ": " << both;

            // The update and the delete are saved separately, so each has to be refused on its own
            // account.
            for (const auto &changes : {change_set("t", {edit}, {}, {}), change_set("t", {}, {}, {remove})}) {
                const auto applied = save(changes);
                ASSERT_FALSE(applied.ok()) << label;
                EXPECT_TRUE(applied.message().starts_with(changes.updates.empty() ? "Cannot delete row (id = "
                                                                                  : "Cannot update row (id = "))
                    << label << ": " << applied.message();
                EXPECT_TRUE(applied.message().ends_with(
                    "so the row it was read from cannot be told apart. No changes were saved."))
                    << label << ": " << applied.message();
                EXPECT_EQ(sqlite3_client(db_.path(), listing), both) << label;
            }

            // Without its twin the row is found, and only its value changes.
            db_.exec(fmt::format("DELETE FROM t WHERE v <> '{}'", row));
            // Taken before the edit, with 'edited' put in place of `v` and the columns in the
            // order of the listing. The output after the save must equal it, so a key rewritten in
            // another storage class would be noticed.
            const std::string expected = sqlite3_client(db_.path(), "SELECT 'edited', typeof(id), hex(id) FROM t");
            const auto edited = save(change_set("t", {edit}, {}, {}));
            ASSERT_TRUE(edited.ok()) << label << ": " << edited.message();
            EXPECT_EQ(sqlite3_client(db_.path(), listing), expected) << label;
            // Uses the same shown key once more, now after the edit, so it also relies on the edit
            // having left the key alone.
            const auto deleted = save(change_set("t", {}, {}, {remove}));
            ASSERT_TRUE(deleted.ok()) << label << ": " << deleted.message();
            EXPECT_EQ(sqlite3_client(db_.path(), "SELECT count(*) FROM t"), "0\n") << label;
        }
    }
}

TEST_F(SqliteChanges, KeysOfSeveralColumnsAndKeysOfIdenticalRows) {
    // Each column of a key alike for two rows, but not the key as a whole: the row is told apart.
    db_.exec("CREATE TABLE pair (a, b, v TEXT, PRIMARY KEY (a, b)); INSERT INTO pair VALUES (X'41', 1, 'blob'), "
             "('X''41''', 1, 'text'), ('X''41''', 2, 'other')");
    // All three rows show `a` as X'41' and two of them have b = 1, but only the row 'other' has
    // this `a` together with b = 2, so the key as a whole names one row.
    const CellChange edit{{}, "v", nullptr, "edited", {{"a", "X'41'"}, {"b", 2}}};
    // The delete's key fits both the blob row and the text row with b = 1, so it is refused and
    // takes the valid edit down with it. The message lists the key columns in the order given, b
    // before a, not in the order of the primary key.
    const auto refused = save(change_set("pair", {edit}, {}, {DeleteRow{{{"b", 1}, {"a", "X'41'"}}}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().starts_with("Cannot delete row (b = 1, a = \"X'41'\"): this key is shown alike"))
        << refused.message();
    const auto changed = save(change_set("pair", {edit}, {}, {}));
    ASSERT_TRUE(changed.ok()) << changed.message();
    // Only the third row's value differs from what was inserted, and the storage class of each `a`
    // is unchanged.
    EXPECT_EQ(sqlite3_client(db_.path(), "SELECT typeof(a), b, v FROM pair ORDER BY rowid"),
              "blob|1|blob\ntext|1|text\ntext|2|edited\n");

    // A key that is not unique, held by identical rows: every one of them is changed.
    db_.exec("CREATE TABLE twins (id, v TEXT); INSERT INTO twins VALUES (X'41', 'a'), (X'41', 'b'), ('A', 'c')");
    // The refusal concerns different stored keys that look alike, not the number of rows. Here
    // both matches store the same blob, so both are edited. The text 'A' has the same byte but is
    // shown as A, so it is not matched.
    const auto both = save(change_set("twins", {CellChange{{}, "v", nullptr, "edited", {{"id", "X'41'"}}}}, {}, {}));
    ASSERT_TRUE(both.ok()) << both.message();
    EXPECT_EQ(sqlite3_client(db_.path(), "SELECT quote(id), v FROM twins ORDER BY rowid"),
              "X'41'|edited\nX'41'|edited\n'A'|c\n");
}

// Another program holds the database's write lock while a save of typed values (a blob, an infinite
// real) runs: the save waits at most one budget in all, and writes them with their types or nothing.
TEST_F(SqliteChanges, ASaveThatMeetsALockWritesTypedValuesOrNothing) {
    struct Case {
        const char *label;
        const char *lock;  // what the other program holds
        std::chrono::milliseconds held;
        const char *message;  // empty: saved
        const char *stored;
    };
    // Row 1 as the sample data has it: no data, and a price of 1.5.
    const char *unchanged = "null|NULL|real|1.5\n";
    // The budget has to lie between 2000 and 6000 milliseconds for the cases to mean what their
    // labels say. The successful case comes last because it changes row 1, which the others expect
    // unchanged. An exclusive lock stops the save early, while an open read lets it write and
    // blocks it only at the commit.
    const Case cases[] = {
        {"held past the budget", "BEGIN EXCLUSIVE", std::chrono::milliseconds(6000), "database is locked", unchanged},
        // The commit waits for the reader to go.
        {"a reader past the budget", "BEGIN; SELECT count(*) FROM items", std::chrono::milliseconds(6000),
         "database is locked", unchanged},
        // After the cases above: the connection's own time-out is back.
        {"released within it", "BEGIN EXCLUSIVE", std::chrono::milliseconds(2000), "", "blob|X'00FF'|real|Inf\n"},
    };
    const auto changes = change_set("items", {edit_cell(1, "data", "X'00ff'"), edit_cell(1, "price", "Infinity")}, {},
                                    {});
    for (const auto &c : cases) {
        testing::EngineConnection other(db_.path());
        other.exec(c.lock);
        // The thread uses `other` and `c` by reference, so it has to be joined before either goes
        // out of scope.
        std::thread release([&] {
            std::this_thread::sleep_for(c.held);
            other.exec("COMMIT");
        });
        const auto start = std::chrono::steady_clock::now();
        const auto applied = save(changes);
        // Measured before the join, so the time the other program goes on holding its lock is not
        // counted as part of the save.
        const auto waited = std::chrono::steady_clock::now() - start;
        // Joining first makes sure the lock is gone before the client reads the file; under an
        // exclusive lock that read would fail.
        release.join();
        EXPECT_EQ(applied.ok() ? std::string() : applied.message(), c.message) << c.label;
        // The 2500 milliseconds are slack for a slow machine on top of the single budget.
        EXPECT_LT(waited, std::chrono::milliseconds(busy_timeout_ms + 2500)) << c.label;
        EXPECT_EQ(sqlite3_client(db_.path(),
                                 "SELECT typeof(data), quote(data), typeof(price), price FROM items WHERE id = 1"),
                  c.stored)
            << c.label;
        EXPECT_FALSE(db_.in_transaction()) << c.label;
    }
}

TEST_F(SqliteChanges, ARowThatSetsNoColumnTakesEveryDefault) {
    // SQLite has no INSERT with an empty column list, so a row without values needs the DEFAULT
    // VALUES form.
    const auto applied = save(change_set("items", {}, {new_row({})}, {}));
    ASSERT_TRUE(applied.ok()) << applied.message();
    // The new row has the highest id, which is how it is found. Its name "x" comes from the
    // column's default, and price, which has none, is null.
    EXPECT_EQ(db_.rows("SELECT name, price FROM items WHERE id = (SELECT max(id) FROM items)"),
              (std::vector<std::vector<Json>>{{"x", nullptr}}));
    EXPECT_EQ(db_.count("items"), 121);
}

TEST_F(SqliteChanges, OddTableAndColumnNames) {
    const auto changes = change_set(odd_table, {edit_cell(2, odd_column, "changed")},
                                    {new_row({{"id", 4}, {odd_column, "fourth"}})}, {delete_row(3)});
    const auto applied = save(changes);
    ASSERT_TRUE(applied.ok()) << applied.message();
    // Of rows 1, 2 and 3 the second is changed, the third deleted and a fourth added. The column
    // the new row does not set reads as null.
    EXPECT_EQ(db_.rows("SELECT * FROM " + quote_sqlite_ident(odd_table) + " ORDER BY id"),
              (std::vector<std::vector<Json>>{{1, "first", nullptr}, {2, "changed", 1}, {4, "fourth", nullptr}}));
}

TEST_F(SqliteChanges, ImportsInChunksOf500InOneTransaction) {
    db_.exec("CREATE TABLE imported (id INTEGER PRIMARY KEY, label TEXT, amount REAL, raw BLOB)");
    struct Case {
        const char *label;
        std::size_t rows;
        std::size_t statements;
    };
    // The statement count is the row count divided by 500 and rounded up: 501 rows go as 500 + 1,
    // 1001 as 500 + 500 + 1, and 1200 as 500 + 500 + 200.
    const Case cases[] = {
        {"no rows", 0, 0}, {"one row", 1, 1}, {"500 and 1", 501, 2}, {"1001 rows", 1001, 3}, {"1,200 rows", 1200, 3}};
    for (const auto &c : cases) {
        // Runs before the counter is attached, so this DELETE is not among the recorded statements
        // and the check for "no statement at all" holds with no rows.
        db_.exec("DELETE FROM imported");
        std::vector<std::vector<Json>> rows;
        for (std::size_t i = 0; i < c.rows; ++i)
            rows.push_back({i + 1, "row " + std::to_string(i), static_cast<double>(i) * 0.5, nullptr});
        StatementCounter counter(db_.get());
        const auto imported = import_rows(db_.get(), "imported", {"id", "label", "amount", "raw"}, rows);
        ASSERT_TRUE(imported.ok()) << c.label << ": " << imported.message();
        EXPECT_EQ(*imported, c.rows) << c.label;
        EXPECT_EQ(std::count(counter.first_words.begin(), counter.first_words.end(), "INSERT"),
                  static_cast<std::ptrdiff_t>(c.statements))
            << c.label;
        // No rows: not even a transaction is begun.
        EXPECT_EQ(counter.first_words.empty(), c.rows == 0) << c.label;
        EXPECT_EQ(db_.count("imported"), static_cast<std::int64_t>(c.rows)) << c.label;
    }
    // Looks at the table the last case left, so the 1,200-row case must stay last. Id 1200 comes
    // from i = 1199, hence the label "row 1199" and the amount 1199 * 0.5 = 599.5.
    EXPECT_EQ(db_.rows("SELECT * FROM imported WHERE id = 1200"),
              (std::vector<std::vector<Json>>{{1200, "row 1199", 599.5, nullptr}}));
}

TEST_F(SqliteChanges, ImportWritesPlainLiteralsWhateverTheColumnType) {
    db_.exec("CREATE TABLE imported (id INTEGER PRIMARY KEY, label TEXT, amount REAL, raw BLOB)");
    // Unlike a save of edits, the import does not look at declared types: X'00ff' stays a text
    // even in a BLOB column, and "Infinity" stays a text in a REAL one. The column's own
    // conversion still applies, so false ends up as 0.0 in `amount`.
    const std::vector<std::vector<Json>> rows{{1, "it's", "Infinity", "X'00ff'"}, {2, Json{{"a", true}}, false, 7}};
    const auto imported = import_rows(db_.get(), "imported", {"id", "label", "amount", "raw"}, rows);
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(
        db_.rows("SELECT label, amount, raw, typeof(raw) FROM imported ORDER BY id"),
        (std::vector<std::vector<Json>>{{"it's", "Infinity", "X'00ff'", "text"}, {"{\"a\":true}", 0.0, 7, "integer"}}));
}

TEST_F(SqliteChanges, AFailingImportLeavesTheTableAsItWas) {
    db_.exec("CREATE TABLE imported (id INTEGER PRIMARY KEY, label TEXT NOT NULL)");
    std::vector<std::vector<Json>> good;
    // With 500 rows to a chunk these make three: rows 1 to 500, 501 to 1000 and 1001 to 1200.
    for (int i = 1; i <= 1200; ++i) good.push_back({i, "row"});
    struct Case {
        const char *label;
        std::size_t bad_row;
        std::vector<Json> bad_values;
        const char *message;
    };
    // Row 700 repeats key 5, which the first chunk has already written, and row 1100 fails after
    // two full chunks. Both leave rows behind unless the whole import is one transaction.
    const Case cases[] = {
        {"constraint in the second chunk", 700, {5, "dup"}, "UNIQUE constraint failed: imported.id"},
        {"null in the third chunk", 1100, {1100, nullptr}, "NOT NULL constraint failed: imported.label"},
        {"row with too few values", 10, {10}, "all VALUES must have the same number of terms"},
    };
    for (const auto &c : cases) {
        auto rows = good;
        // bad_row counts from 1, like the ids, so row 700 is at index 699.
        rows[c.bad_row - 1] = c.bad_values;
        const auto imported = import_rows(db_.get(), "imported", {"id", "label"}, rows);
        ASSERT_FALSE(imported.ok()) << c.label;
        EXPECT_EQ(imported.message(), c.message) << c.label;
        EXPECT_EQ(db_.count("imported"), 0) << c.label;
        EXPECT_FALSE(db_.in_transaction()) << c.label;
    }
}

TEST_F(SqliteChanges, ImportIntoAnOddlyNamedTable) {
    const std::vector<std::vector<Json>> rows{{10, "tenth"}, {11, "eleventh"}};
    const auto imported = import_rows(db_.get(), odd_table, {"id", odd_column}, rows);
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(*imported, 2u);
    // The table starts with three rows, and the two imported ones make five.
    EXPECT_EQ(db_.count(odd_table), 5);
}

// `text` as the literal a hand-written INSERT gives the sqlite3 client, a NUL as char(0).
std::string client_literal(const Json &value) {
    // Takes null, booleans and texts only; a number would make get<std::string>() throw.
    if (value.is_null()) return "NULL";
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    std::string literal = "('";
    for (const char c : value.get<std::string>()) {
        // A command-line argument ends at its first NUL, so the NUL is written as an SQL call and
        // joined in: a, NUL, b becomes ('a' || char(0) || 'b'). The parentheses keep the pieces
        // together as one expression.
        if (c == '\0') literal += "' || char(0) || '";
        else if (c == '\'') literal += "''";
        else literal += c;
    }
    return literal + "')";
}

// The rows as the bridge hands them over: kept as their JSON text, read a chunk at a time.
records::ImportRows as_json_text(const std::vector<std::vector<Json>> &rows) {
    auto held = records::ImportRows::from_array_text(Json(rows).dump());
    EXPECT_TRUE(held.ok()) << held.message();
    // A failed read gives empty rows after the failure is recorded. Importing those succeeds with
    // a count of 0, so the callers' own checks fail too instead of passing by accident.
    return held.ok() ? std::move(held).value() : records::ImportRows();
}

// Texts and nulls (what the import dialog sends) stored in every kind of column as the engine
// stores the same values written as literals, checked by storage class and bytes; the rows held as
// documents and as their JSON text alike.
TEST_F(SqliteChanges, ImportedTextsAreStoredAsTheirLiteralsWouldBe) {
    // One column for each type affinity and one without a type. Both tables have the same columns,
    // so any difference between them comes from how the values were written.
    const std::string columns = "(i INTEGER, r REAL, n NUMERIC, t TEXT, b BLOB, x)";
    db_.exec("CREATE TABLE imported " + columns + "; CREATE TABLE written " + columns);
    // Chosen around the engine's conversion of texts to numbers: decimals, exponents, spaces on
    // either side, hex digits, which are not converted from a text, and 9223372036854775808, one
    // above the largest 64-bit integer. The expected cells are not spelled out, since the literals
    // written below define them.
    const std::vector<Json> values{"12",
                                   "12.0",
                                   "1e3",
                                   " 7",
                                   "7 ",
                                   "",
                                   nullptr,
                                   "abc",
                                   "Zürich",
                                   "0x10",
                                   "-0",
                                   "9223372036854775808",
                                   "1e400",
                                   "it's",
                                   std::string("a\0b", 3),
                                   std::string(1, '\0'),
                                   std::string(100000, 'w'),
                                   true,
                                   false};
    // Each row carries one value in all six columns, and the rows go through the list again and
    // again until both chunks are full.
    std::vector<std::vector<Json>> rows;
    // Over two chunks, so the rows go by more than one statement.
    for (std::size_t r = 0; r < 2 * import_chunk_rows; ++r)
        rows.push_back(std::vector<Json>(6, values[r % values.size()]));

    // Inserted in list order into an empty table, so the value at index k gets rowid k + 1. The
    // comparison below finds the written row by that number.
    for (const auto &value : values) {
        const std::string literal = client_literal(value);
        // The literal once in the text: a command-line argument holds at most 128 KiB.
        ASSERT_EQ(
            sqlite3_client(db_.path(),
                           fmt::format("INSERT INTO written SELECT v, v, v, v, v, v FROM (SELECT {} AS v)", literal)),
            "");
    }
    // Each cell's storage class and its bytes (a long one by its hash), row by row; every imported
    // row against the written row of the same value.
    std::string cells;
    // The storage class separates null from the empty text, whose hex is empty for both. Texts
    // with a NUL have a short length() and so are compared by their full bytes, while the
    // 100000-character one goes by its hash to keep the output small. sha3 is a function of the
    // sqlite3 client.
    for (const char *column : {"i", "r", "n", "t", "b", "x"})
        cells += fmt::format("{0}typeof({1}) || ':' || iif(length({1}) > 64, hex(sha3({1})), hex({1}))",
                             cells.empty() ? "" : ", ", column);
    for (const records::ImportRows &held : {records::ImportRows(rows), as_json_text(rows)}) {
        // Rowids start at 1 again once the table is empty, and the join below counts on that for
        // the second form of the rows.
        db_.exec("DELETE FROM imported");
        const auto imported = import_rows(db_.get(), "imported", {"i", "r", "n", "t", "b", "x"}, held);
        ASSERT_TRUE(imported.ok()) << imported.message();
        EXPECT_EQ(*imported, rows.size());
        const auto imported_cells = sqlite3_client(db_.path(),
                                                   fmt::format("SELECT {} FROM imported ORDER BY rowid", cells));
        // Pairs each imported row with its source by cycling through the written ones: with 19
        // values, rowid 20 gives (20 - 1) % 19 + 1 = 1, the first value again.
        const auto written_cells = sqlite3_client(
            db_.path(), fmt::format("SELECT {} FROM (SELECT w.* FROM imported AS i JOIN written AS w ON w.rowid = "
                                    "(i.rowid - 1) % {} + 1 ORDER BY i.rowid)",
                                    cells, values.size()));
        // Guards the comparison that follows, which two equally short or failed listings could
        // otherwise satisfy.
        EXPECT_EQ(std::count(imported_cells.begin(), imported_cells.end(), '\n'),
                  static_cast<std::ptrdiff_t>(rows.size()));
        EXPECT_EQ(imported_cells, written_cells);
    }
}

// Rows of texts fail as the literal statements failed: the engine's message, nothing kept, the
// rows held as documents and as their JSON text alike.
TEST_F(SqliteChanges, AFailingImportOfTextsLeavesTheTableAsItWas) {
    // The column's integer affinity also applies to '13' in the comparison, so the imported text
    // "13" breaks the check as the number would.
    db_.exec("CREATE TABLE imported (id INTEGER PRIMARY KEY, label TEXT NOT NULL, n INTEGER CHECK (n <> '13'))");
    // A strict table takes the text "1" for an integer because it converts without loss, and
    // refuses "many", which an ordinary INTEGER column would store as a text.
    db_.exec("CREATE TABLE strict_imported (id INTEGER PRIMARY KEY, label TEXT NOT NULL, n INTEGER) STRICT");
    std::vector<std::vector<Json>> good;
    for (int i = 1; i <= 1200; ++i) good.push_back({std::to_string(i), "row", "1"});
    struct Case {
        const char *label;
        const char *table;
        std::size_t bad_row;
        std::vector<Json> bad_values;
        // Set for each case because the last one leaves its row valid and names a column the table
        // does not have.
        std::vector<std::string> columns;
        const char *message;
    };
    const std::vector<std::string> columns{"id", "label", "n"};
    // The texts "5" in rows 5 and 700 become the same integer key. The row with four values stands
    // among rows of three, so the expected message is the one for rows of unequal length, whether
    // a row is too short or too long.
    const Case cases[] = {
        {"a key again in the second chunk",
         "imported",
         700,
         {"5", "dup", "1"},
         columns,
         "UNIQUE constraint failed: imported.id"},
        {"null in the third chunk",
         "imported",
         1100,
         {"1100", nullptr, "1"},
         columns,
         "NOT NULL constraint failed: imported.label"},
        {"a check in the first chunk", "imported", 3, {"3", "x", "13"}, columns, "CHECK constraint failed: n <> '13'"},
        {"a text no integer column of a strict table takes",
         "strict_imported",
         900,
         {"900", "x", "many"},
         columns,
         "cannot store TEXT value in INTEGER column strict_imported.n"},
        {"a row with too few values", "imported", 10, {"10"}, columns, "all VALUES must have the same number of terms"},
        {"a row with more values than columns",
         "imported",
         1,
         {"1", "a", "1", "extra"},
         columns,
         "all VALUES must have the same number of terms"},
        {"a column the table lacks",
         "imported",
         1,
         {"1", "a", "1"},
         {"id", "label", "nope"},
         "table imported has no column named nope"},
    };
    for (const auto &c : cases) {
        auto rows = good;
        rows[c.bad_row - 1] = c.bad_values;
        // Both forms of the rows must give the same message, so a fault found while reading the
        // JSON text a chunk at a time is reported no differently.
        for (const records::ImportRows &held : {records::ImportRows(rows), as_json_text(rows)}) {
            const auto imported = import_rows(db_.get(), c.table, c.columns, held);
            ASSERT_FALSE(imported.ok()) << c.label;
            EXPECT_EQ(imported.message(), c.message) << c.label;
            // Also the starting point for the next run: rows left behind would change which error
            // comes first.
            EXPECT_EQ(db_.count(c.table), 0) << c.label;
            EXPECT_FALSE(db_.in_transaction()) << c.label;
        }
    }
}

TEST_F(SqliteChanges, TextsImportIntoAnOddlyNamedTable) {
    // The ids are texts here, and one label is null, so a null goes through the import beside
    // texts and under a name that needs quoting.
    const std::vector<std::vector<Json>> rows{{"10", "tenth"}, {"11", nullptr}};
    const auto imported = import_rows(db_.get(), odd_table, {"id", odd_column}, rows);
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(*imported, 2u);
    EXPECT_EQ(db_.count(odd_table), 5);
}

}  // namespace
}  // namespace morvex::db::sqlite
