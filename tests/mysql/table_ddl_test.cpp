// Creating, showing, dropping and emptying MySQL-family tables: the CREATE TABLE text and the checks
// of typed types and defaults, then each operation through the drivers against the real MariaDB.
#include <string>
#include <vector>

#include "db/mysql_common/table_ddl.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::ColumnDefinition;
using testing::MysqlServerTest;

// Builds one column definition for the tests. The two flags stand side by side, nullable first and
// key second, so column("id", "int", false, true) is a NOT NULL key column, and swapping them
// would still compile.
ColumnDefinition column(std::string name, std::string type, bool nullable = true, bool key = false,
                        std::optional<std::string> default_value = std::nullopt) {
    return ColumnDefinition{std::move(name), std::move(type), nullable, key, std::move(default_value)};
}

// Compares the whole text, line breaks and indentation included, so a change of layout fails here
// as well as a change of meaning. The table name us`ers holds a backtick to show that quoting
// doubles it inside its own quotes: `us``ers`.
TEST(MySqlCreateTable, StatementHasAnItemPerColumnAndTheKeyLast) {
    struct Case {
        const char *label;
        std::vector<ColumnDefinition> columns;
        std::string statement;
    };
    // The key order follows the column list, not the names: b comes before a` because it is listed
    // first. In the last case there is no key column, so the PRIMARY KEY item is left out and the
    // only column has no comma after it.
    const Case cases[] = {
        {"key column and a nullable one with a default",
         {column("id", "int", false, true), column("note", "varchar(20)", true, false, "'n/a'")},
         "CREATE TABLE `shop`.`us``ers` (\n    `id` int NOT NULL,\n    `note` varchar(20) DEFAULT 'n/a',\n"
         "    PRIMARY KEY (`id`)\n)"},
        {"two key columns share one item in column order; a nullable key gets no NOT NULL",
         {column("b", "int", true, true), column("x", "text", false), column("a`", "int", false, true)},
         "CREATE TABLE `shop`.`us``ers` (\n    `b` int,\n    `x` text NOT NULL,\n    `a``` int NOT NULL,\n"
         "    PRIMARY KEY (`b`, `a```)\n)"},
        {"an empty default is no default",
         {column("c", "int", true, false, "")},
         "CREATE TABLE `shop`.`us``ers` (\n    `c` int\n)"},
    };
    for (const auto &c : cases) EXPECT_EQ(create_table_statement("shop", "us`ers", c.columns), c.statement) << c.label;
}

// Typed types and defaults go into the statement as written: whatever could end it, comment out its
// rest ("#" and NUL included) or open a literal in a type is refused, and only the first bad column
// is named.
TEST(MySqlCreateTable, UnsafeTypesAndDefaultsAreRefusedInColumnOrder) {
    // A rejection of nullopt means that the columns are accepted. The accepted cases matter as
    // much as the refused ones, since they keep the check from growing so strict that ordinary
    // quoted defaults fail.
    struct Case {
        const char *label;
        std::vector<ColumnDefinition> columns;
        std::optional<std::string> rejection;
    };
    // The check depends on quotes and on the server's mode. In 'a\' # ' a server that takes a
    // backslash as itself ends the text at the second quote, so the # starts a comment, while one
    // that reads escapes keeps it inside. A default must hold under both readings. The strings
    // with a NUL are built with an explicit length of 4, because the constructor without one would
    // stop at the NUL and the case would test nothing.
    const Case cases[] = {
        {"no columns", {}, "At least one column is required"},
        {"quoted values in a type", {column("e", "enum('a','b')")}, "Invalid character in data type for column e"},
        {"the same values in a default", {column("e", "varchar(3)", true, false, "'a'")}, std::nullopt},
        {"semicolon in a type", {column("t", "int; DROP TABLE x")}, "Invalid character in data type for column t"},
        {"hash comment in a type", {column("t", "int # NOT NULL")}, "Invalid character in data type for column t"},
        {"dashes in a default",
         {column("d", "int", true, false, "5 -- x")},
         "Invalid character in default value for column d"},
        {"block comment in a default",
         {column("d", "int", true, false, "/*! 5 */")},
         "Invalid character in default value for column d"},
        {"hash comment in a default",
         {column("d", "int", true, false, "5 # rest")},
         "Invalid character in default value for column d"},
        {"hash inside quotes", {column("colour", "char(7)", true, false, "'#ffffff'")}, std::nullopt},
        {"hash inside a double-quoted text", {column("colour", "char(7)", true, false, "\"#fff\"")}, std::nullopt},
        {"hash after a quote that only a backslash reading keeps open",
         {column("d", "varchar(9)", true, false, R"('a\' # ')")},
         "Invalid character in default value for column d"},
        {"hash in a quote left open",
         {column("d", "varchar(9)", true, false, "'a # b")},
         "Invalid character in default value for column d"},
        // The server stops reading at a NUL: "int\0" would silently lose the NOT NULL that follows.
        {"NUL in a type", {column("t", std::string("int\0", 4), false)}, "Invalid character in data type for column t"},
        {"NUL in a default",
         {column("d", "text", true, false, std::string("'a\0'", 4))},
         "Invalid character in default value for column d"},
        {"an empty default is not judged", {column("d", "int", true, false, "")}, std::nullopt},
        {"the first bad column in list order",
         {column("ok", "int"), column("first", "int", true, false, "1;"), column("second", "x'")},
         "Invalid character in default value for column first"},
    };
    for (const auto &c : cases) EXPECT_EQ(create_table_rejection(c.columns), c.rejection) << c.label;
}

// Follows typed columns all the way to the server: first a table whose key and defaults are read
// back, then column lists refused before sending, then a valid list that the server itself turns
// down.
TEST_F(MysqlServerTest, CreatedTablesKeepKeysAndDefaultsAndRefusedOnesAreNeverSent) {
    auto mariadb = driver();
    const std::vector<ColumnDefinition> columns = {
        column("id", "int", false, true),
        column("code", "varchar(8)", false, true),
        column("colour", "char(7)", true, false, "'#ffffff'"),
        column("qty", "int", false, false, "5"),
        column("at", "timestamp", true, false, "CURRENT_TIMESTAMP"),
    };
    // The schema argument names something other than the test's database on purpose. The queries
    // below look the table up under DATABASE(), so they pass only if the first argument decides
    // where it is created.
    auto created = run(mariadb->create_table(database_, "other schema", "odd`name", columns));
    // Everything below reads this table, so the test stops here when it was not created.
    ASSERT_TRUE(created) << created.error().message;
    // SEQ_IN_INDEX is a column's place within the key, so the joined text proves both which
    // columns form the key and their order.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'odd`name' AND INDEX_NAME = 'PRIMARY'"),
              "id,code");
    // Only the key columns get values, so what the next query reads from the others can come from
    // their defaults alone.
    prepare("INSERT INTO `odd``name` (id, code) VALUES (1, 'a')");
    // The time itself differs on each run, so the timestamp is reduced to whether it was filled
    // in, which prints as 1.
    EXPECT_EQ(value("SELECT CONCAT_WS('|', colour, qty, at IS NOT NULL) FROM `odd``name`"), "#ffffff|5|1");
    // The query names no table, which works because odd`name is the only one in this database so
    // far. NO shows that a column with a default still keeps its NOT NULL.
    EXPECT_EQ(value("SELECT IS_NULLABLE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                    "COLUMN_NAME = 'qty'"),
              "NO");

    // In the second entry both columns are bad, b by the quotes in its type, yet the message names
    // only a, the first in the list. The empty list has no column to name and gets its own
    // message.
    const std::vector<std::pair<std::vector<ColumnDefinition>, std::string>> refused = {
        {{column("a", "int # NOT NULL", false, false, "5")}, "Invalid character in data type for column a"},
        {{column("a", "int", true, false, "5 # x"), column("b", "enum('x')")},
         "Invalid character in default value for column a"},
        {{}, "At least one column is required"},
    };
    for (const auto &[bad_columns, message] : refused) {
        auto outcome = run(mariadb->create_table(database_, database_, "refused", bad_columns));
        ASSERT_FALSE(outcome) << message;
        EXPECT_EQ(outcome.error().message, message);
    }
    // The count of 1 is odd`name. Had a refused list reached the server and been accepted, even
    // with part of it commented out, the table named refused would make it 2.
    EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), "1");

    // The column is valid and the name is taken, so the local check passes and the refusal comes
    // from the server. Its error number and state stay in the message here.
    auto server_refusal = run(mariadb->create_table(database_, database_, "odd`name", {column("x", "int")}));
    ASSERT_FALSE(server_refusal);
    EXPECT_EQ(server_refusal.error().message,
              "error returned from database: 1050 (42S01): Table 'odd`name' already exists");
}

// Asks for the text that creates each kind of object and compares the stable pieces of it.
TEST_F(MysqlServerTest, DdlTextOfTablesViewsFunctionsAndProcedures) {
    prepare("CREATE TABLE `t``1` (id INT PRIMARY KEY, note VARCHAR(10) DEFAULT 'x')");
    prepare("CREATE VIEW v AS SELECT id FROM `t``1`");
    prepare("CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
    prepare("CREATE PROCEDURE listing() SELECT id FROM `t``1`");
    // The driver is asked for as MySql while the server is MariaDB, so the texts expected below
    // are in MariaDB's form, such as int(11).
    auto mariadb = driver(records::DbType::MySql);
    struct Case {
        const char *name;
        const char *type;
        std::vector<std::string> parts;  // the text begins with the first and holds the others, in order
    };
    // The parts leave gaps where the text depends on the server or the account, such as the
    // definer and what follows ENGINE=. The types are written in mixed case to show that case does
    // not matter, and a type that is not known gives the table's text.
    const Case cases[] = {
        {"t`1", "TABLE", {"CREATE TABLE `t``1` (\n  `id` int(11) NOT NULL,\n", "DEFAULT 'x'", ") ENGINE="}},
        {"t`1", "anything else", {"CREATE TABLE `t``1` (\n"}},
        {"v", "view", {"CREATE ALGORITHM=UNDEFINED DEFINER=", " VIEW `v` AS select `t``1`.`id` AS `id` from `t``1`"}},
        {"twice", "Function", {"CREATE DEFINER=", " FUNCTION `twice`(x INT) RETURNS int(11)\n", "RETURN x * 2"}},
        {"listing", "PROCEDURE", {"CREATE DEFINER=", " PROCEDURE `listing`()\nSELECT id FROM `t``1`"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto ddl = run(mariadb->get_ddl(database_, "ignored", c.name, c.type));
        ASSERT_TRUE(ddl) << ddl.error().message;
        // A search alone would accept the first part anywhere, so the start of the text is checked
        // separately.
        EXPECT_TRUE(ddl->starts_with(c.parts.front())) << *ddl;
        // Each search starts where the previous part was found, so a part that stands only before
        // its predecessor is not accepted. The position goes back to 0 for each object.
        std::size_t at = 0;
        for (const auto &part : c.parts) {
            at = ddl->find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in " << *ddl;
        }
        // The text comes without a closing semicolon, so whoever joins several of them has to add
        // it.
        EXPECT_FALSE(ddl->ends_with(";"));
    }

    auto missing = run(mariadb->get_ddl(database_, database_, "nothing", "TABLE"));
    ASSERT_FALSE(missing);
    // The server names the table with its database, which also shows where the lookup was made.
    EXPECT_EQ(missing.error().message,
              "error returned from database: 1146 (42S02): Table '" + database_ + ".nothing' doesn't exist");
}

// The name v is a table in the test's database and a view in a second one, so a drop that picks
// the wrong database or the wrong kind shows up in the listing.
TEST_F(MysqlServerTest, DropAndTruncateByTheirObjectTypes) {
    prepare("CREATE TABLE t (id INT)");
    prepare("INSERT INTO t VALUES (1), (2)");
    prepare("CREATE TABLE `v` (id INT)");
    prepare("CREATE DATABASE IF NOT EXISTS `" + database_ + "_v`");
    prepare("CREATE VIEW `" + database_ + "_v`.v AS SELECT 1 AS one");
    auto tidb = driver(records::DbType::TiDb);
    // Lists both databases in one line. The comparison with DATABASE() prints 1 or 0 before each
    // name, so the table t reads 1t:BASE TABLE, and the view in the second database would read
    // 0v:VIEW.
    const std::string tables = "SELECT GROUP_CONCAT(CONCAT(TABLE_SCHEMA = DATABASE(), TABLE_NAME, ':', TABLE_TYPE) "
                               "ORDER BY TABLE_SCHEMA, TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA "
                               "IN (DATABASE(), CONCAT(DATABASE(), '_v'))";

    // The rows must go while the table stays, and the listing after the next drop still holds t.
    ASSERT_TRUE(run(tidb->truncate_table(database_, "ignored", "t")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM t"), "0");

    // A view type in any case drops the view; a table of that name in another database stays.
    ASSERT_TRUE(run(tidb->drop_object(database_ + "_v", database_, "v", "vIeW")));
    EXPECT_EQ(value(tables), "1t:BASE TABLE,1v:BASE TABLE");
    // Here v is a table, so asking for a view of that name must succeed and change nothing.
    ASSERT_TRUE(run(tidb->drop_object(database_, database_, "v", "VIEW")));
    EXPECT_EQ(value(tables), "1t:BASE TABLE,1v:BASE TABLE") << "DROP VIEW leaves a table alone";

    // The first pass removes the table v. The other two find nothing left under that name and must
    // succeed all the same, whatever the type says.
    for (const char *type : {"TABLE", "procedure", ""}) ASSERT_TRUE(run(tidb->drop_object(database_, "", "v", type)));
    ASSERT_TRUE(run(tidb->drop_object(database_, "", "t", "TABLE")));
    // GROUP_CONCAT over no rows gives NULL, which is read back as the text NULL, so this means
    // that both databases are empty.
    EXPECT_EQ(value(tables), "NULL") << "missing objects drop without an error";

    // Truncating differs from dropping: a missing table is an error. Only the start of the
    // message, with its number and state, is compared.
    auto truncate_missing = run(tidb->truncate_table(database_, "", "t"));
    ASSERT_FALSE(truncate_missing);
    EXPECT_TRUE(truncate_missing.error().message.starts_with("error returned from database: 1146 (42S02)"))
        << truncate_missing.error().message;
    // The test made this second database itself, so it also removes it.
    prepare("DROP DATABASE `" + database_ + "_v`");
}

}  // namespace
}  // namespace morvex::db::mysql_common
