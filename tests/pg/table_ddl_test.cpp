// Creating and altering tables on the real test server: the statements exactly as sent (one per
// table, one per operation, in list order), what the server then holds, the checks that send
// nothing when they refuse, a server refusal that undoes the whole list (on CockroachDB: that stops
// it where it is and names what ran), and CockroachDB sending the same statements byte for byte.
#include <optional>
#include <string>
#include <vector>

#include "db/pg_common/driver.hpp"
#include "db/pg_common/table_ddl.hpp"
#include "pg/ddl_fixture.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::pg_common {
namespace {

using records::AlterTableOperation;
using records::ColumnDefinition;
using testing::DdlTest;

// Both names hold what would end a quoted identifier or a statement if they went in unquoted: a
// double quote, a semicolon and a comment start. They are passed to the driver in this bare form.
const std::string odd_table = "Tä \"b\"; DROP TABLE x --";
const std::string odd_column = "ö \"1\";--";
// How the two read in statements and in the server's quote_ident.
const std::string quoted_schema = "\"Sch ö\"\"q;--\"";
// The quoting rule applied by hand: wrapped in double quotes, with each one inside doubled, so
// that "b" within the name turns into ""b"".
const std::string quoted_table = "\"Tä \"\"b\"\"; DROP TABLE x --\"";
const std::string quoted_column = "\"ö \"\"1\"\";--\"";

const std::string nul_tail = " contains a NUL character (U+0000), which PostgreSQL does not accept in text; remove it "
                             "and try again.";

// Joins the two halves around a U+0000. A single literal turned into a string would stop at it,
// and the case would then test a shortened text.
std::string with_nul(const char *before, const char *after) { return std::string(before) + '\0' + after; }

// Carries the calls below to the test's own database, through whichever driver is passed, so a
// test can put the same list to both. database_ and the drivers come from the base fixture.
class TableDdlTest : public DdlTest {
protected:
    Result<void> create(DatabaseDriver &driver, const std::string &schema, const std::string &table,
                        const std::vector<ColumnDefinition> &columns) {
        return run(driver.create_table(database_, schema, table, columns));
    }
    Result<void> alter(DatabaseDriver &driver, const std::string &schema, const std::string &table,
                       const std::vector<AlterTableOperation> &operations) {
        return run(driver.alter_table(database_, schema, table, operations));
    }
};

TEST_F(TableDdlTest, CreateSendsOneStatementWithALinePerColumnAndTheKeyLast) {
    // statement is what must be sent, shape what the server then has; the two differ because the
    // server rewrites types and defaults, such as int to integer and 'x' to 'x'::text.
    struct Case {
        const char *label;
        std::string schema;
        std::string table;
        std::vector<ColumnDefinition> columns;
        std::string statement;
        std::string shape;
    };
    // A column reads name, type, nullable, part of the key, default. The second case shows that an
    // empty default counts as none, for v gets no DEFAULT, and that key order follows the list: b
    // before a. Though b is sent without NOT NULL, the server adds it for a key column.
    const Case cases[] = {
        {"key column and a text default",
         "public",
         "people",
         {{"id", "integer", false, true, std::nullopt}, {"name", "text", true, false, "'x'"}},
         "CREATE TABLE \"public\".\"people\" (\n    \"id\" integer NOT NULL,\n    \"name\" text DEFAULT 'x',\n"
         "    PRIMARY KEY (\"id\")\n)",
         "id integer NOT NULL, name text DEFAULT 'x'::text; PRIMARY KEY (id)"},
        {"two key columns in list order; a nullable key column gets no NOT NULL of its own",
         "public",
         "pairs",
         {{"b", "int", true, true, std::nullopt}, {"v", "text", true, false, ""}, {"a", "int", false, true, "0"}},
         "CREATE TABLE \"public\".\"pairs\" (\n    \"b\" int,\n    \"v\" text,\n    \"a\" int NOT NULL DEFAULT 0,\n"
         "    PRIMARY KEY (\"b\", \"a\")\n)",
         "b integer NOT NULL, v text, a integer NOT NULL DEFAULT 0; PRIMARY KEY (b, a)"},
        {"names holding quotes, ';' and '--' are quoted, never refused; a default may quote",
         odd_schema,
         odd_table,
         {{odd_column, "numeric(10,2)", true, false, "'1.5'"},
          {"plain", "character varying(20)", false, false, "'it''s'"}},
         "CREATE TABLE " + quoted_schema + "." + quoted_table + " (\n    " + quoted_column +
             " numeric(10,2) DEFAULT '1.5',\n    \"plain\" character varying(20) NOT NULL DEFAULT 'it''s'\n)",
         quoted_column + " numeric(10,2) DEFAULT 1.5, plain character varying(20) NOT NULL DEFAULT "
                         "'it''s'::character varying"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto statements = sent([&] {
            const auto created = create(*driver_, c.schema, c.table, c.columns);
            EXPECT_TRUE(created.ok()) << created.message();
        });
        // One element also means that no BEGIN goes with a creation.
        EXPECT_EQ(statements, std::vector<std::string>{c.statement});
        EXPECT_EQ(shape(c.schema, c.table), c.shape);
    }
}

TEST_F(TableDdlTest, CreateRefusalsSendNothing) {
    // schema and table stand last with defaults, so only the cases about names have to give them.
    struct Case {
        const char *label;
        std::vector<ColumnDefinition> columns;
        std::string message;
        std::string schema = odd_schema;
        std::string table = "never";
    };
    const ColumnDefinition fine{"fine", "int", true, false, "1"};
    // Several rules of order are fixed here. Within a column the type is checked before the
    // default, so int; with 1; complains of the type. Among columns the first bad one decides, so
    // second wins over third. For a type holding both a semicolon and a NUL, the semicolon is
    // reported, not the NUL.
    const std::vector<Case> cases = {
        {"no columns", {}, "At least one column is required"},
        {"a type that would end the statement",
         {{"c", "int); DROP TABLE x", true, false, std::nullopt}},
         "Invalid character in data type for column c"},
        {"a quote in a type",
         {{"c", "text'", true, false, std::nullopt}},
         "Invalid character in data type for column c"},
        {"a line comment in a type",
         {{"c", "int --", true, false, std::nullopt}},
         "Invalid character in data type for column c"},
        {"a block comment in a type",
         {{"c", "int /* x */", true, false, std::nullopt}},
         "Invalid character in data type for column c"},
        {"a bad default in the third column",
         {fine, fine, {"third", "text", true, false, "'a'; DROP TABLE x"}},
         "Invalid character in default value for column third"},
        {"a comment in a default",
         {{"d", "text", true, false, "'x' -- y"}},
         "Invalid character in default value for column d"},
        {"one column's type before its default",
         {{"c", "int;", true, false, "1;"}},
         "Invalid character in data type for column c"},
        {"the first offending column decides",
         {fine, {"second", "int", true, false, "1 */"}, {"third", "int;", true, false, std::nullopt}},
         "Invalid character in default value for column second"},
        {"the column checks before U+0000",
         {{"c", with_nul("in", "t;"), true, false, std::nullopt}},
         "Invalid character in data type for column c"},
        {"U+0000 in the schema", {fine}, "The schema name" + nul_tail, with_nul("s", "")},
        {"U+0000 in the table name", {fine}, "The table name" + nul_tail, odd_schema, with_nul("nev", "er")},
        {"U+0000 in a column name",
         {fine, {with_nul("c", ""), "int", true, false, std::nullopt}},
         "The column name" + nul_tail},
        {"U+0000 in a type",
         {{"c", with_nul("int", ""), true, false, std::nullopt}},
         "The data type of column c" + nul_tail},
        {"U+0000 in a default",
         {{"c", "text", true, false, with_nul("'a", "'")}},
         "The default value of column c" + nul_tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto &driver : {driver_, cockroach_}) {
            const auto statements = sent(
                [&] { EXPECT_EQ(create(*driver, c.schema, c.table, c.columns).message(), c.message); });
            // The message alone would not tell a refusal before sending from one by the server;
            // the empty trace does.
            EXPECT_EQ(statements, std::vector<std::string>{});
        }
    }
    EXPECT_EQ(shape(odd_schema, "never"), "missing");
}

TEST_F(TableDdlTest, AlterRunsEveryKindInListOrderUnderTheCurrentName) {
    // Each column serves a later operation: a is renamed, b loses its default, c changes type, d
    // loses NOT NULL and gone is dropped.
    prepare("CREATE TABLE " + quoted_schema + "." + quoted_table +
            " (a int, b text DEFAULT 'x', c int, d int NOT NULL, gone int)");
    const std::string renamed = "Neu \"t\";--";
    // The driver must follow the rename itself: only the RENAME TO names the old table, and a
    // later statement doing so would ask for a table that no longer exists.
    const std::string before = "ALTER TABLE " + quoted_schema + "." + quoted_table;
    const std::string after = "ALTER TABLE " + quoted_schema + ".\"Neu \"\"t\"\";--\"";
    // Renames first, as the interface orders them; every later operation names the new table.
    const std::vector<AlterTableOperation> operations = {
        records::RenameTable{renamed},
        records::RenameColumn{"a", odd_column},
        records::AddColumn{{"n\"ew", "varchar(10)", false, true, "'it''s'"}},
        records::AddColumn{{"plain", "int", true, false, ""}},
        records::DropColumn{"gone"},
        records::ChangeColumnType{"c", "bigint"},
        records::SetNullable{"c", false},
        records::SetNullable{"d", true},
        records::SetDefault{"c", "42"},
        records::SetDefault{"b", ""},
        records::SetDefault{"plain", std::nullopt},
    };
    const auto statements = sent([&] {
        const auto altered = alter(*driver_, odd_schema, odd_table, operations);
        EXPECT_TRUE(altered.ok()) << altered.message();
    });
    // Eleven operations give eleven statements between BEGIN and COMMIT. The key flag of the
    // column n"ew leaves no trace in its ADD COLUMN. For SetDefault an empty text and no value
    // both mean DROP DEFAULT, and dropping one that isn't there, as on plain, is no error.
    EXPECT_EQ(statements, (std::vector<std::string>{
                              "BEGIN",
                              before + " RENAME TO \"Neu \"\"t\"\";--\"",
                              after + " RENAME COLUMN \"a\" TO " + quoted_column,
                              after + " ADD COLUMN \"n\"\"ew\" varchar(10) NOT NULL DEFAULT 'it''s'",
                              after + " ADD COLUMN \"plain\" int",
                              after + " DROP COLUMN \"gone\"",
                              after + " ALTER COLUMN \"c\" TYPE bigint",
                              after + " ALTER COLUMN \"c\" SET NOT NULL",
                              after + " ALTER COLUMN \"d\" DROP NOT NULL",
                              after + " ALTER COLUMN \"c\" SET DEFAULT 42",
                              after + " ALTER COLUMN \"b\" DROP DEFAULT",
                              after + " ALTER COLUMN \"plain\" DROP DEFAULT",
                              "COMMIT",
                          }));
    EXPECT_EQ(shape(odd_schema, odd_table), "missing");
    // Renamed and retyped columns keep their places, and added ones come after them. c carries all
    // three of its changes: bigint, NOT NULL and the default 42.
    EXPECT_EQ(shape(odd_schema, renamed),
              quoted_column + " integer, b text, c bigint NOT NULL DEFAULT 42, d integer, "
                              "\"n\"\"ew\" character varying(10) NOT NULL DEFAULT 'it''s'::character varying, "
                              "plain integer");
}

TEST_F(TableDdlTest, AlterRefusalsSendNothing) {
    // The table exists, so a statement that slipped through would be able to change it and show up
    // in the last check.
    prepare("CREATE TABLE " + quoted_schema + ".t (c int)");
    struct Case {
        const char *label;
        std::vector<AlterTableOperation> operations;
        std::string message;
    };
    // The whole list is checked before anything is sent: in the first case two valid operations
    // stand before the bad one, and neither runs. List order decides which message comes, so the
    // bad default wins over the bad type behind it. Messages about an added column name it, while
    // those for a forbidden character in a new type or default do not.
    const std::vector<Case> cases = {
        {"a bad type in the last operation",
         {records::RenameTable{"never"}, records::SetNullable{"c", false},
          records::ChangeColumnType{"c", "int; DROP TABLE x"}},
         "Invalid character in column type"},
        {"a quote in a new type", {records::ChangeColumnType{"c", "text'"}}, "Invalid character in column type"},
        {"a comment in an added column's type",
         {records::AddColumn{{"x", "int --", true, false, std::nullopt}}},
         "Invalid character in data type for column x"},
        {"a terminator in an added column's default",
         {records::AddColumn{{"x", "int", true, false, "1; DROP TABLE y"}}},
         "Invalid character in default value for column x"},
        {"a comment in a new default", {records::SetDefault{"c", "0 /* x */"}}, "Invalid character in default value"},
        {"the first failing check decides",
         {records::SetNullable{"c", false}, records::SetDefault{"c", "1;"}, records::ChangeColumnType{"c", "x;"}},
         "Invalid character in default value"},
        {"U+0000 in a new table name",
         {records::SetNullable{"c", false}, records::RenameTable{with_nul("ne", "w")}},
         "The new table name" + nul_tail},
        {"U+0000 in a new column name",
         {records::RenameColumn{"c", with_nul("x", "")}},
         "The new column name" + nul_tail},
        {"U+0000 in a new type",
         {records::ChangeColumnType{"c", with_nul("big", "int")}},
         "The new type of column c" + nul_tail},
        {"U+0000 in a new default",
         {records::SetDefault{"c", with_nul("1", "")}},
         "The default value of column c" + nul_tail},
        {"U+0000 in a column to drop", {records::DropColumn{with_nul("c", "")}}, "The column name" + nul_tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case runs through both drivers, for the CockroachDB one has no transaction to take
        // back a half-done list; there the check ahead of sending is what keeps the table whole.
        for (const auto &driver : {driver_, cockroach_}) {
            const auto statements = sent(
                [&] { EXPECT_EQ(alter(*driver, odd_schema, "t", c.operations).message(), c.message); });
            EXPECT_EQ(statements, std::vector<std::string>{});
        }
    }
    EXPECT_EQ(shape(odd_schema, "t"), "c integer");
}

// PostgreSQL runs the list in one transaction: a refused statement leaves the table exactly as it was
// (as psql reads it) and the connection fit for the next call. CockroachDB runs each statement on its
// own, and its error names the changes that stayed applied.
TEST_F(TableDdlTest, AServerRefusalUndoesTheListOnPostgresAndNamesWhatStayedOnCockroach) {
    const std::string schema_literal = "'" + odd_schema + "'";
    // Reads the table through a separate program, apart from the driver. -X keeps a personal
    // psqlrc out, -At gives bare rows with | between values, and a failed run is marked with
    // "failed: " so that it can't match an expected state.
    const auto psql = [&](const std::string &sql) {
        const auto ran = morvex::testing::run_program({"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h",
                                                       server_.host, "-p", std::to_string(server_.port), "-U",
                                                       server_.user, "-d", database_, "-c", sql},
                                                      {{"PGPASSWORD", server_.password}, {"PGSSLMODE", "disable"}});
        return ran.exit_status == 0 ? ran.output : "failed: " + ran.output;
    };
    // A first line with the columns and their types, then the rows. Dropped columns stay in
    // pg_attribute, so they have to be filtered out. Because the second query asks for t, a rename
    // that survived would show as a failure.
    const auto table_state = [&] {
        return psql("SELECT string_agg(c.relname || '.' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || "
                    "CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' END, ', ' ORDER BY c.relname, a.attnum) FROM "
                    "pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = "
                    "c.relnamespace WHERE n.nspname = " +
                    schema_literal + " AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped") +
               psql("SELECT a, b, gone FROM " + quoted_schema + ".t ORDER BY a");
    };
    // Three changes work, the fourth fails since b holds a NULL, and the fifth must never be sent.
    // The rename in second place makes the later ones depend on it.
    const std::vector<AlterTableOperation> operations = {
        records::DropColumn{"gone"},      records::RenameTable{"t2"}, records::RenameColumn{"a", "a2"},
        records::SetNullable{"b", false}, records::DropColumn{"a2"},
    };
    // The message says t2, not t: the rename had already taken effect inside the transaction when
    // the server refused.
    const std::string refusal = "error returned from database: column \"b\" of relation \"t2\" contains null values";
    const auto create_t = [&] {
        prepare("CREATE TABLE " + quoted_schema + ".t (a int, b int, gone int)");
        prepare("INSERT INTO " + quoted_schema + ".t VALUES (1, NULL, 7), (2, 3, NULL)");
    };
    create_t();
    const std::string before = table_state();
    ASSERT_EQ(before, "t.a integer, t.b integer, t.gone integer\n1||7\n2|3|\n");

    const auto statements = sent([&] { EXPECT_EQ(alter(*driver_, odd_schema, "t", operations).message(), refusal); });
    const std::string first = "ALTER TABLE " + quoted_schema + ".\"t\"";
    const std::string renamed = "ALTER TABLE " + quoted_schema + ".\"t2\"";
    // DROP COLUMN "a2" is absent, as sending ends at the refusal, and ROLLBACK stands in the place
    // of COMMIT.
    EXPECT_EQ(statements,
              (std::vector<std::string>{"BEGIN", first + " DROP COLUMN \"gone\"", first + " RENAME TO \"t2\"",
                                        renamed + " RENAME COLUMN \"a\" TO \"a2\"",
                                        renamed + " ALTER COLUMN \"b\" SET NOT NULL", "ROLLBACK"}));
    EXPECT_EQ(table_state(), before);
    // gone is back after the rollback, so it can be dropped again, and a connection left in a
    // failed transaction would refuse this.
    const auto again = alter(*driver_, odd_schema, "t", {records::DropColumn{"gone"}});
    EXPECT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(shape(odd_schema, "t"), "a integer, b integer");

    // The call just above really dropped gone, so the CockroachDB half needs the table built anew.
    prepare("DROP TABLE " + quoted_schema + ".t");
    create_t();
    // applied counts the changes that stayed, here 3 of 5: without a transaction each statement is
    // final once it ran. The first line carries the count as JSON, then come the server's message
    // and the changes in words.
    EXPECT_EQ(alter(*cockroach_, odd_schema, "t", operations).message(),
              "alter_partially_applied:{\"applied\":3}\n" + refusal +
                  ". The changes before the failing one were applied: drop column `gone`, rename the table to `t2`, "
                  "rename column `a` to `a2`; the failing one and the later ones were not.");
    EXPECT_EQ(shape(odd_schema, "t2"), "a2 integer, b integer");
    // A first statement that fails has nothing applied to name.
    EXPECT_EQ(alter(*cockroach_, odd_schema, "t2", {records::ChangeColumnType{"b", "no_such_type"}}).message(),
              "error returned from database: type \"no_such_type\" does not exist");
}

TEST_F(TableDdlTest, ThePoolComesFirstAndAnEmptyListSendsNothing) {
    const std::string missing = database_ + "_missing";
    const std::string no_database = "error returned from database: database \"" + missing + "\" does not exist";
    for (const auto &driver : {driver_, cockroach_}) {
        // Both calls also carry input that the checks would refuse, no columns and a semicolon as
        // type. Getting the database error instead shows that the pool is asked for first.
        EXPECT_EQ(run(driver->create_table(missing, odd_schema, "t", {})).message(), no_database);
        EXPECT_EQ(run(driver->alter_table(missing, odd_schema, "t", {records::ChangeColumnType{"c", ";"}})).message(),
                  no_database);
        // No table nowhere was ever created, yet the call succeeds: with no operations there isn't
        // even a BEGIN.
        const auto statements = sent([&] { EXPECT_TRUE(alter(*driver, odd_schema, "nowhere", {}).ok()); });
        EXPECT_EQ(statements, std::vector<std::string>{});
    }
}

// The second line of defence behind the checks: a DDL text goes over the extended protocol, where
// the server refuses a text of two statements and runs neither.
TEST_F(TableDdlTest, AStatementTextHoldingTwoStatementsRunsNeither) {
    // The cast to PgDriver gives access to the pool, so that the text goes straight to
    // run_ddl_statement and past the checks for a semicolon.
    auto pool = run(std::dynamic_pointer_cast<PgDriver>(driver_)->pool_for_database(database_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    EXPECT_EQ(
        run(run_ddl_statement(*pool, "CREATE TABLE public.one (x int); CREATE TABLE public.two (x int)")).message(),
        "error returned from database: cannot insert multiple commands into a prepared statement");
    // The first statement alone was valid, so a table one here would mean that the text had been
    // split and run in part.
    EXPECT_EQ(shape("public", "one") + " " + shape("public", "two"), "missing missing");
}

TEST_F(TableDdlTest, CockroachSendsTheSameStatementsByteForByte) {
    const auto scenario = [&](DatabaseDriver &driver) {
        return sent([&] {
            const auto created = create(driver, odd_schema, odd_table,
                                        {{odd_column, "integer", false, true, std::nullopt},
                                         {"b", "text", true, false, "'a''b'"},
                                         {"c", "int", true, true, ""}});
            EXPECT_TRUE(created.ok()) << created.message();
            const auto altered = alter(driver, odd_schema, odd_table,
                                       {records::RenameTable{"u\"2"}, records::RenameColumn{"b", "b2"},
                                        records::AddColumn{{"n", "int", false, false, "7"}},
                                        records::ChangeColumnType{"n", "bigint"}, records::SetNullable{"b2", false},
                                        records::SetDefault{"b2", std::nullopt}, records::DropColumn{"n"}});
            EXPECT_TRUE(altered.ok()) << altered.message();
        });
    };
    const auto from_postgres = scenario(*driver_);
    const std::string after_postgres = shape(odd_schema, "u\"2");
    // The second run needs the same starting point; with the table still there, its rename to u"2
    // would fail.
    prepare("DROP TABLE " + quoted_schema + ".\"u\"\"2\"");
    const auto from_cockroach = scenario(*cockroach_);
    // PostgreSQL wraps the alter statements in one transaction; CockroachDB runs them on their own.
    std::vector<std::string> wrapped = from_cockroach;
    // One creation and seven changes make 8. Checked before the insert below, which needs at least
    // one element.
    ASSERT_EQ(wrapped.size(), 8U);
    // Position 1 is right behind CREATE TABLE, which goes out without a transaction on either
    // driver.
    wrapped.insert(wrapped.begin() + 1, "BEGIN");
    wrapped.emplace_back("COMMIT");
    EXPECT_EQ(from_postgres, wrapped);
    EXPECT_EQ(shape(odd_schema, "u\"2"), after_postgres);
}

}  // namespace
}  // namespace morvex::db::pg_common
