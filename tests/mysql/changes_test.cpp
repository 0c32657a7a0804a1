// The data grid's change set against the real MariaDB: updates, inserts and deletes saved in one
// transaction through each kind of driver, every failure saving nothing, and literals typed by
// the columns and written for the session's backslash mode.
#include <string>
#include <vector>

#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/driver.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;
using Json = nlohmann::json;

records::CellChange update(std::string column, Json value, util::KeyPairs keys) {
    records::CellChange change;
    change.column_name = std::move(column);
    change.new_value = std::move(value);
    change.primary_key_values = std::move(keys);
    return change;
}
records::NewRow insert(util::KeyPairs values) { return records::NewRow{std::move(values)}; }
records::DeleteRow remove(util::KeyPairs keys) { return records::DeleteRow{std::move(keys)}; }

class ChangesTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), qty INT NOT NULL DEFAULT 7)");
        prepare("INSERT INTO items VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)");
    }

    records::DataChanges changes_of(std::vector<records::CellChange> updates, std::vector<records::NewRow> inserts,
                                    std::vector<records::DeleteRow> deletes, std::string table = "items") const {
        records::DataChanges changes;
        changes.database = database_;
        changes.schema = "ignored";
        changes.table = std::move(table);
        changes.updates = std::move(updates);
        changes.inserts = std::move(inserts);
        changes.deletes = std::move(deletes);
        return changes;
    }

    // The table as "id:name:qty" lines in key order.
    std::string items() {
        return value("SELECT GROUP_CONCAT(CONCAT_WS(':', id, IFNULL(name, 'NULL'), qty) ORDER BY id SEPARATOR ' ') "
                     "FROM items");
    }
};

TEST_F(ChangesTest, UpdatesInsertsAndDeletesAreSavedTogetherThroughEachKind) {
    for (const auto kind : {records::DbType::MariaDb, records::DbType::MySql, records::DbType::TiDb}) {
        SCOPED_TRACE(static_cast<int>(kind));
        prepare("DELETE FROM items");
        prepare("INSERT INTO items VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)");
        auto driver = this->driver(kind);
        // Listed deletes first: the routine still runs updates, then inserts, then deletes, so the
        // delete of row 4 finds the row inserted by the same call.
        const auto changes = changes_of({update("name", "uno", {{"id", 1}}), update("qty", 10, {{"id", 1}}),
                                         update("name", "two", {{"id", 2}}) /* the value it holds: still a match */},
                                        {insert({{"id", 4}, {"name", "four"}}), insert({{"id", 5}})},
                                        {remove({{"id", 4}}), remove({{"id", "3"}})});
        auto applied = run(driver->apply_changes(changes));
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ(items(), "1:uno:10 2:two:2 5:NULL:7");
    }
}

TEST_F(ChangesTest, AFailingChangeSavesNothing) {
    const std::string no_match_tail =
        ": no matching row was found. It may have been changed or deleted concurrently; refresh and try again. No "
        "changes were saved.";
    const struct {
        const char *label;
        records::DataChanges changes;
        std::string message;
        bool whole = true;  // false: the message's start
    } cases[] = {
        {"an update matching no row",
         changes_of({update("name", "x", {{"id", 1}}), update("name", "y", {{"id", 99}, {"name", "it's"}})}, {}, {}),
         R"(Cannot update row (id = 99, name = "it's"))" + no_match_tail},
        {"a key of NULL",
         changes_of({update("name", "x", {{"id", 1}})}, {}, {remove({{"id", nullptr}})}),
         "Cannot delete row (id = null)" + no_match_tail},
        {"the last delete matching no row",
         changes_of({update("qty", 0, {{"id", 2}})}, {insert({{"id", 8}})}, {remove({{"id", 1}}), remove({{"id", 8}}),
                                                                              remove({{"id", 8}})}),
         "Cannot delete row (id = 8)" + no_match_tail},
        {"an update without keys", changes_of({update("name", "x", {{"id", 1}}), update("name", "y", {})}, {}, {}),
         "Cannot update row: no primary key values provided"},
        {"a delete without keys", changes_of({}, {insert({{"id", 9}})}, {remove({})}),
         "Cannot delete row: no primary key values provided"},
        {"a duplicate key", changes_of({update("name", "x", {{"id", 1}})}, {insert({{"id", 2}})}, {}),
         "error returned from database: 1062 (23000): Duplicate entry '2' for key 'PRIMARY'"},
        {"a column the table lacks", changes_of({update("name", "x", {{"id", 1}}), update("nope", 1, {{"id", 1}})}, {}, {}),
         "error returned from database: 1054 (42S22): Unknown column 'nope' in 'SET'"},
        {"a table that does not exist", changes_of({}, {insert({{"id", 1}})}, {}, "missing"),
         "error returned from database: 1146 (42S02): Table '", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = this->driver();
        auto applied = run(driver->apply_changes(c.changes));
        ASSERT_FALSE(applied);
        if (c.whole)
            EXPECT_EQ(applied.error().message, c.message);
        else
            EXPECT_TRUE(applied.error().message.starts_with(c.message)) << applied.error().message;
        EXPECT_EQ(items(), "1:one:1 2:two:2 3:three:3");
    }
}

// Each literal is typed by its column, also in keys: a key travelling as text finds its row as a
// number or as bytes.
TEST_F(ChangesTest, LiteralsAreTypedByTheirColumns) {
    prepare("CREATE TABLE typed (k VARBINARY(4) PRIMARY KEY, big BIGINT UNSIGNED, amount DECIMAL(10,2), "
            "raw BLOB, doc JSON, note TEXT)");
    prepare("INSERT INTO typed VALUES (0x01ff, 18446744073709551615, 1, NULL, NULL, 'x')");
    auto driver = this->driver();
    const util::KeyPairs by_bytes{{"k", "0x01FF"}};
    const util::KeyPairs by_number{{"big", "18446744073709551615"}, {"amount", " 1.00 "}};
    const auto changes = changes_of(
        {update("doc", Json{{"a", Json::array({1, "b"})}}, by_number), update("raw", "0xC0FFEE", by_bytes),
         update("amount", "12.50", by_bytes), update("note", nullptr, by_bytes)},
        {insert({{"k", "ab"}, {"big", "42"}, {"raw", "0x"}, {"doc", Json::array({true})}})}, {}, "typed");
    auto applied = run(driver->apply_changes(changes));
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(value("SELECT CONCAT_WS('|', HEX(raw), amount, doc, IFNULL(note, 'NULL')) FROM typed WHERE k = 0x01ff"),
              R"(C0FFEE|12.50|{"a":[1,"b"]}|NULL)");
    EXPECT_EQ(value("SELECT CONCAT_WS('|', big, LENGTH(raw), doc) FROM typed WHERE k = 'ab'"), "42|0|[true]");

    const auto odd = changes_of({update("note", "saved?", by_bytes)}, {insert({{"k", "0xABC"}})}, {}, "typed");
    auto refused = run(driver->apply_changes(odd));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, R"(Invalid binary value "0xABC": a hex literal needs an even number of digits)");
    EXPECT_EQ(value("SELECT IFNULL(note, 'NULL') FROM typed WHERE k = 0x01ff"), "NULL");
}

// The grid shows a BIT cell as its number and sends an edit as its digits: they are stored as
// that number (quoted, "3" would be the byte 0x33), up to 2^64 - 1, also as a key.
TEST_F(ChangesTest, BitValuesGivenAsDigitsAreStoredAsThoseNumbers) {
    prepare("CREATE TABLE bits (k BIT(64) PRIMARY KEY, b1 BIT(1), b8 BIT(8))");
    prepare("INSERT INTO bits VALUES (18446744073709551615, 0, 0), (9223372036854775808, 0, 0)");
    auto driver = this->driver();
    const util::KeyPairs top{{"k", "18446744073709551615"}};
    const auto changes = changes_of({update("b1", "1", top), update("b8", "3", top)},
                                    {insert({{"k", "9007199254740993"}, {"b1", "0"}, {"b8", " 255 "}})},
                                    {remove({{"k", "9223372036854775808"}})}, "bits");
    auto applied = run(driver->apply_changes(changes));
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT_WS(':', HEX(k), HEX(b1), HEX(b8)) ORDER BY k SEPARATOR ' ') "
                    "FROM bits"),
              "20000000000001:0:FF FFFFFFFFFFFFFFFF:1:3");

    // A number the column cannot hold is the server's refusal, not another value.
    auto refused = run(driver->apply_changes(changes_of({update("b8", "256", top)}, {}, {}, "bits")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "error returned from database: 1406 (22001): Data too long for column 'b8' at row 1");
}

// A session under NO_BACKSLASH_ESCAPES reads a backslash as itself: doubling it there would store
// two. The pool lends the session that ran the SET to the next call, so the change set runs in it.
TEST_F(ChangesTest, BackslashesAreStoredAsWrittenInBothModes) {
    const struct {
        const char *mode;
        const char *set;
    } modes[] = {{"backslash escapes", "SET SESSION sql_mode = 'STRICT_TRANS_TABLES'"},
                 {"NO_BACKSLASH_ESCAPES", "SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'"}};
    const std::string awkward = "a\\b \\' it's \\";
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        auto driver = this->driver();
        const Pool &pool = dynamic_cast<MySqlFamilyDriver &>(*driver).pool();
        ASSERT_TRUE(run(execute_on(pool, m.set)));
        const auto changes = changes_of({update("name", awkward, {{"id", 1}, {"name", "one"}})},
                                        {insert({{"id", 4}, {"name", awkward}})}, {remove({{"name", awkward}, {"id", 4}})});
        auto applied = run(driver->apply_changes(changes));
        ASSERT_TRUE(applied) << applied.error().message;
        EXPECT_EQ(value("SELECT name FROM items WHERE id = 1"), awkward);
        EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE id = 4"), "0") << "the delete found the row by its text";
        auto session_mode = run(query_on(pool, "SELECT @@sql_mode LIKE '%NO_BACKSLASH_ESCAPES%' AS plain"));
        ASSERT_TRUE(session_mode) << session_mode.error().message;
        EXPECT_EQ(*session_mode->raw(0, 0), std::string(m.mode) == "NO_BACKSLASH_ESCAPES" ? "1" : "0")
            << "the change set ran in the session the SET changed";
        prepare("UPDATE items SET name = 'one' WHERE id = 1");
    }
}

// Without its column types a binary value would be stored as the text of its hexadecimal digits.
// The session that the pool lends next refuses the column-type query (too big a SELECT for its
// max_join_size) but runs the keyed UPDATE.
TEST_F(ChangesTest, AChangeSetWhoseColumnTypesCannotBeReadSavesNothing) {
    prepare("CREATE TABLE bin (id INT PRIMARY KEY, b VARBINARY(8))");
    prepare("INSERT INTO bin VALUES (1, NULL)");
    auto driver = this->driver();
    ASSERT_TRUE(run(execute_on(dynamic_cast<MySqlFamilyDriver &>(*driver).pool(), "SET SESSION max_join_size = 1")));
    auto applied = run(driver->apply_changes(changes_of({update("b", "0xAB", {{"id", 1}})}, {}, {}, "bin")));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().message.starts_with("error returned from database: 1104 (42000): The SELECT would "
                                                    "examine more than MAX_JOIN_SIZE rows"))
        << applied.error().message;
    EXPECT_EQ(value("SELECT IFNULL(HEX(b), 'NULL') FROM bin"), "NULL");
}

TEST(ColumnTypesTest, KeyAndValueLiteralsTakeTheirColumnsTypes) {
    const ColumnTypes types{{"id", "int(11) unsigned"}, {"raw", "varbinary(16)"}, {"Name", "varchar(10)"}};
    const util::KeyPairs pairs{{"id", "42"}, {"raw", "0xAB"}, {"name", "42"}, {"note", "a\\b"}};
    EXPECT_EQ(key_conditions(pairs, types, Backslashes::escape).value(),
              (std::vector<std::string>{"`id` = 42", "`raw` = 0xab", "`name` = '42'", R"(`note` = 'a\\b')"}));
    EXPECT_EQ(insert_value_literals(pairs, types, Backslashes::plain).value(),
              (std::vector<std::string>{"42", "0xab", "'42'", R"('a\b')"}));
    const util::KeyPairs odd{{"id", "x"}, {"raw", "0x1"}, {"raw", "0x"}};
    EXPECT_EQ(key_conditions({{"flags", " 5 "}}, {{"flags", "bit(3)"}}, Backslashes::escape).value(),
              std::vector<std::string>{"`flags` = 5"});
    EXPECT_EQ(key_conditions(odd, types, Backslashes::escape).error().message,
              R"(Invalid binary value "0x1": a hex literal needs an even number of digits)");
}

}  // namespace
}  // namespace morvex::db::mysql_common
