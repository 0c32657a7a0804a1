// Dropping, truncating and reading DDL on the real test server: the keyword each object type takes,
// CASCADE's reach, the table text built from the catalog (key order, lengths, a missing table), the
// view and routine texts, names that need quoting, and CockroachDB sending the same statements.
#include <string>
#include <vector>

#include "db/pg_common/ddl_text.hpp"
#include "pg/ddl_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::DdlTest;

// The odd schema name as it must appear in SQL: wrapped in double quotes, with the quote inside it
// doubled.
const std::string quoted_schema = "\"Sch ö\"\"q;--\"";

// The statements are compared with what was sent byte for byte, so a change to the driver's SQL,
// even in spacing, has to be repeated here.
const std::string columns_query =
    "SELECT column_name, data_type, is_nullable, column_default, character_maximum_length FROM "
    "information_schema.columns WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";
// The order is the column's place within the key, not within the table: a key declared as (b, a)
// is read as b, a even where the table lists a first.
const std::string key_query =
    "SELECT ku.column_name FROM information_schema.table_constraints tc JOIN information_schema.key_column_usage ku "
    "ON tc.constraint_name = ku.constraint_name AND tc.table_schema = ku.table_schema WHERE tc.constraint_type = "
    "'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2 ORDER BY ku.ordinal_position";
// The names arrive raw and are quoted by the server before the cast to regclass. The cast raises
// an error for an unknown relation, so a missing view fails where a missing table does not.
const std::string view_query =
    "SELECT pg_get_viewdef((quote_ident($1::text) || '.' || quote_ident($2::text))::regclass, true) AS def";

TEST(ObjectKindKeyword, UpperCasesByTheFullUnicodeRuleThenMatchesExactly) {
    // Whatever matches no keyword after upper-casing becomes TABLE, including the empty type;
    // spaces are neither trimmed nor merged. Two of the literals are split in the middle because a
    // \x escape takes in every hex digit that follows: in "\xB1ew" the e would become part of the
    // number.
    const struct {
        const char *type;
        const char *keyword;
    } cases[] = {
        {"view", "VIEW"},
        {"View", "VIEW"},
        {"VIEW", "VIEW"},
        {"v\xC4\xB1"
         "ew",
         "VIEW"},  // dotless ı upper-cases to I
        {"function", "FUNCTION"},
        {"Procedure", "PROCEDURE"},
        {"materialized view", "MATERIALIZED VIEW"},
        {"Materialized View", "MATERIALIZED VIEW"},
        {"table", "TABLE"},
        {"Table", "TABLE"},
        {"", "TABLE"},
        {"index", "TABLE"},
        {" view", "TABLE"},
        {"materialized  view", "TABLE"},
        {"V\xC4\xB0"
         "EW",
         "TABLE"},                      // dotted İ stays itself
        {"vi\xD0\xB5w", "TABLE"},       // Cyrillic е
        {"view\xEF\xAC\x81", "TABLE"},  // ﬁ becomes FI
    };
    for (const auto &c : cases) EXPECT_EQ(object_kind_keyword(c.type), c.keyword) << c.type;
}

class ObjectDdlTest : public DdlTest {
protected:
    // to_regclass gives null for a missing relation instead of an error, so the answer is "true"
    // or "false". The argument is placed between single quotes as it is and must not contain one.
    std::string exists(const std::string &regclass_text) {
        return value("SELECT (to_regclass('" + regclass_text + "') IS NOT NULL)::text");
    }
    // Takes the driver as an argument so that the same request can be put to the PostgreSQL and
    // the CockroachDB driver.
    Result<std::string> ddl(DatabaseDriver &driver, const std::string &schema, const std::string &name,
                            const std::string &type) {
        return run(driver.get_ddl(database_, schema, name, type));
    }
};

TEST_F(ObjectDdlTest, DropTakesTheTypesKeywordAndCascade) {
    struct Case {
        const char *type;
        const char *create;  // in the odd schema, of the object "Ob ä\"j;--"
        const char *keyword;
    };
    // "sequence" and the empty type are paired with a table because they fall back to the keyword
    // TABLE, and DROP TABLE refuses other kinds of object.
    const Case cases[] = {
        {"table", "TABLE %s (a int)", "TABLE"},
        {"Table", "TABLE %s (a int)", "TABLE"},
        {"TABLE", "TABLE %s (a int)", "TABLE"},
        {"", "TABLE %s (a int)", "TABLE"},
        {"sequence", "TABLE %s (a int)", "TABLE"},
        {"view", "VIEW %s AS SELECT 1 AS one", "VIEW"},
        {"View", "VIEW %s AS SELECT 1 AS one", "VIEW"},
        {"materialized view", "MATERIALIZED VIEW %s AS SELECT 1 AS one", "MATERIALIZED VIEW"},
        {"MATERIALIZED VIEW", "MATERIALIZED VIEW %s AS SELECT 1 AS one", "MATERIALIZED VIEW"},
        {"Function", "FUNCTION %s() RETURNS int LANGUAGE sql AS 'SELECT 1'", "FUNCTION"},
        {"procedure", "PROCEDURE %s() LANGUAGE sql AS 'SELECT 1'", "PROCEDURE"},
    };
    // The driver is given this raw name; the quoted form on the next line is what its statement
    // has to contain.
    const std::string name = "Ob ä\"j;--";
    const std::string qualified = quoted_schema + ".\"Ob ä\"\"j;--\"";
    // Relations are listed in pg_class and routines in pg_proc, so the sum covers each kind
    // created below. It relies on the schema holding nothing else between the cases.
    const auto object_count = [&] {
        return value("SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = " +
                     std::string("(SELECT oid FROM pg_namespace WHERE nspname = 'Sch ö\"q;--')) + ") +
                     "(SELECT count(*) FROM pg_proc WHERE pronamespace = "
                     "(SELECT oid FROM pg_namespace WHERE nspname = 'Sch ö\"q;--'))");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::string create = c.create;
        create.replace(create.find("%s"), 2, qualified);
        prepare("CREATE " + create);
        // Shows that the object really landed in the schema being counted; otherwise the 0 after
        // the drop would prove nothing.
        ASSERT_NE(object_count(), "0");
        const auto statements = sent([&] {
            const auto dropped = run(driver_->drop_object(database_, odd_schema, name, c.type));
            EXPECT_TRUE(dropped.ok()) << dropped.message();
        });
        // One statement and no " <- " part: names cannot be bound as parameters in DROP, so they
        // are quoted into the text.
        EXPECT_EQ(statements,
                  std::vector<std::string>{"DROP " + std::string(c.keyword) + " IF EXISTS " + qualified + " CASCADE"});
        EXPECT_EQ(object_count(), "0");
    }
    // Nothing there: IF EXISTS makes it no error.
    EXPECT_TRUE(run(driver_->drop_object(database_, odd_schema, name, "view")).ok());
    // IF EXISTS covers a missing schema as well as a missing object.
    EXPECT_TRUE(run(driver_->drop_object(database_, "no schema", name, "TABLE")).ok());
}

TEST_F(ObjectDdlTest, DropAndTruncateReachWhatDependsOnTheObject) {
    // child is tied to parent by its foreign key and parent_ids by its query, while other has no
    // tie and serves as the control for what CASCADE must leave alone.
    prepare_script(R"sql(
        CREATE TABLE parent (id int PRIMARY KEY);
        CREATE TABLE child (parent_id int REFERENCES parent (id));
        CREATE TABLE grandchild (child_ref int);
        CREATE TABLE other (id int);
        CREATE VIEW parent_ids AS SELECT id FROM parent;
        INSERT INTO parent VALUES (1), (2);
        INSERT INTO child VALUES (1), (2);
        INSERT INTO other VALUES (1);
    )sql");

    const auto truncating = sent([&] {
        const auto truncated = run(driver_->truncate_table(database_, "public", "parent"));
        EXPECT_TRUE(truncated.ok()) << truncated.message();
    });
    EXPECT_EQ(truncating, std::vector<std::string>{"TRUNCATE TABLE \"public\".\"parent\" CASCADE"});
    // TRUNCATE with CASCADE empties the tables that refer to parent too, so both counts fall from
    // 2 to 0 and other keeps its single row.
    EXPECT_EQ(value("SELECT (SELECT count(*) FROM parent) || '/' || (SELECT count(*) FROM child) || '/' || "
                    "(SELECT count(*) FROM other)"),
              "0/0/1");

    ASSERT_TRUE(run(driver_->drop_object(database_, "public", "parent", "TABLE")).ok());
    // Dropping works differently from truncating: the dependent view goes, but the child table
    // stays and loses only its foreign key, as the next check confirms.
    EXPECT_EQ(exists("public.parent") + exists("public.parent_ids") + exists("public.child"), "falsefalsetrue");
    EXPECT_EQ(value("SELECT count(*) FROM pg_constraint WHERE conrelid = 'public.child'::regclass AND contype = 'f'"),
              "0");

    // TRUNCATE has no IF EXISTS here, so a missing table is an error, and the server writes the
    // name in it without quotes.
    EXPECT_EQ(run(driver_->truncate_table(database_, odd_schema, "missing")).message(),
              "error returned from database: relation \"Sch ö\"q;--.missing\" does not exist");
}

TEST_F(ObjectDdlTest, TruncateQuotesItsNames) {
    // The name contains a quote, a semicolon and a comment mark. If its quotes were not doubled,
    // the identifier would end early and the rest would be read as SQL.
    prepare("CREATE TABLE " + quoted_schema + ".\"Tä \"\"b\"\"; DROP TABLE x --\" (a int)");
    prepare("INSERT INTO " + quoted_schema + ".\"Tä \"\"b\"\"; DROP TABLE x --\" VALUES (1), (2)");
    const auto statements = sent([&] {
        const auto truncated = run(driver_->truncate_table(database_, odd_schema, "Tä \"b\"; DROP TABLE x --"));
        EXPECT_TRUE(truncated.ok()) << truncated.message();
    });
    EXPECT_EQ(statements, std::vector<std::string>{"TRUNCATE TABLE " + quoted_schema +
                                                   ".\"Tä \"\"b\"\"; DROP TABLE x --\" CASCADE"});
    // Two rows were inserted, so 0 shows that the oddly named table itself was truncated.
    EXPECT_EQ(value("SELECT count(*) FROM " + quoted_schema + ".\"Tä \"\"b\"\"; DROP TABLE x --\""), "0");
}

TEST_F(ObjectDdlTest, ATableTextListsColumnsAndThePrimaryKeyOnly) {
    // The second table collects what the text leaves out, next to what it keeps. Its key is
    // declared as (b, a), against the order of the columns, and the last table has no columns at
    // all.
    prepare_script(R"sql(
        CREATE TABLE public.t (id serial PRIMARY KEY, name varchar(40));
        CREATE TABLE "Sch ö""q;--"."Tä ""b""" (
            a int,
            "ö ""1"";--" numeric(10,2) NOT NULL DEFAULT 1.5,
            b varchar(40) NOT NULL,
            note text DEFAULT 'it''s',
            flags int[],
            c char(3) UNIQUE,
            other int REFERENCES public.t (id) CHECK (other > 0),
            CONSTRAINT "key ""x""" PRIMARY KEY (b, a)
        );
        CREATE TABLE public.bare ();
    )sql");
    struct Case {
        const char *label;
        std::string schema;
        std::string table;
        std::string text;
    };
    // The text holds only what the two catalog queries return. A serial column shows as integer
    // with its nextval default, numeric(10,2) loses its precision because only the character
    // length is read, and an array is just ARRAY. Column a is NOT NULL through the key alone. A
    // missing table yields no rows and so an empty column list, not an error.
    const Case cases[] = {
        {"a serial key and a length", "public", "t",
         "CREATE TABLE \"public\".\"t\" (\n"
         "    \"id\" integer NOT NULL DEFAULT nextval('t_id_seq'::regclass),\n"
         "    \"name\" character varying(40),\n"
         "    PRIMARY KEY (\"id\")\n"
         ");"},
        {"the key in constraint order; no precision, element type, unique, check or foreign key", odd_schema,
         "Tä \"b\"",
         "CREATE TABLE " + quoted_schema +
             ".\"Tä \"\"b\"\"\" (\n"
             "    \"a\" integer NOT NULL,\n"
             "    \"ö \"\"1\"\";--\" numeric NOT NULL DEFAULT 1.5,\n"
             "    \"b\" character varying(40) NOT NULL,\n"
             "    \"note\" text DEFAULT 'it''s'::text,\n"
             "    \"flags\" ARRAY,\n"
             "    \"c\" character(3),\n"
             "    \"other\" integer,\n"
             "    PRIMARY KEY (\"b\", \"a\")\n"
             ");"},
        {"no columns", "public", "bare", "CREATE TABLE \"public\".\"bare\" (\n\n);"},
        {"a missing table", "s", "missing", "CREATE TABLE \"s\".\"missing\" (\n\n);"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        for (const char *type : {"TABLE", "table", "Table"}) {
            const auto statements = sent([&] {
                const auto text = ddl(*driver_, c.schema, c.table, type);
                // ASSERT inside a lambda leaves only the lambda, so the comparison of the
                // statements below still runs.
                ASSERT_TRUE(text.ok()) << text.message();
                EXPECT_EQ(*text, c.text);
            });
            const std::string bound = " <- " + c.schema + " | " + c.table;
            // Columns first, then the key, both with the raw names as bound parameters. The second
            // query is sent even when the first found nothing.
            EXPECT_EQ(statements, (std::vector<std::string>{columns_query + bound, key_query + bound}));
        }
    }
    // Any other type that is not a view or a routine takes the table path too.
    for (const char *type : {"", "index", "materialized view"}) {
        // DROP has a keyword of its own for a materialized view, but reading DDL does not treat
        // that type specially.
        EXPECT_EQ(ddl(*driver_, "public", "t", type).value(), cases[0].text) << type;
    }
}

TEST_F(ObjectDdlTest, AViewTextIsTheServersDefinitionUnderItsQuotedName) {
    prepare_script(R"sql(
        CREATE TABLE "Sch ö""q;--".base (id int, name text);
        CREATE VIEW "Sch ö""q;--"."V ""1"";--" AS SELECT id, name FROM "Sch ö""q;--".base WHERE id > 1;
    )sql");
    // The heading line is the driver's, with the quoted name; from SELECT on, the text is the
    // server's, including its leading space, its line breaks and the final semicolon. The
    // comparison therefore also depends on how the server lays out a view.
    const std::string expected = "CREATE OR REPLACE VIEW " + quoted_schema +
                                 ".\"V \"\"1\"\";--\" AS\n SELECT base.id,\n    base.name\n   FROM "
                                 "\"Sch ö\"\"q;--\".base\n  WHERE base.id > 1;";
    for (const char *type : {"view", "View", "VIEW"}) {
        SCOPED_TRACE(type);
        const auto statements = sent([&] {
            const auto text = ddl(*driver_, odd_schema, "V \"1\";--", type);
            ASSERT_TRUE(text.ok()) << text.message();
            EXPECT_EQ(*text, expected);
        });
        // The raw names travel as parameters; the server quotes them for the cast.
        EXPECT_EQ(statements, std::vector<std::string>{view_query + " <- " + odd_schema + " | V \"1\";--"});
    }
    // The failed regclass cast is passed on as an error; there is no fallback to a table text as
    // there is for routines.
    EXPECT_EQ(ddl(*driver_, odd_schema, "missing", "VIEW").message(),
              "error returned from database: relation \"Sch ö\"q;--.missing\" does not exist");
}

TEST_F(ObjectDdlTest, ARoutineTextHoldsEveryDefinitionAndRunsAsAScript) {
    // The search path puts the unqualified routines into the odd schema and is reset at the end,
    // so that later statements of the session do not resolve names there.
    prepare_script(R"sql(
        SET search_path = "Sch ö""q;--";
        CREATE FUNCTION "größer"(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 1';
        CREATE FUNCTION "größer"(text) RETURNS text LANGUAGE sql AS $$SELECT $1 || '!'$$;
        CREATE PROCEDURE tidy() LANGUAGE sql AS 'SELECT 1';
        CREATE AGGREGATE total(int) (SFUNC = int4pl, STYPE = int);
        RESET search_path;
    )sql");
    const std::string schema_in_text = "\"Sch ö\"\"q;--\"";
    // Overloads share one name, so the text holds both definitions, each closed with a semicolon
    // and separated by an empty line. The semicolons are what lets the whole text run as one
    // script.
    const std::string both = "CREATE OR REPLACE FUNCTION " + schema_in_text +
                             ".\"größer\"(integer)\n RETURNS integer\n LANGUAGE sql\n"
                             "AS $function$SELECT $1 + 1$function$;\n\n"
                             "CREATE OR REPLACE FUNCTION " +
                             schema_in_text +
                             ".\"größer\"(text)\n RETURNS text\n LANGUAGE sql\n"
                             "AS $function$SELECT $1 || '!'$function$;";
    EXPECT_EQ(ddl(*driver_, odd_schema, "größer", "FUNCTION").value(), both);
    // The server quotes only names that need it, so tidy stays bare while the schema before it is
    // quoted.
    EXPECT_EQ(ddl(*driver_, odd_schema, "tidy", "procedure").value(),
              "CREATE OR REPLACE PROCEDURE " + schema_in_text +
                  ".tidy()\n LANGUAGE sql\nAS $procedure$SELECT "
                  "1$procedure$;");
    // No definition text: an aggregate, or no routine of that name, get the table text.
    EXPECT_EQ(ddl(*driver_, odd_schema, "total", "FUNCTION").value(),
              "CREATE TABLE " + quoted_schema + ".\"total\" (\n\n);");
    EXPECT_EQ(ddl(*driver_, odd_schema, "nothing", "Function").value(),
              "CREATE TABLE " + quoted_schema + ".\"nothing\" (\n\n);");

    // The text recreates both overloads as they were.
    prepare("DROP FUNCTION " + quoted_schema + ".\"größer\"(int), " + quoted_schema + ".\"größer\"(text)");
    // The functions were dropped just before, so CREATE OR REPLACE has to build them from the text
    // alone.
    prepare_script(both.c_str());
    // The integer overload gives 41 + 1 = 42 and the text overload gives "a!", so each body has
    // returned under its own argument type.
    EXPECT_EQ(value("SELECT " + quoted_schema + ".\"größer\"(41)::text || " + quoted_schema + ".\"größer\"('a')"),
              "42a!");
}

TEST_F(ObjectDdlTest, UnusableNamesAreRefusedBeforeAnythingIsSentButAfterThePool) {
    // The length of 2 keeps the NUL in the string; without it the name would be a plain "t".
    const std::string nul_name = std::string("t\0", 2);
    const std::string tail =
        " contains a NUL character (U+0000), which PostgreSQL does not accept in text; remove it and try again.";
    const std::string missing = database_ + "_missing";
    // Both drivers must give the same messages, and each message names the argument at fault:
    // object, schema or table.
    for (const auto &driver : {driver_, cockroach_}) {
        const auto statements = sent([&] {
            EXPECT_EQ(run(driver->drop_object(database_, "s", nul_name, "TABLE")).message(), "The object name" + tail);
            EXPECT_EQ(run(driver->drop_object(database_, nul_name, "t", "VIEW")).message(), "The schema name" + tail);
            EXPECT_EQ(run(driver->truncate_table(database_, "s", nul_name)).message(), "The table name" + tail);
            EXPECT_EQ(run(driver->get_ddl(database_, "s", nul_name, "VIEW")).message(), "The object name" + tail);
            EXPECT_EQ(run(driver->get_ddl(database_, nul_name, "t", "TABLE")).message(), "The schema name" + tail);
        });
        // The trace stays empty, so the refusal comes from the client and not from the server.
        EXPECT_EQ(statements, std::vector<std::string>{});
        const std::string no_database = "error returned from database: database \"" + missing + "\" does not exist";
        // The name is just as unusable here, yet the database error wins: the pool is opened
        // before the names are looked at.
        EXPECT_EQ(run(driver->drop_object(missing, "s", nul_name, "TABLE")).message(), no_database);
        EXPECT_EQ(run(driver->truncate_table(missing, "s", nul_name)).message(), no_database);
        EXPECT_EQ(run(driver->get_ddl(missing, "s", nul_name, "TABLE")).message(), no_database);
    }
}

TEST_F(ObjectDdlTest, CockroachSendsTheSameStatementsByteForByte) {
    const char *setup = R"sql(
        CREATE TABLE "Sch ö""q;--"."Tä ""b""" (a int, b varchar(4) DEFAULT 'x', PRIMARY KEY (b, a));
        CREATE VIEW "Sch ö""q;--"."V ""1""" AS SELECT a FROM "Sch ö""q;--"."Tä ""b""";
        CREATE FUNCTION "Sch ö""q;--".f() RETURNS int LANGUAGE sql AS 'SELECT 1';
    )sql";
    // Runs the same calls on either driver and returns the answers followed by the statements
    // sent, so one comparison covers both.
    const auto scenario = [&](DatabaseDriver &driver) {
        std::vector<std::string> answers;
        const auto statements = sent([&] {
            for (const auto &[name, type] : std::vector<std::pair<std::string, std::string>>{
                     {"Tä \"b\"", "table"}, {"V \"1\"", "View"}, {"f", "FUNCTION"}}) {
                auto text = ddl(driver, odd_schema, name, type);
                // An error is recorded as an answer instead of stopping the run, so the two
                // drivers can also be compared in how they fail.
                answers.push_back(text ? *text : "error: " + text.message());
            }
            // The table is emptied before anything is dropped, and the view goes before the table
            // it reads. All three objects are gone at the end, which lets the setup script run
            // again.
            EXPECT_TRUE(run(driver.truncate_table(database_, odd_schema, "Tä \"b\"")).ok());
            EXPECT_TRUE(run(driver.drop_object(database_, odd_schema, "V \"1\"", "view")).ok());
            EXPECT_TRUE(run(driver.drop_object(database_, odd_schema, "f", "function")).ok());
            EXPECT_TRUE(run(driver.drop_object(database_, odd_schema, "Tä \"b\"", "")).ok());
        });
        answers.insert(answers.end(), statements.begin(), statements.end());
        return answers;
    };
    prepare_script(setup);
    const auto from_postgres = scenario(*driver_);
    // The first run dropped everything it used, so the second driver needs the objects created
    // anew.
    prepare_script(setup);
    const auto from_cockroach = scenario(*cockroach_);
    // Three answers, then eight statements: two for the table text, one each for the view and the
    // routine, one TRUNCATE and three DROPs. The fixed number keeps two equally empty lists from
    // passing as equal.
    EXPECT_EQ(from_postgres.size(), 3U + 8U);
    EXPECT_EQ(from_cockroach, from_postgres);
}

}  // namespace
}  // namespace morvex::db::pg_common
