// The data grid's change set against the real MariaDB: updates, inserts and deletes saved in one
// transaction through each kind of driver, every failure saving nothing, and literals typed by
// the columns and written for the session's backslash mode.
#include <string>
#include <vector>

#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/driver.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;
using Json = nlohmann::json;

records::CellChange update(std::string column, Json value, db::KeyPairs keys) {
    records::CellChange change;
    change.column_name = std::move(column);
    change.new_value = std::move(value);
    change.primary_key_values = std::move(keys);
    return change;
}
records::NewRow insert(db::KeyPairs values) { return records::NewRow{std::move(values)}; }
records::DeleteRow remove(db::KeyPairs keys) { return records::DeleteRow{std::move(keys)}; }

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
        {"a key of NULL", changes_of({update("name", "x", {{"id", 1}})}, {}, {remove({{"id", nullptr}})}),
         "Cannot delete row (id = null)" + no_match_tail},
        {"the last delete matching no row",
         changes_of({update("qty", 0, {{"id", 2}})}, {insert({{"id", 8}})},
                    {remove({{"id", 1}}), remove({{"id", 8}}), remove({{"id", 8}})}),
         "Cannot delete row (id = 8)" + no_match_tail},
        {"an update without keys", changes_of({update("name", "x", {{"id", 1}}), update("name", "y", {})}, {}, {}),
         "Cannot update row: no primary key values provided"},
        {"a delete without keys", changes_of({}, {insert({{"id", 9}})}, {remove({})}),
         "Cannot delete row: no primary key values provided"},
        {"a duplicate key", changes_of({update("name", "x", {{"id", 1}})}, {insert({{"id", 2}})}, {}),
         "error returned from database: 1062 (23000): Duplicate entry '2' for key 'PRIMARY'"},
        {"a column the table lacks",
         changes_of({update("name", "x", {{"id", 1}}), update("nope", 1, {{"id", 1}})}, {}, {}),
         "error returned from database: 1054 (42S22): Unknown column 'nope' in 'SET'"},
        {"a table that does not exist", changes_of({}, {insert({{"id", 1}})}, {}, "missing"),
         "error returned from database: 1146 (42S02): Table '", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto driver = this->driver();
        auto applied = run(driver->apply_changes(c.changes));
        ASSERT_FALSE(applied);
        if (c.whole) EXPECT_EQ(applied.error().message, c.message);
        else EXPECT_TRUE(applied.error().message.starts_with(c.message)) << applied.error().message;
        EXPECT_EQ(items(), "1:one:1 2:two:2 3:three:3");
    }
}

// A table whose engine has no transactions keeps what the statements before the failing one wrote,
// whatever the ROLLBACK: the answer must not promise that nothing was saved.
TEST_F(ChangesTest, AFailureOnATableWithoutTransactionsSaysThatChangesStayed) {
    const std::string stayed =
        " Some changes stayed saved: they went to a table without transactions, which the server could not roll back.";
    const struct {
        const char *engine;
        records::DataChanges changes;
        std::string message;
        std::string rows_after;  // as the mariadb client lists them
    } cases[] = {
        {"MyISAM", changes_of({update("qty", 11, {{"id", 1}}), update("qty", 22, {{"id", 9}})}, {}, {}, "plain"),
         "Cannot update row (id = 9): no matching row was found. It may have been changed or deleted concurrently; "
         "refresh and try again." +
             stayed,
         "1\t11\n2\t2\n"},
        {"Aria", changes_of({update("qty", 11, {{"id", 1}}), update("qty", -1, {{"id", 2}})}, {}, {}, "plain"),
         "error returned from database: 4025 (23000): CONSTRAINT `plain.qty` failed for `" + database_ + "`.`plain`." +
             stayed,
         "1\t11\n2\t2\n"},
        {"InnoDB", changes_of({update("qty", 11, {{"id", 1}}), update("qty", 22, {{"id", 9}})}, {}, {}, "plain"),
         "Cannot update row (id = 9): no matching row was found. It may have been changed or deleted concurrently; "
         "refresh and try again. No changes were saved.",
         "1\t1\n2\t2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine);
        prepare("DROP TABLE IF EXISTS plain");
        prepare(std::string("CREATE TABLE plain (id INT PRIMARY KEY, qty INT NOT NULL CHECK (qty >= 0)) ENGINE=") +
                c.engine);
        prepare("INSERT INTO plain VALUES (1, 1), (2, 2)");
        auto applied = run(driver()->apply_changes(c.changes));
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().message, c.message);
        EXPECT_EQ(mariadb("SELECT id, qty FROM plain ORDER BY id"), c.rows_after);
    }

    // A session whose max_error_count is 0 lists no warnings, yet still counts them.
    prepare("DROP TABLE IF EXISTS plain");
    prepare("CREATE TABLE plain (id INT PRIMARY KEY, qty INT NOT NULL CHECK (qty >= 0)) ENGINE=MyISAM");
    prepare("INSERT INTO plain VALUES (1, 1), (2, 2)");
    auto quiet = driver();
    ASSERT_TRUE(run(execute_on(dynamic_cast<MySqlFamilyDriver &>(*quiet).pool(), "SET SESSION max_error_count = 0")));
    auto applied = run(quiet->apply_changes(cases[0].changes));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, cases[0].message);
    EXPECT_EQ(mariadb("SELECT id, qty FROM plain ORDER BY id"), cases[0].rows_after);
}

// Each literal is typed by its column, also in keys: a key travelling as text finds its row as a
// number or as bytes.
TEST_F(ChangesTest, LiteralsAreTypedByTheirColumns) {
    prepare("CREATE TABLE typed (k VARBINARY(4) PRIMARY KEY, big BIGINT UNSIGNED, amount DECIMAL(10,2), "
            "raw BLOB, doc JSON, note TEXT)");
    prepare("INSERT INTO typed VALUES (0x01ff, 18446744073709551615, 1, NULL, NULL, 'x')");
    auto driver = this->driver();
    const db::KeyPairs by_bytes{{"k", "0x01FF"}};
    const db::KeyPairs by_number{{"big", "18446744073709551615"}, {"amount", " 1.00 "}};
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

// A spatial cell is fetched as "0x" and the server's geometry bytes, which the server reads back
// only as bytes: written back unchanged, or into a new row, it keeps them (the mariadb client is
// the judge), and a spatial value as a key finds its row.
TEST_F(ChangesTest, SpatialCellsAreWrittenBackAsTheirBytes) {
    prepare("CREATE TABLE shapes (id INT PRIMARY KEY, p POINT, g GEOMETRY, note VARCHAR(8))");
    prepare("INSERT INTO shapes VALUES (1, POINT(1, 2), ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))'), 'a')");
    auto driver = this->driver();
    auto page = run(driver->fetch_rows(database_, database_, "shapes", 0, 10, {}, std::nullopt));
    ASSERT_TRUE(page) << page.error().message;
    const auto row = Json::parse(records::to_json_text(*page))["rows"][0];
    ASSERT_TRUE(row[1].get<std::string>().starts_with("0x")) << row;
    const auto changes = changes_of({update("p", row[1], {{"id", 1}}), update("g", row[2], {{"id", 1}})},
                                    {insert({{"id", 2}, {"p", row[1]}, {"g", row[2]}, {"note", "b"}})},
                                    {remove({{"id", 2}, {"p", row[1]}, {"note", "b"}})}, "shapes");
    auto applied = run(driver->apply_changes(changes));
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(mariadb("SELECT id, ST_AsText(p), ST_AsText(g), note FROM shapes ORDER BY id"),
              "1\tPOINT(1 2)\tPOLYGON((0 0,1 0,1 1,0 0))\ta\n");

    const auto kept = changes_of({}, {insert({{"id", 3}, {"p", row[1]}, {"g", row[2]}})}, {}, "shapes");
    applied = run(driver->apply_changes(kept));
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(mariadb("SELECT COUNT(*) FROM shapes a JOIN shapes b ON a.id = 1 AND b.id = 3 "
                      "AND a.p = b.p AND HEX(a.g) = HEX(b.g)"),
              "1\n");
}

// The grid shows a BIT cell as its number and sends an edit as its digits: they are stored as
// that number (quoted, "3" would be the byte 0x33), up to 2^64 - 1, also as a key.
TEST_F(ChangesTest, BitValuesGivenAsDigitsAreStoredAsThoseNumbers) {
    prepare("CREATE TABLE bits (k BIT(64) PRIMARY KEY, b1 BIT(1), b8 BIT(8))");
    prepare("INSERT INTO bits VALUES (18446744073709551615, 0, 0), (9223372036854775808, 0, 0)");
    auto driver = this->driver();
    const db::KeyPairs top{{"k", "18446744073709551615"}};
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
                                        {insert({{"id", 4}, {"name", awkward}})},
                                        {remove({{"name", awkward}, {"id", 4}})});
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

// Keys of FLOAT and DOUBLE columns as the page fetched them find exactly their own row: 0.1 as a
// FLOAT is not the double 0.1, so a FLOAT key is compared as a FLOAT. A FLOAT that the server shows
// with fewer digits than it stores cannot be found by its key, and the message says so.
TEST_F(ChangesTest, FloatingPointKeysFindExactlyTheirOwnRow) {
    // Each table's columns and rows; every key is sent as the page holds it.
    const std::pair<const char *, const char *> tables[] = {
        {"id FLOAT PRIMARY KEY, v VARCHAR(8)",
         "(0.1, 'a'), (1e-30, 'b'), (3.4e38, 'c'), (-0.0, 'd'), (0.3, 'e'), (2.5, 'f')"},
        {"id FLOAT(10) PRIMARY KEY, v VARCHAR(8)", "(0.1, 'a'), (0.7, 'b')"},
        {"id FLOAT(7,3) UNSIGNED PRIMARY KEY, v VARCHAR(8)", "(1.234, 'a'), (0.1, 'b')"},
        {"id DOUBLE PRIMARY KEY, v VARCHAR(8)",
         "(0.1, 'a'), (0.1e0 + 0.2e0, 'b'), (1e-300, 'c'), (1.7976931348623157e308, 'd'), (-0.0, 'e')"},
        {"id FLOAT(30) PRIMARY KEY, v VARCHAR(8)", "(0.1, 'a'), (1e-30, 'b')"},
        {"id REAL PRIMARY KEY, v VARCHAR(8)", "(0.1, 'a'), (3.4e38, 'b')"},
        {"a FLOAT, b INT, v VARCHAR(8), PRIMARY KEY (a, b)", "(0.1, 1, 'a'), (0.1, 2, 'b'), (0.7, 1, 'c')"},
    };
    auto driver = this->driver();
    for (const auto &[columns, rows] : tables) {
        SCOPED_TRACE(columns);
        prepare("DROP TABLE IF EXISTS keyed");
        prepare(fmt::format("CREATE TABLE keyed ({})", columns));
        prepare(fmt::format("INSERT INTO keyed VALUES {}", rows));
        auto page = run(
            driver->fetch_rows(database_, database_, "keyed", 0, 100, {records::SortSpec{"v"}}, std::nullopt));
        ASSERT_TRUE(page) << page.error().message;
        const auto fetched = Json::parse(records::to_json_text(*page));
        std::vector<records::CellChange> updates;
        std::vector<records::DeleteRow> deletes;
        std::string expected;
        for (const auto &row : fetched["rows"]) {
            db::KeyPairs keys;
            std::string v;
            for (std::size_t c = 0; c < row.size(); ++c) {
                const Json &column = fetched["columns"][c];
                if (column["is_primary_key"].get<bool>()) keys.push_back({column["name"].get<std::string>(), row[c]});
                if (column["name"] == "v") v = row[c].get<std::string>() + "!";
            }
            updates.push_back(update("v", v, keys));
            deletes.push_back(remove(keys));
            expected += (expected.empty() ? "" : ",") + v;
        }
        auto updated = run(driver->apply_changes(changes_of(updates, {}, {}, "keyed")));
        ASSERT_TRUE(updated) << updated.error().message;
        EXPECT_EQ(value("SELECT GROUP_CONCAT(v ORDER BY v) FROM keyed"), expected) << "each row took its own value";
        auto deleted = run(driver->apply_changes(changes_of({}, {}, deletes, "keyed")));
        ASSERT_TRUE(deleted) << deleted.error().message;
        EXPECT_EQ(value("SELECT COUNT(*) FROM keyed"), "0");
    }

    // 1.2345678 is shown as 1.23457: alone, its key finds no row; beside a row holding 1.23457, it
    // would find that one instead.
    const std::string inexact =
        " row (a = 1.23457, b = 1): this key does not find one row exactly. Key column a holds floating-point "
        "values, which can be stored with more digits than are shown, so a key as shown can fit another row or none; "
        "the row may also have been changed or deleted. No changes were saved.";
    prepare("INSERT INTO keyed VALUES (1.2345678, 1, 'long')");
    auto page = run(driver->fetch_rows(database_, database_, "keyed", 0, 100, {}, std::nullopt));
    ASSERT_TRUE(page) << page.error().message;
    const auto shown = Json::parse(records::to_json_text(*page))["rows"][0];
    ASSERT_EQ(shown[0], 1.23457) << "the server's text of the FLOAT";
    const db::KeyPairs key{{"a", shown[0]}, {"b", shown[1]}};
    auto missed = run(driver->apply_changes(changes_of({update("v", "x", key)}, {}, {}, "keyed")));
    ASSERT_FALSE(missed);
    EXPECT_EQ(missed.error().message, "Cannot update" + inexact);
    prepare("INSERT INTO keyed VALUES (1.23457, 1, 'exact')");
    auto refused = run(driver->apply_changes(changes_of({}, {}, {remove(key)}, "keyed")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Cannot delete" + inexact);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(v ORDER BY v) FROM keyed"), "exact,long");
}

TEST(ColumnTypesTest, KeyAndValueLiteralsTakeTheirColumnsTypes) {
    const ColumnTypes types{{"id", "int(11) unsigned"}, {"raw", "varbinary(16)"}, {"Name", "varchar(10)"}};
    const db::KeyPairs pairs{{"id", "42"}, {"raw", "0xAB"}, {"name", "42"}, {"note", "a\\b"}};
    EXPECT_EQ(key_conditions(pairs, types, Backslashes::escape).value(),
              (std::vector<std::string>{"`id` = 42", "`raw` = 0xab", "`name` = '42'", R"(`note` = 'a\\b')"}));
    EXPECT_EQ(insert_value_literals(pairs, types, Backslashes::plain).value(),
              (std::vector<std::string>{"42", "0xab", "'42'", R"('a\b')"}));
    // A FLOAT key is compared as a FLOAT; a DOUBLE is what a number literal is compared as anyway.
    const ColumnTypes floats{{"f", "float"}, {"g", "float(7,3) unsigned"}, {"d", "double"}};
    EXPECT_EQ(key_conditions({{"f", 0.1}, {"g", "1.5"}, {"d", 0.1}}, floats, Backslashes::escape).value(),
              (std::vector<std::string>{"`f` = CAST(0.1 AS FLOAT)", "`g` = CAST(1.5 AS FLOAT)", "`d` = 0.1"}));
    const db::KeyPairs odd{{"id", "x"}, {"raw", "0x1"}, {"raw", "0x"}};
    EXPECT_EQ(key_conditions({{"flags", " 5 "}}, {{"flags", "bit(3)"}}, Backslashes::escape).value(),
              std::vector<std::string>{"`flags` = 5"});
    EXPECT_EQ(key_conditions(odd, types, Backslashes::escape).error().message,
              R"(Invalid binary value "0x1": a hex literal needs an even number of digits)");
}

// Column names match in any case, as the server matches them: the types still decide the literals,
// of the values written and of the keys that find the rows.
TEST_F(ChangesTest, ColumnsNamedInAnotherCaseKeepTheirTypes) {
    prepare("CREATE TABLE cased (id INT PRIMARY KEY, bl BIT(8), vb VARBINARY(8))");
    prepare("INSERT INTO cased VALUES (1, 1, NULL), (3, 2, 0x0102)");
    auto applied = run(driver()->apply_changes(changes_of(
        {update("VB", "0x00ff", {{"ID", 1}}), update("Bl", "7", {{"id", 1}})},
        {insert({{"ID", 2}, {"BL", "5"}, {"VB", "0xab"}})}, {remove({{"ID", 3}, {"VB", "0x0102"}})}, "cased")));
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(mariadb("SELECT id, HEX(bl), HEX(vb) FROM cased ORDER BY id"), "1\t7\t00FF\n2\t5\tAB\n");
}

}  // namespace
}  // namespace morvex::db::mysql_common
