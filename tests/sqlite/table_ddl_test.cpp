// Schema changes on real database files: the exact CREATE TABLE text, the checks on typed types and
// defaults (nothing runs when one fails), the ALTER list run in order and as one, DROP and truncate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/table_ddl.hpp"
#include "platform/program_run.hpp"
#include "sqlite/test_database.hpp"

namespace morvex::db::sqlite {
namespace {

using records::ColumnDefinition;
using testing::create_sample_schema;
using testing::Json;
using testing::odd_column;
using testing::odd_table;
using testing::TestDatabase;

// Runs schema changes through create_table, alter_table, drop_object and truncate_table against a
// real database file and checks what the engine holds afterwards. GoogleTest builds a new fixture
// for each test, so each one starts from the sample schema in its own file and nothing carries
// over. The tests pass the raw handle to the function under test, then look at the result on the
// same handle through stored_sql and column_names. The test of failing ALTER lists also reads the
// file with a second program, which sees committed state.
class SqliteTableDdl : public ::testing::Test {
protected:
    void SetUp() override { create_sample_schema(db_); }

    // The engine keeps the text of the CREATE statement, so comparing it covers spacing and line
    // breaks too. When no row matches, the result is JSON null, which the tests take as the sign
    // that no such object exists.
    Json stored_sql(const std::string &name) const {
        return db_.value("SELECT sql FROM sqlite_master WHERE name = " + sqlite_text_literal(name));
    }
    std::vector<std::string> column_names(const std::string &table) const {
        std::vector<std::string> names;
        for (const auto &row : db_.rows("SELECT name FROM pragma_table_info(" + sqlite_text_literal(table) + ")")) {
            names.push_back(row.at(0).get<std::string>());
        }
        return names;
    }

    // Opens its file before SetUp runs and closes it with the fixture, also after a failed ASSERT.
    TestDatabase db_;
};

TEST_F(SqliteTableDdl, CreateWritesOneItemPerLineAndTheKeyAsAConstraint) {
    struct Case {
        const char *label;
        std::vector<ColumnDefinition> columns;
        // The text between the parentheses, without the line breaks next to them; the loop adds
        // the rest of the statement.
        std::string body;
    };
    // A column is given as name, type, nullable, key and default: id has false and true, so it
    // gets NOT NULL and a place in PRIMARY KEY. The key follows column order, not name order, so b
    // before a gives ("b", "a"). A nullable key column gets no NOT NULL.
    const Case cases[] = {
        {"key and text default",
         {{"id", "INTEGER", false, true, std::nullopt}, {"name", "TEXT", true, false, "'x'"}},
         "    \"id\" INTEGER NOT NULL,\n    \"name\" TEXT DEFAULT 'x',\n    PRIMARY KEY (\"id\")"},
        {"two key columns in column order",
         {{"b", "INT", false, true, std::nullopt}, {"v", "", true, false, ""}, {"a", "INT", false, true, "0"}},
         "    \"b\" INT NOT NULL,\n    \"v\" ,\n    \"a\" INT NOT NULL DEFAULT 0,\n    PRIMARY KEY (\"b\", \"a\")"},
        {"no key", {{"only", "BLOB", true, false, std::nullopt}}, "    \"only\" BLOB"},
        {"odd names",
         {{odd_column, "TEXT", true, true, std::nullopt}},
         "    " + quote_sqlite_ident(odd_column) + " TEXT,\n    PRIMARY KEY (" + quote_sqlite_ident(odd_column) + ")"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The sample schema already holds odd_table, so that case needs a suffix to avoid a clash.
        // The others become made1, made2 and made3, since n grows just for them.
        const std::string table = std::string(c.label) == "odd names" ? odd_table + " 2" : "made" + std::to_string(++n);
        const auto created = create_table(db_.get(), table, c.columns);
        ASSERT_TRUE(created.ok()) << c.label << ": " << created.message();
        EXPECT_EQ(stored_sql(table), "CREATE TABLE " + quote_sqlite_ident(table) + " (\n" + c.body + "\n)") << c.label;
    }
}

TEST_F(SqliteTableDdl, TypedTextThatCouldEndTheStatementIsRefusedBeforeAnythingRuns) {
    struct Case {
        const char *label;
        ColumnDefinition bad;
        const char *message;
    };
    // A quote is refused in a type but allowed in a default. The first default case therefore
    // closes its literal and puts the semicolon after it, where it would end the statement.
    const Case cases[] = {
        {"quote in type", {"c", "TEXT'", true, false, std::nullopt}, "Invalid character in data type for column c"},
        {"semicolon in type",
         {"c", "TEXT; DROP TABLE items", true, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"line comment in type",
         {"c", "TEXT --", true, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"block comment in type",
         {"c", "TEXT /*", true, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"comment end in type",
         {"c", "TEXT */", true, false, std::nullopt},
         "Invalid character in data type for column c"},
        {"semicolon in default",
         {"c", "TEXT", true, false, "'a'; DROP TABLE items"},
         "Invalid character in default value for column c"},
        {"comment in default", {"c", "TEXT", true, false, "1 -- x"}, "Invalid character in default value for column c"},
    };
    const ColumnDefinition good{"ok", "TEXT", true, false, "'it''s'"};
    for (const auto &c : cases) {
        // The good column goes first, so the refusal has to come from looking at the whole list
        // and not just at its start.
        const auto created = create_table(db_.get(), "never", {good, c.bad});
        ASSERT_FALSE(created.ok()) << c.label;
        EXPECT_EQ(created.message(), c.message) << c.label;
        EXPECT_TRUE(stored_sql("never").is_null()) << c.label;

        const records::AlterTableOperation add_good = records::AddColumn{good};
        const records::AlterTableOperation add_bad = records::AddColumn{c.bad};
        // add_good would succeed alone. Finding just body and weight afterwards shows that it left
        // no trace when its neighbour was refused.
        const auto altered = alter_table(db_.get(), "notes", {add_good, add_bad});
        ASSERT_FALSE(altered.ok()) << c.label;
        EXPECT_EQ(altered.message(), c.message) << c.label;
        EXPECT_EQ(column_names("notes"), (std::vector<std::string>{"body", "weight"})) << c.label;
    }
    const auto empty = create_table(db_.get(), "never", {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "At least one column is required");
    // A quote in a default is a text literal, not a threat.
    ASSERT_TRUE(create_table(db_.get(), "quoted_default", {good}).ok());
    // DEFAULT VALUES makes the engine evaluate the stored default, so the doubled quote in 'it''s'
    // must come back as a single one.
    db_.exec("INSERT INTO quoted_default DEFAULT VALUES");
    EXPECT_EQ(db_.value("SELECT ok FROM quoted_default"), "it's");
}

TEST_F(SqliteTableDdl, AlterRunsEachChangeInOrderUnderTheCurrentName) {
    // The last change must reach the table by its new name, as notes is gone by then. The NOT NULL
    // column carries the default 7 because the table has rows, which need a value. SQLite cannot
    // add a PRIMARY KEY column to an existing table, so success with the key flag set shows that
    // the flag is not passed on.
    const std::vector<records::AlterTableOperation> operations{
        records::RenameColumn{"body", "text"},
        records::AddColumn{{"added", "INTEGER", false, false, "7"}},
        records::DropColumn{"weight"},
        records::RenameTable{odd_table + " renamed"},
        records::AddColumn{{odd_column, "TEXT", true, true, std::nullopt}},
    };
    const auto altered = alter_table(db_.get(), "notes", operations);
    ASSERT_TRUE(altered.ok()) << altered.message();
    EXPECT_TRUE(stored_sql("notes").is_null());
    EXPECT_EQ(column_names(odd_table + " renamed"), (std::vector<std::string>{"text", "added", odd_column}));
    // Sorted as text, three comes before two. Existing rows take 7 from the default of added, and
    // NULL in the last column, which has none.
    EXPECT_EQ(db_.rows("SELECT * FROM " + quote_sqlite_ident(odd_table + " renamed") + " ORDER BY text"),
              (std::vector<std::vector<Json>>{{"one", 7, nullptr}, {"three", 7, nullptr}, {"two", 7, nullptr}}));
    // An empty list of changes is a success, unlike an empty column list for create_table.
    EXPECT_TRUE(alter_table(db_.get(), "items", {}).ok());
}

// Every change is checked before anything runs, and the statements run as one: a refused or failing
// change leaves the file as it was, whatever came before it in the list (read by the sqlite3 client).
TEST_F(SqliteTableDdl, AFailingAlterLeavesTheTableAsItWas) {
    const char *unsupported = "SQLite does not support this ALTER TABLE operation";
    struct Case {
        const char *label;
        records::AlterTableOperation refused;
        const char *message;
    };
    // The changes ahead of the refused one rename body to text, so these cases use the new name.
    // The first three share one fixed refusal text; the last two return the engine's own message.
    const Case cases[] = {
        {"change type", records::ChangeColumnType{"text", "INTEGER"}, unsupported},
        {"set nullable", records::SetNullable{"text", false}, unsupported},
        {"set default", records::SetDefault{"text", "1"}, unsupported},
        {"engine refusal", records::AddColumn{{"strict", "TEXT", false, false, std::nullopt}},
         "Cannot add a NOT NULL column with default value NULL"},
        // The engine names the column as the statement wrote it, quotes and all.
        {"missing column", records::DropColumn{"nope"}, "no such column: \"\"nope\"\""},
    };
    // The ORDER BY clauses keep the output stable between readings. If notes stayed renamed, the
    // second query would fail and the client's answer would differ from the first one.
    const std::string file_state = "SELECT name, sql FROM sqlite_master ORDER BY name; SELECT * FROM notes ORDER BY 1";
    // A separate process opens the file by its path, so it sees what was committed and not what
    // db_ alone can see. A non-zero exit becomes part of the text and so shows up in the
    // comparison.
    const auto client = [&] {
        const auto run = morvex::testing::run_program({"sqlite3", db_.path(), file_state});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    };
    const std::string before = client();
    // Makes sure the first reading worked: if the client failed every time, the same failure text
    // would equal itself in the loop and prove nothing.
    ASSERT_NE(before.find("CREATE TABLE notes (body TEXT, weight)"), std::string::npos) << before;
    for (const auto &c : cases) {
        // Three valid changes precede the refused one and one follows it. A partial run would show
        // as a missing weight, a renamed body or a renamed table.
        const std::vector<records::AlterTableOperation> operations{
            records::DropColumn{"weight"}, records::RenameColumn{"body", "text"}, records::RenameTable{"renamed"},
            c.refused, records::AddColumn{{"never", "TEXT", true, false, std::nullopt}}};
        const auto altered = alter_table(db_.get(), "notes", operations);
        ASSERT_FALSE(altered.ok()) << c.label;
        EXPECT_EQ(altered.message(), c.message) << c.label;
        // The client cannot see uncommitted changes, so an open transaction has to be ruled out
        // separately. It would also carry over into the next case, which uses the same handle.
        EXPECT_FALSE(db_.in_transaction()) << c.label;
        EXPECT_EQ(client(), before) << c.label;
    }
}

// Inside a transaction a script left open, the changes nest: a failure undoes only them.
TEST_F(SqliteTableDdl, AFailingAlterInsideAnOpenTransactionUndoesOnlyItself) {
    // Leaves the transaction open with one uncommitted row. SQLite refuses a BEGIN inside a
    // transaction, so the changes cannot be grouped by one of their own here.
    db_.exec("BEGIN; INSERT INTO notes VALUES ('four', 4)");
    // The first drop is valid and the second is not, so there is a change to undo.
    const auto altered = alter_table(db_.get(), "notes", {records::DropColumn{"weight"}, records::DropColumn{"nope"}});
    ASSERT_FALSE(altered.ok());
    ASSERT_TRUE(db_.in_transaction());
    EXPECT_EQ(column_names("notes"), (std::vector<std::string>{"body", "weight"}));
    // The three sample rows plus the uncommitted one; rolling back the whole transaction would
    // leave 3.
    EXPECT_EQ(db_.count("notes"), 4);
    db_.exec("ROLLBACK");
}

TEST_F(SqliteTableDdl, ALegacyViewWithDoubleQuotedStringsDoesNotStopAnAlter) {
    // A rename re-checks every view; older files spell strings in double quotes there.
    db_.exec("CREATE VIEW greeted AS SELECT id, \"hello\" AS greeting FROM items");
    // items has no column called hello, which is why the engine reads that word in the view as a
    // string. The view does not use category either, so the rename itself gives it nothing to
    // rewrite.
    const auto altered = alter_table(db_.get(), "items", {records::RenameColumn{"category", "kind"}});
    ASSERT_TRUE(altered.ok()) << altered.message();
    EXPECT_EQ(db_.value("SELECT greeting FROM greeted WHERE id = 1"), "hello");
}

TEST_F(SqliteTableDdl, DropTakesViewsByTypeAndTablesOtherwise) {
    struct Case {
        const char *label;
        std::string name;
        const char *type;
        // Whether stored_sql finds nothing after the call. This is true for the missing object
        // too, which was not there to begin with.
        bool gone;
    };
    const Case cases[] = {
        {"view in lower case", "cheap_items", "view", true},
        {"index is dropped as a table, which it is not", "items_category", "INDEX", false},
        {"trigger likewise", "items_touch", "TRIGGER", false},
        {"table", "notes", "table", true},
        {"odd name", odd_table, "BASE TABLE", true},
        {"missing object", "nope", "TABLE", true},
    };
    for (const auto &c : cases) {
        const auto dropped = drop_object(db_.get(), c.name, c.type);
        // Success does not mean that something was removed: the index and the trigger are still
        // there after an ok result, and a missing name is ok as well.
        ASSERT_TRUE(dropped.ok()) << c.label << ": " << dropped.message();
        EXPECT_EQ(stored_sql(c.name).is_null(), c.gone) << c.label;
    }
    // A view named as a table: the engine refuses, and says why.
    db_.exec("CREATE VIEW v AS SELECT 1");
    // A view's name does not pass quietly as an index's name does, and the engine's refusal must
    // reach the caller.
    const auto wrong_kind = drop_object(db_.get(), "v", "TABLE");
    ASSERT_FALSE(wrong_kind.ok());
    EXPECT_EQ(wrong_kind.message(), "use DROP VIEW to delete view v");
}

TEST_F(SqliteTableDdl, TruncateDeletesRowsAndKeepsTheTable) {
    // items starts with 120 rows and odd_table with 3. The second also needs its name quoted and
    // has a trigger that runs before a delete.
    for (const std::string &table : {std::string("items"), odd_table}) {
        ASSERT_TRUE(truncate_table(db_.get(), table).ok()) << table;
        EXPECT_EQ(db_.count(table), 0) << table;
    }
    // Dropping the table and making it again would lose its index and trigger, so their presence
    // shows that the table itself stayed.
    EXPECT_FALSE(stored_sql("items_category").is_null());
    EXPECT_FALSE(stored_sql("items_touch").is_null());
    // Truncating a missing table is an error, while drop_object accepts a missing name.
    const auto missing = truncate_table(db_.get(), "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "no such table: nope");
}

}  // namespace
}  // namespace morvex::db::sqlite
