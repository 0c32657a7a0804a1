// Restating a column's definition: the text written back from a column's details under the MySQL and
// the MariaDB rules, and the details MariaDB really lists, written back into a definition it accepts
// unchanged.
#include <string>
#include <vector>

#include "db/mysql_common/column_rebuild.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

// Builds the column details by position, and the defaults describe a nullable column with no
// default, no extra text and no comment, so `details("int")` must come out as `int NULL`. The last
// three parameters share one type, so swapping charset, collation and expression still compiles
// and only shows up as a wrong definition.
MySqlColumnDetails details(std::string type, bool nullable = true, std::optional<std::string> default_value = {},
                           std::string extra = "", std::string comment = "", std::optional<std::string> charset = {},
                           std::optional<std::string> collation = {}, std::optional<std::string> expression = {}) {
    // Designated initialisers have to follow the order in which the struct declares its members,
    // so reordering these lines breaks the build.
    return {.column_type = std::move(type),
            .is_nullable = nullable,
            .column_default = std::move(default_value),
            .extra = std::move(extra),
            .column_comment = std::move(comment),
            .character_set_name = std::move(charset),
            .collation_name = std::move(collation),
            .generation_expression = std::move(expression)};
}

// Passes `std::nullopt` for default, charset and collation, so a generated case depends only on
// type, nullability, extra and expression. A case that needs a generated column with a default has
// to call `details` directly.
MySqlColumnDetails generated(std::string type, bool nullable, std::string extra, std::string expression) {
    return details(std::move(type), nullable, std::nullopt, std::move(extra), "", std::nullopt, std::nullopt,
                   std::move(expression));
}

// Always nullable and without a default, so each expected text ends in `NULL` right after whatever
// charset part the rebuild kept or left out.
MySqlColumnDetails textual(std::string type, std::optional<std::string> charset, std::optional<std::string> collation) {
    return details(std::move(type), true, std::nullopt, "", "", std::move(charset), std::move(collation));
}

// Each case compares the whole definition, which pins the order of the clauses as well as their
// text: type, charset, collation, nullability, default, `ON UPDATE`, `AUTO_INCREMENT`,
// `INVISIBLE`, comment.
TEST(MySqlColumnDefinition, EveryAttributeRestatedByTheServerFamilysRules) {
    struct Case {
        const char *label;
        // Decides how `column_default` is read. When false it is a bare value that needs quoting,
        // unless the extra text says `DEFAULT_GENERATED`: `it's` becomes `'it''s'`. When true it
        // is already an expression: `'abc'` is copied with its own quotes, and the word `null` in
        // any case, spaces around it ignored, gives no `DEFAULT` clause.
        bool mariadb;
        MySqlColumnDetails details;
        std::string definition;
    };
    // Several rows differ in one detail to pin a boundary. `now() + interval 1 day` gets
    // parentheses with `DEFAULT_GENERATED` and quotes without it, while a lone
    // `CURRENT_TIMESTAMP(3)` gets neither. `b'101'` passes as a bit literal, but the two
    // characters `b'` are quoted into `'b'''`. From `on update CURRENT_TIMESTAMP(3) x` only the
    // word up to the space is kept. A generated column that is not nullable ends in `NOT NULL` for
    // MySQL, but not for MariaDB, and a nullable one names no nullability.
    const Case cases[] = {
        {"string default quoted, charset and collation", false,
         details("varchar(64)", false, "it's", "", "", "utf8mb4", "utf8mb4_general_ci"),
         "varchar(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL DEFAULT 'it''s'"},
        {"time default and ON UPDATE", false,
         details("timestamp", false, "CURRENT_TIMESTAMP", "DEFAULT_GENERATED on update CURRENT_TIMESTAMP"),
         "timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP"},
        {"time function with precision", false,
         details("datetime(3)", true, "CURRENT_TIMESTAMP(3)", "DEFAULT_GENERATED"),
         "datetime(3) NULL DEFAULT CURRENT_TIMESTAMP(3)"},
        {"ON UPDATE keeps the server's word", false,
         details("datetime(3)", true, std::nullopt, "DEFAULT_GENERATED on update CURRENT_TIMESTAMP(3) x"),
         "datetime(3) NULL ON UPDATE CURRENT_TIMESTAMP(3)"},
        {"expression default gets parentheses", false,
         details("char(36)", false, "uuid()", "DEFAULT_GENERATED", "", "utf8mb4", "utf8mb4_0900_ai_ci"),
         "char(36) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_ai_ci NOT NULL DEFAULT (uuid())"},
        {"no second pair of parentheses", false,
         details("char(36)", false, "(uuid())", "DEFAULT_GENERATED", "", "utf8mb4", "utf8mb4_0900_ai_ci"),
         "char(36) CHARACTER SET utf8mb4 COLLATE utf8mb4_0900_ai_ci NOT NULL DEFAULT (uuid())"},
        {"time function inside an expression", false,
         details("date", true, "now() + interval 1 day", "DEFAULT_GENERATED"),
         "date NULL DEFAULT (now() + interval 1 day)"},
        {"the same text as a constant", false, details("date", true, "now() + interval 1 day"),
         "date NULL DEFAULT 'now() + interval 1 day'"},
        {"numbers are quoted", false, details("int", true, "0"), "int NULL DEFAULT '0'"},
        {"empty default", false, details("varchar(10)", true, ""), "varchar(10) NULL DEFAULT ''"},
        {"no default", false, details("int"), "int NULL"},
        {"bit literal", false, details("bit(3)", true, "b'101'"), "bit(3) NULL DEFAULT b'101'"},
        {"two characters are no bit literal", false, details("varchar(3)", true, "b'"),
         "varchar(3) NULL DEFAULT 'b'''"},
        {"auto increment and comment", false, details("int unsigned", false, std::nullopt, "auto_increment", "row id"),
         "int unsigned NOT NULL AUTO_INCREMENT COMMENT 'row id'"},
        {"stored generated, MySQL", false, generated("int", false, "STORED GENERATED", "(a + b)"),
         "int GENERATED ALWAYS AS ((a + b)) STORED NOT NULL"},
        {"stored generated, MariaDB", true, generated("int", false, "STORED GENERATED", "(a + b)"),
         "int GENERATED ALWAYS AS ((a + b)) STORED"},
        {"persistent is stored", true, generated("int", true, "PERSISTENT GENERATED", "a"),
         "int GENERATED ALWAYS AS (a) STORED"},
        {"virtual, no default or ON UPDATE", false,
         details("int", true, "5", "VIRTUAL GENERATED on update now()", "", std::nullopt, std::nullopt, "a"),
         "int GENERATED ALWAYS AS (a) VIRTUAL"},
        {"MariaDB default as it is listed", true,
         details("timestamp", false, "current_timestamp()", "on update current_timestamp()"),
         "timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()"},
        {"MariaDB NULL default", true, details("int(11)", true, " null "), "int(11) NULL"},
        {"MariaDB quoted default", true, details("varchar(5)", true, "'abc'"), "varchar(5) NULL DEFAULT 'abc'"},
        {"charset named in the type", false, textual("varchar(20) CHARACTER SET latin1", "utf8mb4", "utf8mb4_bin"),
         "varchar(20) CHARACTER SET latin1 NULL"},
        {"no charset for a number", false, textual("int", "utf8mb4", "utf8mb4_bin"), "int NULL"},
        {"enum is textual", true, textual("enum('a','b')", "latin1", std::nullopt),
         "enum('a','b') CHARACTER SET latin1 NULL"},
        {"text prefix is not textual", false, textual("textual", "latin1", "latin1_bin"), "textual NULL"},
        {"invisible after auto increment", false, details("int", true, std::nullopt, "auto_increment INVISIBLE", "id"),
         "int NULL AUTO_INCREMENT INVISIBLE COMMENT 'id'"},
        {"on update at the very end adds nothing", false, details("timestamp", true, std::nullopt, "on update "),
         "timestamp NULL"},
    };
    // No text in the table holds a backslash, so the escape mode passed here does not affect the
    // results; the next test covers it.
    for (const auto &c : cases) {
        EXPECT_EQ(mysql_column_definition(c.details, c.mariadb, Backslashes::escape), c.definition) << c.label;
    }
}

// Literals the rebuild writes follow the session's reading of backslashes; expressions the server
// printed are written as printed, so where that printing doubles a backslash the rebuild refuses.
TEST(MySqlColumnDefinition, BackslashesUnderBothSessionReadings) {
    // Raw strings, so the default is the three characters a, backslash, b. With no
    // `DEFAULT_GENERATED` in the extra text, the rebuild quotes both default and comment itself
    // and can adapt them to either mode.
    const MySqlColumnDetails mysql_text = details("varchar(9)", true, R"(a\b)", "", R"(c\d)");
    // A session that reads backslashes as escapes would turn `'a\b'` into a followed by a
    // backspace, so the backslash must be doubled for the server to store one.
    EXPECT_EQ(mysql_column_definition(mysql_text, false, Backslashes::escape),
              R"(varchar(9) NULL DEFAULT 'a\\b' COMMENT 'c\\d')");
    // Here a backslash is an ordinary character, and doubling it would store two.
    EXPECT_EQ(mysql_column_definition(mysql_text, false, Backslashes::plain),
              R"(varchar(9) NULL DEFAULT 'a\b' COMMENT 'c\d')");

    struct Case {
        const char *label;
        MySqlColumnDetails details;
        bool mariadb;
        // Expected outcome under `Backslashes::plain` only; under `Backslashes::escape` every case
        // has to be accepted.
        bool refused_when_plain;
    };
    // In the second row the printed default `'a\\b'` stands for the value a\b. Copied into a plain
    // session it would mean two backslashes, so it is refused. The same holds for expression
    // defaults and generation expressions, whereas the first row is a bare value the rebuild
    // quotes itself. The last row shows that a printed default without a backslash is still
    // accepted.
    const Case cases[] = {
        {"MySQL constant default", mysql_text, false, false},
        {"MariaDB printed default", details("varchar(9)", true, R"('a\\b')"), true, true},
        {"MySQL expression default", details("varchar(9)", true, R"(concat('a\\b'))", "DEFAULT_GENERATED"), false,
         true},
        {"generation expression", generated("varchar(9)", true, "VIRTUAL GENERATED", R"(concat(a,'\\'))"), false, true},
        {"MariaDB default without a backslash", details("varchar(9)", true, "'ab'"), true, false},
    };
    for (const auto &c : cases) {
        // An empty result means the column may be restated, and a filled one carries the error to
        // report.
        EXPECT_FALSE(restatement_refusal(c.details, c.mariadb, Backslashes::escape, "col")) << c.label;
        const bool refused = restatement_refusal(c.details, c.mariadb, Backslashes::plain, "col").has_value();
        EXPECT_EQ(refused, c.refused_when_plain) << c.label;
    }
    // Index 1 is the printed MariaDB default, so a row inserted above it changes which case is
    // checked. The message must name the column the caller passed in.
    EXPECT_TRUE(restatement_refusal(cases[1].details, true, Backslashes::plain, "col")
                    ->message.starts_with("Cannot restate column col: "));
}

// The name is found anywhere in the version text and in any letter case, even behind a leading
// `5.5.5-`. It has to be the full word: `Maria 10` does not count, nor does an empty version or a
// TiDB one.
TEST(MySqlServerVersions, MariaDbIsToldByItsVersionText) {
    for (const std::string_view version : {"10.11.6-MariaDB-log", "5.5.5-10.4.32-MARIADB", "11.2.2-mariadb"})
        EXPECT_TRUE(is_mariadb_version(version)) << version;
    for (const std::string_view version : {"8.0.36", "8.0.11-TiDB-v7.5.0", "", "Maria 10"})
        EXPECT_FALSE(is_mariadb_version(version)) << version;
}

// Columns MariaDB lists, written back with MODIFY COLUMN, come out exactly as they were.
TEST_F(MysqlServerTest, ListedDetailsRestateEveryColumnUnchanged) {
    // The comment on `name` passes through two layers of escaping: four backslashes in C++ are two
    // in the SQL, and the server stores one. That makes the round trip depend on the escape mode
    // used further down. `empty` and `nothing` differ only in having an empty default against
    // none, a difference the rebuild must keep.
    prepare("CREATE TABLE t (id INT UNSIGNED NOT NULL AUTO_INCREMENT COMMENT 'row id', "
            "name VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT 'it''s' COMMENT 'a\\\\b', "
            "empty VARCHAR(5) DEFAULT '', "
            "nothing INT, "
            "qty DECIMAL(10,2) NULL DEFAULT 1.50, "
            "colour CHAR(7) DEFAULT '#ffffff', "
            "kind ENUM('a','b') CHARACTER SET latin1 DEFAULT 'b', "
            "at TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), "
            "twice INT AS (qty * 2) PERSISTENT, "
            "label VARCHAR(50) AS (CONCAT(name, '!')) VIRTUAL, "
            "hidden INT INVISIBLE DEFAULT 7, "
            "flags BIT(3) DEFAULT b'101', "
            "PRIMARY KEY (id))");
    auto connection = open_connection(database_).value();
    // The loop below passes `true` for MariaDB without asking again, so on another server the test
    // has to stop here.
    ASSERT_TRUE(is_mariadb_server(connection));
    // Folds the listing into one string, a line per column, so a single comparison covers
    // everything. `CONCAT_WS` skips NULL arguments, hence the `IFNULL` marks, without which later
    // fields would move up unnoticed. Ordering by position also reveals a column that moved.
    const std::string columns_query =
        "SELECT GROUP_CONCAT(CONCAT_WS('|', COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, '-'), EXTRA, "
        "COLUMN_COMMENT, IFNULL(COLLATION_NAME, '-'), IFNULL(GENERATION_EXPRESSION, '-')) ORDER BY ORDINAL_POSITION "
        "SEPARATOR '\\n') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'";
    // Has to be read before the first `ALTER TABLE`, since it is the reference for the comparison
    // after the loop.
    const std::string before = value(columns_query);

    auto listed = fetch_column_details(connection, database_, "t", "empty");
    ASSERT_TRUE(listed) << listed.error().message;
    // The listed default is the two quote characters, not an empty string, which is why it can be
    // copied as it stands.
    EXPECT_EQ(listed->column_default, "''") << "MariaDB lists a default as its expression";
    auto nothing = fetch_column_details(connection, database_, "t", "nothing");
    ASSERT_TRUE(nothing);
    // A nullable column without a default is listed with the text `NULL`, not as a missing value.
    EXPECT_EQ(nothing->column_default, "NULL");
    EXPECT_EQ(nothing->character_set_name, std::nullopt);

    // Names every column of the table, so one added to the `CREATE TABLE` needs adding here too,
    // or it is never restated.
    for (const char *name :
         {"id", "name", "empty", "nothing", "qty", "colour", "kind", "at", "twice", "label", "hidden", "flags"}) {
        SCOPED_TRACE(name);
        auto details = fetch_column_details(connection, database_, "t", name);
        ASSERT_TRUE(details) << details.error().message;
        // `MODIFY COLUMN` replaces the entire definition, so an attribute the rebuild leaves out
        // is lost: without its `COMMENT` clause, `id` would lose `row id`. The rebuilt text begins
        // at the type, so the quoted name is put in front here.
        const std::string statement = "ALTER TABLE t MODIFY COLUMN " + quote_mysql_ident(name) + " " +
                                      mysql_column_definition(*details, true, Backslashes::escape);
        auto modified = connection.execute(statement);
        ASSERT_TRUE(modified) << statement << ": " << modified.error().message;
    }
    // Catches an `ALTER TABLE` that succeeds but drops or changes an attribute, which the check
    // inside the loop cannot see.
    EXPECT_EQ(value(columns_query), before);

    // An unknown column must give an error naming column and table, not empty details that could
    // be written back.
    auto missing = fetch_column_details(connection, database_, "t", "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Column nope not found in table t");
}

}  // namespace
}  // namespace morvex::db::mysql_common
