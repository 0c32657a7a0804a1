// Altering MySQL-family tables: which servers rename with RENAME COLUMN, the statement of each
// operation, the check of the whole list before anything is sent, and the operations against the real
// MariaDB on both rename paths (the older one through a version text of MariaDB 10.4), with every
// attribute of a restated column kept.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "db/mysql_common/alter_table.hpp"
#include "db/mysql_common/driver.hpp"
#include "mysql/mysql_fixture.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::AlterTableOperation;
using records::ColumnDefinition;
using testing::MysqlServerTest;

// The pairs 8.0.2/8.0.3 and 10.5.1-MariaDB/10.5.2-MariaDB-1 hold the two thresholds from both
// sides. Which threshold applies depends on the product in the text: 10.4.32-MariaDB is refused
// although 10 is above 8.
TEST(MySqlRenameColumn, SupportedFromMySql803AndMariaDb1052) {
    struct Case {
        std::string_view version;
        bool supported;
    };
    // The odd texts fix the fallbacks. TiDB counts as supporting the clause although its text
    // opens with 5.7.25, while 5.5.5-10.5.2-MariaDB is refused although 10.5.2 stands inside it.
    // An empty text and a major number too large for 32 bits give false rather than an error, and
    // 8..3, with its middle part empty, still passes.
    const Case cases[] = {
        {"8.0.2", false},
        {"8.0.3", true},
        {"8.1.0", true},
        {"5.7.44-log", false},
        {"9.1.0", true},
        {"10.5.1-MariaDB", false},
        {"10.5.2-MariaDB-1", true},
        {"10.4.32-MariaDB", false},
        {"10.6.0-MariaDB", true},
        {"11.2.2-MariaDB", true},
        {"5.5.5-10.5.2-MariaDB", false},
        {"5.7.25-TiDB-v7.5.0", true},
        {"", false},
        {"8..3", true},
        {"99999999999.1.0", false},
    };
    for (const auto &c : cases) EXPECT_EQ(supports_rename_column(c.version), c.supported) << c.version;
}

// Takes the details by value, so the same email and age objects can feed several cases.
// Backslashes::escape fixes how literals are written, since no session is there to ask.
ColumnRestatement restated(MySqlColumnDetails details) { return {std::move(details), false, Backslashes::escape}; }

TEST(MySqlAlterStatement, OneStatementPerOperation) {
    // The empty default of email is a real default and must come out as DEFAULT ''. The default of
    // age is left unset, so its restatements carry no DEFAULT clause at all.
    MySqlColumnDetails email;
    email.column_type = "varchar(255)";
    email.is_nullable = false;
    email.column_default = "";
    email.character_set_name = "utf8mb4";
    email.collation_name = "utf8mb4_general_ci";
    MySqlColumnDetails age;
    age.column_type = "int";
    struct Case {
        const char *label;
        AlterTableOperation operation;
        std::optional<ColumnRestatement> restatement;
        std::string statement;
    };
    // For a rename, the presence of a restatement picks the form: without one it is RENAME COLUMN,
    // with one it is CHANGE COLUMN followed by the whole definition. An empty default text means
    // no default, both when adding a column and in SetDefault, where it gives the same DROP
    // DEFAULT as nullopt. Restated columns write NULL out, while an added nullable column leaves
    // it unsaid. A backtick inside a name is doubled, so cust`omers becomes `cust``omers`.
    const Case cases[] = {
        {"add", records::AddColumn{ColumnDefinition{"email", "varchar(255)", false, false, "''"}}, std::nullopt,
         "ALTER TABLE `shop`.`users` ADD COLUMN `email` varchar(255) NOT NULL DEFAULT ''"},
        {"add ignores the key flag", records::AddColumn{ColumnDefinition{"age", "int", true, true, ""}}, std::nullopt,
         "ALTER TABLE `shop`.`users` ADD COLUMN `age` int"},
        {"drop", records::DropColumn{"email"}, std::nullopt, "ALTER TABLE `shop`.`users` DROP COLUMN `email`"},
        {"rename", records::RenameColumn{"email", "mail"}, std::nullopt,
         "ALTER TABLE `shop`.`users` RENAME COLUMN `email` TO `mail`"},
        {"rename by restating", records::RenameColumn{"email", "mail"}, restated(email),
         "ALTER TABLE `shop`.`users` CHANGE COLUMN `email` `mail` varchar(255) CHARACTER SET utf8mb4 COLLATE "
         "utf8mb4_general_ci NOT NULL DEFAULT ''"},
        {"type", records::ChangeColumnType{"age", "bigint"}, restated(age),
         "ALTER TABLE `shop`.`users` MODIFY COLUMN `age` bigint NULL"},
        {"nullability", records::SetNullable{"age", false}, restated(age),
         "ALTER TABLE `shop`.`users` MODIFY COLUMN `age` int NOT NULL"},
        {"default", records::SetDefault{"age", "0"}, std::nullopt,
         "ALTER TABLE `shop`.`users` ALTER COLUMN `age` SET DEFAULT 0"},
        {"no default", records::SetDefault{"age", std::nullopt}, std::nullopt,
         "ALTER TABLE `shop`.`users` ALTER COLUMN `age` DROP DEFAULT"},
        {"empty default", records::SetDefault{"age", ""}, std::nullopt,
         "ALTER TABLE `shop`.`users` ALTER COLUMN `age` DROP DEFAULT"},
        {"table", records::RenameTable{"cust`omers"}, std::nullopt,
         "RENAME TABLE `shop`.`users` TO `shop`.`cust``omers`"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(alter_statement("shop", "users", c.operation, c.restatement), c.statement) << c.label;
    }
}

// Needs no server: alter_table_rejection judges the list alone and returns nullopt when it may be
// sent, otherwise the message for the user.
TEST(MySqlAlterTable, TypedTextsOfTheWholeListAreCheckedFirst) {
    struct Case {
        const char *label;
        std::vector<AlterTableOperation> operations;
        std::optional<std::string> rejection;
    };
    // Quotes are accepted in defaults but not in types, and a # passes inside a quoted default
    // ('#ffffff') but not outside one (1 # x). An AddColumn message names its column; those of the
    // other operations do not. The NUL case passes the length 6 explicitly, because a string built
    // from the bare literal would end at the NUL and test a plain int. Table and column names are
    // left out of the check, so x;y passes and the refusal comes from the int; that follows it.
    const Case cases[] = {
        {"quoted default accepted", {records::AddColumn{{"c", "varchar(3)", true, false, "'abc'"}}}, std::nullopt},
        {"colour default accepted", {records::SetDefault{"c", "'#ffffff'"}}, std::nullopt},
        {"quoted type",
         {records::AddColumn{{"c", "enum('a','b')", true, false, {}}}},
         "Invalid character in data type for column c"},
        {"dashes in an added default",
         {records::AddColumn{{"c", "int", true, false, "1 --"}}},
         "Invalid character in default value for column c"},
        {"quoted new type", {records::ChangeColumnType{"c", "enum('a','b')"}}, "Invalid character in column type"},
        {"hash in a new type", {records::ChangeColumnType{"c", "int # x"}}, "Invalid character in column type"},
        {"hash in a default", {records::SetDefault{"c", "1 # x"}}, "Invalid character in default value"},
        {"NUL in a new type",
         {records::ChangeColumnType{"c", std::string("int\0 x", 6)}},
         "Invalid character in column type"},
        {"comment in a default", {records::SetDefault{"c", "/* x */ 1"}}, "Invalid character in default value"},
        {"third operation refused",
         {records::AddColumn{{"a", "int", true, false, {}}}, records::RenameTable{"x;y"},
          records::ChangeColumnType{"a", "int;"}},
         "Invalid character in column type"},
        {"names are never judged", {records::DropColumn{"a;--"}, records::RenameColumn{"'", "#"}}, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(alter_table_rejection(c.operations), c.rejection) << c.label;
}

class MysqlAlterTest : public MysqlServerTest {
protected:
    // The driver is made on first use and then kept in driver_, so the returned reference stays
    // valid for the rest of the test. The cast reaches the pool, which the general driver type
    // does not offer here; it relies on driver() returning a MySqlFamilyDriver.
    const Pool &pool() {
        if (!driver_) driver_ = driver();
        return std::dynamic_pointer_cast<MySqlFamilyDriver>(driver_)->pool();
    }
    // Every attribute of a column as information_schema lists it, its name and position aside.
    std::string attributes(const std::string &table, const std::string &column) {
        // CONCAT_WS skips NULL arguments, so without the IFNULL marks a missing charset or default
        // would shift the fields after it. In the third field, - means a NOT NULL column without a
        // default, while the text NULL is how MariaDB lists a nullable column without one. A
        // column that does not exist gives no row, which value() reports as the whole result NULL.
        return value("SELECT CONCAT_WS('|', COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, '-'), EXTRA, "
                     "COLUMN_COMMENT, IFNULL(CHARACTER_SET_NAME, '-'), IFNULL(COLLATION_NAME, '-'), "
                     "IFNULL(GENERATION_EXPRESSION, '-')) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                     "DATABASE() AND TABLE_NAME = " +
                     mysql_string_literal(table, Backslashes::escape) +
                     " AND COLUMN_NAME = " + mysql_string_literal(column, Backslashes::escape));
    }
    // The version query is a parameter so that a test can pass mariadb_10_4 and force the
    // restating path. By default the real server is asked and its own path is taken.
    Result<void> alter(const std::string &table, const std::vector<AlterTableOperation> &operations,
                       VersionQuery version = server_version) {
        return run(alter_table(pool(), database_, table, operations, version));
    }

    // Owns the pool that pool() hands out by reference, so it must outlive each use of that
    // reference.
    SharedDriver driver_;
};

// A MariaDB older than 10.5.2 (no RENAME COLUMN), counting how often it is asked.
std::atomic<int> old_version_asked{0};
// Ignores the connection and answers with a text below 10.5.2. Only the choice of path changes:
// the CHANGE COLUMN statement still runs on the real, newer server.
Result<std::string> mariadb_10_4(Connection &) {
    ++old_version_asked;
    return std::string("10.4.32-MariaDB-1:10.4.32+maria~deb10");
}

// Between them the columns carry the attributes that a restatement could lose: unsigned, auto
// increment, charset and collation, a quote inside a default, a comment, ON UPDATE with its
// precision, both kinds of generated column, and invisibility. The comment 'a\\\\b' passes through
// two layers of escaping: C++ turns it into 'a\\b', and the server stores a\b.
constexpr const char *rich_table =
    "CREATE TABLE t (id INT UNSIGNED NOT NULL AUTO_INCREMENT COMMENT 'row id', "
    "name VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT 'it''s' COMMENT 'a\\\\b', "
    "qty DECIMAL(10,2) NULL DEFAULT 1.50, "
    "colour CHAR(7) DEFAULT '#ffffff', "
    "at TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), "
    "twice DECIMAL(12,2) AS (qty * 2) PERSISTENT, "
    "label VARCHAR(50) AS (CONCAT(name, '!')) VIRTUAL, "
    "hidden INT INVISIBLE DEFAULT 7, "
    "PRIMARY KEY (id))";

TEST_F(MysqlAlterTest, RenamesKeepTheWholeColumnOnBothPaths) {
    prepare(rich_table);
    const std::vector<std::string> columns = {"id", "name", "qty", "colour", "at", "twice", "label", "hidden"};
    struct Path {
        const char *label;
        VersionQuery version;
        std::string suffix;
    };
    const Path paths[] = {{"RENAME COLUMN (this server)", server_version, "_new"},
                          {"CHANGE COLUMN (MariaDB 10.4)", mariadb_10_4, "_old"}};
    for (const auto &path : paths) {
        SCOPED_TRACE(path.label);
        // Each column is renamed, compared and renamed back, so the next column and the second
        // path start from the same table. This matters because twice and label are computed from
        // qty and name.
        for (const auto &column : columns) {
            const std::string renamed = column + path.suffix;
            const std::string before = attributes("t", column);
            // Guards the comparison below: two lookups of columns that do not exist would both
            // give NULL and compare equal.
            ASSERT_NE(before, "NULL");
            auto done = alter("t", {records::RenameColumn{column, renamed}}, path.version);
            ASSERT_TRUE(done) << column << ": " << done.error().message;
            EXPECT_EQ(attributes("t", renamed), before) << column;
            ASSERT_TRUE(alter("t", {records::RenameColumn{renamed, column}}, path.version));
        }
    }
    // Shows that the supplied version query was really used. Were it ignored, both rounds would
    // take the RENAME COLUMN path and still pass.
    EXPECT_GT(old_version_asked.load(), 0);

    // Only the restating path reads the column first, so only it words a missing column its own way.
    auto missing_new = alter("t", {records::RenameColumn{"nope", "x"}});
    ASSERT_FALSE(missing_new);
    EXPECT_TRUE(missing_new.error().message.starts_with("error returned from database: 1054 (42S22)"))
        << missing_new.error().message;
    auto missing_old = alter("t", {records::RenameColumn{"nope", "x"}}, mariadb_10_4);
    ASSERT_FALSE(missing_old);
    EXPECT_EQ(missing_old.error().message, "Column nope not found in table t");
}

// The MySQL kind on a MariaDB server restates by MariaDB's rules: the version text decides.
TEST_F(MysqlAlterTest, TypeNullabilityAndDefaultChangesKeepTheRest) {
    prepare(rich_table);
    auto mysql_kind = driver(records::DbType::MySql);
    // Goes through the driver's public alter_table rather than the free function used by alter().
    // The changes land on t in database_ whatever the second argument says.
    const auto alter_through = [&](const std::vector<AlterTableOperation> &operations) {
        return run(mysql_kind->alter_table(database_, "ignored", "t", operations));
    };
    struct Case {
        const char *label;
        AlterTableOperation operation;
        std::string column;
        std::string attributes;
    };
    // The cases run in order on one table and build on each other. Dropping the default of hidden
    // expects bigint(20) because an earlier case changed its type, and the default 2.25 given to
    // qty is used by the INSERT at the end. The latin1 entries come from the database's default
    // charset, as colour names none of its own.
    const Case cases[] = {
        {"type of a text column keeps charset, collation, default and comment",
         records::ChangeColumnType{"name", "varchar(80)"}, "name",
         "varchar(80)|NO|'it''s'||a\\b|utf8mb4|utf8mb4_bin|-"},
        {"nullability keeps the default, ON UPDATE and precision", records::SetNullable{"at", true}, "at",
         "timestamp(3)|YES|current_timestamp(3)|on update current_timestamp(3)||-|-|-"},
        {"nullability keeps auto increment and comment", records::SetNullable{"id", false}, "id",
         "int(10) unsigned|NO|-|auto_increment|row id|-|-|-"},
        {"type of a generated column keeps its expression", records::ChangeColumnType{"twice", "decimal(14,2)"},
         "twice", "decimal(14,2)|YES|NULL|STORED GENERATED||-|-|`qty` * 2"},
        {"type of an invisible column", records::ChangeColumnType{"hidden", "bigint"}, "hidden",
         "bigint(20)|YES|7|INVISIBLE||-|-|-"},
        {"a numeric default", records::SetDefault{"qty", "2.25"}, "qty", "decimal(10,2)|YES|2.25|||-|-|-"},
        {"a colour default", records::SetDefault{"colour", "'#000000'"}, "colour",
         "char(7)|YES|'#000000'|||latin1|latin1_swedish_ci|-"},
        {"dropping a default", records::SetDefault{"hidden", std::nullopt}, "hidden",
         "bigint(20)|YES|NULL|INVISIBLE||-|-|-"},
    };
    for (const auto &c : cases) {
        auto done = alter_through({c.operation});
        ASSERT_TRUE(done) << c.label << ": " << done.error().message;
        EXPECT_EQ(attributes("t", c.column), c.attributes) << c.label;
    }

    // The key flag of tint is set and has to be ignored: t already has a primary key, and a second
    // one would be refused by the server.
    ASSERT_TRUE(alter_through(
        {records::AddColumn{{"tint", "char(7)", false, true, "'#ffffff'"}}, records::DropColumn{"colour"}}));
    EXPECT_EQ(attributes("t", "tint"), "char(7)|NO|'#ffffff'|||latin1|latin1_swedish_ci|-");
    EXPECT_EQ(attributes("t", "colour"), "NULL");
    // Only name is given, so the other values come from the altered definitions: tint from its new
    // default, twice as 2.25 * 2 = 4.50, and label as x followed by an exclamation mark. hidden
    // has to be named in the SELECT, because an invisible column is left out of SELECT *.
    prepare("INSERT INTO t (name) VALUES ('x')");
    EXPECT_EQ(value("SELECT CONCAT_WS('|', name, tint, IFNULL(hidden, '-'), twice, label) FROM t"),
              "x|#ffffff|-|4.50|x!")
        << "the hidden column's default was dropped; the generated ones still compute";
}

// MariaDB keeps a column-level CHECK in the column's definition, so restating the column without it
// would drop the constraint; the old CHANGE COLUMN rename, whose CHECK still names the old column, is
// refused by the server and leaves the column whole.
TEST_F(MysqlAlterTest, RestatementsKeepAColumnLevelCheck) {
    // MariaDB names a column-level CHECK after its column, so the first constraint is called c.
    // The second is a table-level one deliberately given the name of column d, which leaves LEVEL
    // as the only thing that tells the two kinds apart.
    prepare("CREATE TABLE t (c INT COMMENT 'positive' CHECK (c > 0), d INT, CONSTRAINT d CHECK (d < 0))");
    const std::string checks = "SELECT GROUP_CONCAT(CONCAT(CONSTRAINT_NAME, ':', LEVEL, ':', CHECK_CLAUSE) ORDER BY "
                               "CONSTRAINT_NAME) FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA "
                               "= DATABASE() AND TABLE_NAME = 't'";
    const std::string both = "c:Column:`c` > 0,d:Table:`d` < 0";
    ASSERT_EQ(value(checks), both);
    struct Case {
        const char *label;
        AlterTableOperation operation;
        VersionQuery version;
    };
    // The order counts here too: the second case leaves c as bigint and the third makes it
    // nullable again, which is the state read after the loop. Had the last case restated the
    // table-level CHECK along with column d, a d:Column entry would appear beside d:Table.
    const Case cases[] = {
        {"nullability", records::SetNullable{"c", false}, server_version},
        {"type", records::ChangeColumnType{"c", "bigint"}, server_version},
        {"nullability on an older MariaDB", records::SetNullable{"c", true}, mariadb_10_4},
        {"a table-level CHECK named like a column is not restated", records::SetNullable{"d", false}, server_version},
    };
    for (const auto &c : cases) {
        auto done = alter("t", {c.operation}, c.version);
        ASSERT_TRUE(done) << c.label << ": " << done.error().message;
        EXPECT_EQ(value(checks), both) << c.label;
    }
    EXPECT_EQ(attributes("t", "c"), "bigint(20)|YES|NULL||positive|-|-|-");

    auto renamed_old_way = alter("t", {records::RenameColumn{"c", "e"}}, mariadb_10_4);
    ASSERT_FALSE(renamed_old_way);
    EXPECT_EQ(renamed_old_way.error().message,
              "error returned from database: 1054 (42S22): Unknown column 'c' in 'CHECK'");
    // The refused rename must leave the constraints untouched, so the same column can be renamed
    // the newer way right after.
    EXPECT_EQ(value(checks), both);
    ASSERT_TRUE(alter("t", {records::RenameColumn{"c", "e"}}));
    // The constraint keeps its first name until restated, and a new column may take that name.
    ASSERT_TRUE(alter("t", {records::AddColumn{{"c", "int", true, false, {}}}, records::SetNullable{"e", false},
                            records::SetNullable{"c", false}}));
    // When e was restated, its CHECK was still listed under the name c, which by then was also the
    // name of a new column. The constraint therefore had to be found by more than its name, or it
    // would have been dropped. Restating e renamed it to e, and the new c gained no CHECK.
    EXPECT_EQ(value(checks), "d:Table:`d` < 0,e:Column:`e` > 0");
    EXPECT_EQ(attributes("t", "e"), "bigint(20)|NO|-||positive|-|-|-");
}

// Each statement commits on its own, so the error of a failing one names the changes that stayed.
TEST_F(MysqlAlterTest, AFailingOperationLeavesTheEarlierOnesAppliedAndARefusedListSendsNothing) {
    prepare("CREATE TABLE t (a INT)");
    // The middle operation fails at the server, since the check of typed texts lets an unknown
    // type name through. So b stays, and d is not attempted.
    auto failed = alter("t", {records::AddColumn{{"b", "int", true, false, {}}},
                              records::AddColumn{{"c", "no_such_type", true, false, {}}},
                              records::AddColumn{{"d", "int", true, false, {}}}});
    ASSERT_FALSE(failed);
    // The error has two parts: a first line with a fixed prefix and a small JSON object for
    // programs, then the server's own message and the list of applied changes for people.
    EXPECT_EQ(failed.error().message,
              "alter_partially_applied:{\"applied\":1}\n"
              "error returned from database: 4161 (HY000): Unknown data type: 'no_such_type'. The changes before the "
              "failing one were applied: add column `b`; the failing one and the later ones were not.");
    // The table name is part of each entry, so one query shows both a renamed table and its
    // columns in order. It has no table filter and relies on t being the only table in the
    // database.
    const std::string columns = "SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, '.', COLUMN_NAME) ORDER BY TABLE_NAME, "
                                "ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()";
    EXPECT_EQ(value(columns), "t.a,t.b");

    // The bad default stands last, yet the drop and the table rename before it are not sent
    // either, so the listing stays t.a,t.b.
    auto refused = alter("t", {records::DropColumn{"b"}, records::RenameTable{"u"}, records::SetDefault{"a", "1; x"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Invalid character in default value");
    EXPECT_EQ(value(columns), "t.a,t.b");

    // After a table rename, later operations address the new name, and so does a not-found message.
    auto renamed = alter("t", {records::RenameTable{"n`ew"}, records::AddColumn{{"e", "int", true, false, {}}},
                               records::SetNullable{"a", false}, records::ChangeColumnType{"nope", "int"},
                               records::DropColumn{"a"}});
    ASSERT_FALSE(renamed);
    // Three operations were applied: the rename, the added column and the NOT NULL. The fourth
    // fails while its column is being looked up for the restatement, so this text has no database
    // error in it, and the DropColumn after it is not reached: a is still listed below.
    EXPECT_EQ(renamed.error().message,
              "alter_partially_applied:{\"applied\":3}\n"
              "Column nope not found in table n`ew. The changes before the failing one were applied: rename the "
              "table to `n`ew`, add column `e`, make column `a` NOT NULL; the failing one and the later ones were "
              "not.");
    EXPECT_EQ(value(columns), "n`ew.a,n`ew.b,n`ew.e");
    EXPECT_EQ(attributes("n`ew", "a"), "int(11)|NO|-|||-|-|-");
    // The server's own client sees what the message says was applied.
    const auto client = morvex::testing::run_program(
        {"mariadb", "--protocol=TCP", "-h", server_.host, "-P", std::to_string(server_.port), "-u", server_.user, "-D",
         database_, "--batch", "--skip-column-names", "-e", "SHOW COLUMNS FROM `n``ew`"},
        {{"MYSQL_PWD", server_.password}});
    // The password goes through the MYSQL_PWD environment variable, not the argument list, where
    // other processes could see it. The SQL text names the table with its backtick doubled.
    EXPECT_EQ(client.exit_status, 0) << client.output;
    // The fields are name, type, nullability, key, default and extra, separated by tabs; the empty
    // ones are the key and the extra.
    EXPECT_EQ(client.output, "a\tint(11)\tNO\t\tNULL\t\nb\tint(11)\tYES\t\tNULL\t\ne\tint(11)\tYES\t\tNULL\t\n");

    EXPECT_TRUE(alter("n`ew", {})) << "an empty list";
}

// The interface reads how many operations stayed applied from the fixed opening of the error, and
// sends the rest again once the user has mended the data: the rename is not sent a second time.
TEST_F(MysqlAlterTest, APartialApplyOpensWithTheCountOfAppliedOperationsAndTheRestAppliesLater) {
    prepare("CREATE TABLE t (id INT, w INT, v INT)");
    // The NULL in v is what makes the later NOT NULL change fail, after the rename has already
    // been committed.
    prepare("INSERT INTO t VALUES (1, 2, NULL)");
    // Kept in a variable because the same operation is sent twice: first behind the failing one,
    // then again with the rest of the list.
    const records::AddColumn extra{{"extra2", "int", true, false, {}}};
    auto failed = alter("t", {records::RenameColumn{"w", "w2"}, records::SetNullable{"v", false}, extra});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "alter_partially_applied:{\"applied\":1}\n"
              "error returned from database: 1265 (01000): Data truncated for column 'v' at row 1. The changes "
              "before the failing one were applied: rename column `w` to `w2`; the failing one and the later ones "
              "were not.");
    // Reads the columns through a separate client process, so the result does not depend on the
    // driver under test. The newline at the end of the expected texts is the client's.
    const auto client_columns = [&] {
        const auto client = morvex::testing::run_program(
            {"mariadb", "--protocol=TCP", "-h", server_.host, "-P", std::to_string(server_.port), "-u", server_.user,
             "-D", database_, "--batch", "--skip-column-names", "-e",
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one query written over two lines
             "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', IS_NULLABLE) ORDER BY ORDINAL_POSITION) FROM "
             "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'"},
            {{"MYSQL_PWD", server_.password}});
        EXPECT_EQ(client.exit_status, 0) << client.output;
        return client.output;
    };
    EXPECT_EQ(client_columns(), "id YES,w2 YES,v YES\n");

    // Removes the only cause of the failure. The list sent next starts at the operation that
    // failed, as the count of 1 says; repeating the rename would fail because w no longer exists.
    prepare("UPDATE t SET v = 0 WHERE v IS NULL");
    ASSERT_TRUE(alter("t", {records::SetNullable{"v", false}, extra}));
    EXPECT_EQ(client_columns(), "id YES,w2 YES,v NO,extra2 YES\n");

    // A failure of the first operation has nothing applied, and its text stays the server's alone.
    auto first = alter("t", {records::DropColumn{"nope"}, records::DropColumn{"v"}});
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message.find("alter_partially_applied:"), std::string::npos) << first.error().message;
}

// The restated comment is a literal for the session that runs the statement; a default MariaDB prints
// with a doubled backslash, in a default or a CHECK, cannot be restated under NO_BACKSLASH_ESCAPES and
// is left as it is.
TEST_F(MysqlAlterTest, RestatedLiteralsFollowTheSessionsBackslashes) {
    // Each of the three columns holds one backslash in a different place: a comment, a default and
    // a CHECK. C++ halves the four backslashes to two, and the server, which still escapes here,
    // stores one.
    prepare("CREATE TABLE t (c VARCHAR(9) COMMENT 'a\\\\b', d VARCHAR(9) DEFAULT 'x\\\\y', "
            "e VARCHAR(9) CHECK (e <> 'x\\\\y'))");
    // Both connections are opened by the test itself because sql_mode belongs to a session.
    // apply_alter_operation takes the connection to use, so each change runs under a known mode.
    auto escaping = open_connection(database_).value();
    auto plain = open_connection(database_).value();
    // Adds the mode to the existing ones, so that backslash handling is the only difference
    // between the two sessions.
    ASSERT_TRUE(plain.execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));

    // The comment a\b has to be sent as 'a\b' in the plain session and as 'a\\b' in the escaping
    // one. The wrong form would double the backslash in the first or lose it in the second, and
    // the check after each change would show it.
    for (auto *connection : {&plain, &escaping}) {
        ASSERT_TRUE(apply_alter_operation(*connection, database_, "t", records::ChangeColumnType{"c", "varchar(10)"},
                                          server_version));
        EXPECT_EQ(value("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                        "COLUMN_NAME = 'c'"),
                  "a\\b");
        // The forced old version makes both renames restate the column, so the comment is written
        // out twice more. The second rename restores the name c for the next connection.
        ASSERT_TRUE(apply_alter_operation(*connection, database_, "t", records::RenameColumn{"c", "c2"}, mariadb_10_4));
        ASSERT_TRUE(apply_alter_operation(*connection, database_, "t", records::RenameColumn{"c2", "c"}, mariadb_10_4));
        EXPECT_EQ(attributes("t", "c"), "varchar(10)|YES|NULL||a\\b|latin1|latin1_swedish_ci|-");
    }

    // MariaDB lists this default as 'x\\y'. Sent back unchanged in the plain session, it would
    // mean two backslashes and silently alter the default, so the operation is refused before the
    // column is touched.
    auto refused = apply_alter_operation(plain, database_, "t", records::SetNullable{"d", false}, server_version);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("Cannot restate column d: ")) << refused.error().message;
    EXPECT_EQ(attributes("t", "d"), "varchar(9)|YES|'x\\\\y'|||latin1|latin1_swedish_ci|-");
    auto check_refused = apply_alter_operation(plain, database_, "t", records::SetNullable{"e", false}, server_version);
    ASSERT_FALSE(check_refused);
    EXPECT_TRUE(check_refused.error().message.starts_with("Cannot restate column e: "))
        << check_refused.error().message;
    const std::string check = "SELECT CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS WHERE "
                              "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = 't'";
    // Taken before the change so that the CHECK can be compared with itself afterwards, however
    // the server prints the backslashes. Only e has a CHECK, so the query gives a single row.
    const std::string clause = value(check);
    ASSERT_TRUE(
        apply_alter_operation(escaping, database_, "t", records::ChangeColumnType{"e", "varchar(10)"}, server_version));
    EXPECT_EQ(attributes("t", "e"), "varchar(10)|YES|NULL|||latin1|latin1_swedish_ci|-");
    EXPECT_EQ(value(check), clause);
    // The same change that the plain session refused goes through here, where the doubled
    // backslash reads as one.
    ASSERT_TRUE(apply_alter_operation(escaping, database_, "t", records::SetNullable{"d", false}, server_version));
    prepare("INSERT INTO t (c) VALUES ('1')");
    // Reading the value of an inserted row proves the default itself and not just its listing: d
    // was left out of the INSERT and must hold a single backslash.
    EXPECT_EQ(value("SELECT d FROM t"), "x\\y");
}

}  // namespace
}  // namespace morvex::db::mysql_common
