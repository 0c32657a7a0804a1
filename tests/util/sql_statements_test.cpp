// Statement splitting, literal masking and keyword reading per dialect: quotes and their escapes,
// E strings, dollar quotes, comments, routine and module bodies, and non-ASCII text inside quotes
// and names. SQLite's statement ends are held against the engine itself.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/sqlite_engine_statements.hpp"
#include "util/sql/statements.hpp"

namespace morvex::util::sql {
namespace {

using Statements = std::vector<std::string>;

// The dialects of the rule-based scan; SQLite's boundaries are the engine's (SqliteStatements below).
constexpr SqlDialect all_dialects[] = {SqlDialect::Generic, SqlDialect::PostgreSql, SqlDialect::MySql,
                                       SqlDialect::SqlServer};

// The names go into failure messages, where they tell apart the runs of one row under several
// dialects. A dialect added to the enum needs a case here, or its failures print as "?".
const char *dialect_name(SqlDialect dialect) {
    switch (dialect) {
    case SqlDialect::Generic: return "Generic";
    case SqlDialect::PostgreSql: return "PostgreSql";
    case SqlDialect::MySql: return "MySql";
    case SqlDialect::Sqlite: return "Sqlite";
    case SqlDialect::SqlServer: return "SqlServer";
    case SqlDialect::Cql: return "Cql";
    }
    // Reached by a value that matches no case above. The switch has no default on purpose of
    // coverage: compilers that warn about unhandled enumerators can then point at a dialect
    // missing here.
    return "?";
}

// One script and the pieces it must split into. Labels may repeat: two rows with the same label
// hold one script against different dialects, and the dialect name in the message separates them.
// An empty dialect list stands for the four in all_dialects, so SQLite and CQL are not covered by
// it.
struct SplitCase {
    const char *label;
    std::string script;
    std::vector<SqlDialect> dialects;  // empty: every dialect
    Statements expected;
};

// Runs a row once per dialect and compares the whole list of pieces, so a missing, extra or
// untrimmed piece fails the row. EXPECT rather than ASSERT lets the remaining dialects and rows
// run after a failure.
void expect_splits(const std::vector<SplitCase> &cases) {
    for (const auto &c : cases) {
        const auto dialects = c.dialects.empty()
                                  ? std::vector<SqlDialect>(std::begin(all_dialects), std::end(all_dialects))
                                  : c.dialects;
        for (SqlDialect dialect : dialects) {
            EXPECT_EQ(split_statements(c.script, dialect), c.expected) << c.label << " in " << dialect_name(dialect);
        }
    }
}

// Pieces come back trimmed and without the semicolon that ended them, and blank pieces are
// dropped, so ";;  ;" yields nothing. A piece made only of a comment is kept, as "-- done" shows;
// the SQLite tests below expect the opposite.
TEST(SplitStatements, QuotesAndComments) {
    // Rows that name dialects pin a difference between them. SQL Server is in none of the named
    // lists of this test, so it runs just the rows whose list is empty.
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    // Two rows carry most of the dialect rules. In 'it\'s' MySQL reads \' as an escaped quote and
    // cuts at the semicolon; elsewhere the literal ends after the backslash, and the last quote
    // opens a new one that swallows "; SELECT 2". For 1--1 MySQL wants a blank or the end of the
    // text after the dashes, so the semicolon still cuts; in the other listed dialects the dashes
    // start a comment that hides it.
    expect_splits({
        {"only semicolons", ";;  ;", {}, {}},
        {"plain", "SELECT 1; SELECT 2;", {}, {"SELECT 1", "SELECT 2"}},
        {"semicolon in a string", "SELECT 'a;b'; SELECT 2", {}, {"SELECT 'a;b'", "SELECT 2"}},
        {"doubled quotes", "SELECT 'a'';b', \"x\"\";y\"; SELECT 2", {}, {"SELECT 'a'';b', \"x\"\";y\"", "SELECT 2"}},
        {"backslash escapes", R"(SELECT 'it\'s'; SELECT 2)", {M}, {R"(SELECT 'it\'s')", "SELECT 2"}},
        {"backslash does not escape", R"(SELECT 'it\'s'; SELECT 2)", {G, P}, {R"(SELECT 'it\'s'; SELECT 2)"}},
        {"escaped double quote", R"(SELECT "a\";b"; SELECT 2)", {M}, {R"(SELECT "a\";b")", "SELECT 2"}},
        {"E string", R"(SELECT E'a\'b'; SELECT 2)", {P}, {R"(SELECT E'a\'b')", "SELECT 2"}},
        {"e at the start", R"(e'a\';b'; SELECT 2)", {P}, {R"(e'a\';b')", "SELECT 2"}},
        {"e after a word character", R"(SELECT xe'a\'b'; SELECT 2)", {P}, {R"(SELECT xe'a\'b'; SELECT 2)"}},
        {"e after a non-ASCII letter",
         "SELECT \xC3\xA9"
         R"(e'a\'b'; SELECT 2)",
         {P},
         {"SELECT \xC3\xA9"
          R"(e'a\'b'; SELECT 2)"}},
        {"backquotes", "SELECT `a;``b`; SELECT 2", {}, {"SELECT `a;``b`", "SELECT 2"}},
        {"brackets", "SELECT [a;b]; SELECT 2", {}, {"SELECT [a;b]", "SELECT 2"}},
        {"dashes without blank", "SELECT 1--1; SELECT 2", {M}, {"SELECT 1--1", "SELECT 2"}},
        {"dash comment", "SELECT 1--1; SELECT 2", {G, P}, {"SELECT 1--1; SELECT 2"}},
        {"dash comment before a tab", "SELECT 1 --\t;\nSELECT 2", {M}, {"SELECT 1 --\t;\nSELECT 2"}},
        {"dashes ending the text", "SELECT 1; --", {}, {"SELECT 1", "--"}},
        {"trailing comment", "SELECT 1; -- done", {}, {"SELECT 1", "-- done"}},
        {"hash comment", "SELECT 1 # a;b\n; SELECT 2", {M}, {"SELECT 1 # a;b", "SELECT 2"}},
        {"hash is ordinary", "SELECT 1 # a;b", {G, P}, {"SELECT 1 # a", "b"}},
        {"block comment", "SELECT /* ; */ 1; SELECT 2", {}, {"SELECT /* ; */ 1", "SELECT 2"}},
        {"unterminated block comment", "SELECT 1 /* ; SELECT 2", {}, {"SELECT 1 /* ; SELECT 2"}},
        {"unterminated quote", "SELECT 'a; SELECT 2", {}, {"SELECT 'a; SELECT 2"}},
        {"comment hides a quote", "SELECT 1 -- it's\n; SELECT 2", {}, {"SELECT 1 -- it's", "SELECT 2"}},
    });
}

// A dollar quote closes only at the same tag, compared with its case: inside $a$ neither $b$ nor
// $A$ ends the literal, so both semicolons before the second $a$ are text. Parameters such as $1
// open nothing, and a quote that is never closed keeps the rest of the script in one piece.
TEST(SplitStatements, DollarQuotes) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    // In SQL Server the body of a function after AS runs to the end of the batch.
    expect_splits({
        {"empty tag",
         "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT 2",
         {G, P, M},
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT 2"}},
        {"named tag",
         "CREATE FUNCTION f() RETURNS int AS $body$ SELECT 1; $body$ LANGUAGE sql; SELECT 2",
         {G, P, M},
         {"CREATE FUNCTION f() RETURNS int AS $body$ SELECT 1; $body$ LANGUAGE sql", "SELECT 2"}},
        {"other tags inside", "SELECT $a$ $b$; $A$ ; $a$; SELECT 2", {}, {"SELECT $a$ $b$; $A$ ; $a$", "SELECT 2"}},
        {"non-ASCII tag", "SELECT $\xC3\xA9$;$\xC3\xA9$; SELECT 2", {}, {"SELECT $\xC3\xA9$;$\xC3\xA9$", "SELECT 2"}},
        {"parameters", "SELECT $1, $2; SELECT 3", {}, {"SELECT $1, $2", "SELECT 3"}},
        {"unterminated", "SELECT $x$ ; SELECT 2", {}, {"SELECT $x$ ; SELECT 2"}},
    });
}

// These rows describe a block depth: a semicolon cuts only at depth zero. BEGIN raises the depth
// only after a bare routine word such as TRIGGER or PROCEDURE in the same statement; without one,
// "BEGIN;" is a transaction and splits at once. A cutting semicolon also forgets the routine word,
// so the BEGIN after CREATE FUNCTION f() AS 'x' is a transaction again.
TEST(SplitStatements, RoutineBodies) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    // BEGIN takes the depth to 1, CASE to 2 and its END back to 1, so the first semicolon is held.
    // The last END reaches 0 and the semicolon appended in the row cuts. If CASE were not counted,
    // its END would close the body too early.
    const std::string trigger =
        "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET n = CASE WHEN n > 0 THEN n + 1 END; END";
    // After END IF the depth must be what it was before IF, and END CASE must undo exactly the one
    // level that CASE added. If either closed BEGIN as well, the body would be cut before its last
    // END.
    const std::string procedure =
        "CREATE PROCEDURE p() BEGIN IF x THEN SELECT 1; END IF; CASE y WHEN 1 THEN SELECT 2; END CASE; END";
    // The END CASE script, traced. Generic and PostgreSQL count BEGIN 1, CASE 2, END 1, CASE 2,
    // END 1, so the next semicolon is held and the final END closes the body. MySQL takes END CASE
    // as one closing word: BEGIN 1, CASE 2, END CASE 1, END 0, so that semicolon cuts and a lone
    // END is left. With END LOOP x it is the reverse: MySQL holds the body together, while in the
    // other two the END of END LOOP closes BEGIN.
    expect_splits({
        {"trigger with CASE", trigger + "; SELECT 1", {}, {trigger, "SELECT 1"}},
        {"transaction without routine",
         "BEGIN; INSERT INTO t VALUES (1); COMMIT;",
         {},
         {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
        {"BEGIN TRANSACTION inside a body",
         "CREATE PROCEDURE p AS BEGIN BEGIN TRANSACTION; COMMIT; END; SELECT 1",
         {},
         {"CREATE PROCEDURE p AS BEGIN BEGIN TRANSACTION; COMMIT; END", "SELECT 1"}},
        {"BEGIN TRAN opens no block",
         "CREATE PROCEDURE p AS BEGIN TRAN; SELECT 1",
         {G, P, M},
         {"CREATE PROCEDURE p AS BEGIN TRAN", "SELECT 1"}},
        {"BEGIN DISTRIBUTED opens no block",
         "CREATE PROCEDURE p AS BEGIN\n DISTRIBUTED TRANSACTION; SELECT 1",
         {G, P, M},
         {"CREATE PROCEDURE p AS BEGIN\n DISTRIBUTED TRANSACTION", "SELECT 1"}},
        {"END IF, END CASE before semicolons", procedure + "; SELECT 3", {}, {procedure, "SELECT 3"}},
        // Outside MySQL, END CASE counts as one word only right before a semicolon; otherwise the
        // CASE opens again.
        {"END CASE mid-statement",
         "CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END; SELECT 1",
         {G, P},
         {"CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END", "SELECT 1"}},
        {"END CASE mid-statement",
         "CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END; SELECT 1",
         {M},
         {"CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END", "END", "SELECT 1"}},
        {"END LOOP not before a semicolon",
         "CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END; SELECT 2",
         {M},
         {"CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END", "SELECT 2"}},
        {"END LOOP not before a semicolon",
         "CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END; SELECT 2",
         {G, P},
         {"CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x", "END", "SELECT 2"}},
        {"depth never below zero", "CREATE TRIGGER t END END; SELECT 1", {}, {"CREATE TRIGGER t END END", "SELECT 1"}},
        {"splitting semicolon ends the routine",
         "CREATE FUNCTION f() AS 'x'; BEGIN; SELECT 1; COMMIT",
         {G, P, M},
         {"CREATE FUNCTION f() AS 'x'", "BEGIN", "SELECT 1", "COMMIT"}},
        {"keyword inside a longer word", "SELECT functions BEGIN; SELECT 2", {}, {"SELECT functions BEGIN", "SELECT 2"}},
        {"keyword after a non-ASCII letter",
         "SELECT \xC3\xA9"
         "function BEGIN; SELECT 2",
         {},
         {"SELECT \xC3\xA9"
          "function BEGIN",
          "SELECT 2"}},
        {"keyword after punctuation", "SELECT -function BEGIN; SELECT 2", {}, {"SELECT -function BEGIN; SELECT 2"}},
        {"keywords in quotes and comments",
         "SELECT 'function' /* trigger */; BEGIN; SELECT 2",
         {},
         {"SELECT 'function' /* trigger */", "BEGIN", "SELECT 2"}},
    });
}

// PostgreSQL's own lexer (the server's and psql's): comments nest, and a semicolon inside
// parentheses ends nothing. Every PostgreSql row below splits the same way in psql 15.
TEST(SplitStatements, PostgreSqlNestedCommentsAndParentheses) {
    // SQL Server joins the dialects of the contrast rows here, since neither nested comments nor
    // parentheses hold semicolons outside PostgreSQL.
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql, S = SqlDialect::SqlServer;
    const std::string commented_out = "/* off:\nSELECT 1; /* note */\nSELECT 2;\n*/\nSELECT 3";
    // The semicolon between the two INSERTs stands at parenthesis depth 1, so it separates actions
    // of the rule and not statements.
    const std::string rule =
        "CREATE RULE r AS ON UPDATE TO t DO ALSO (INSERT INTO t2 VALUES (1); INSERT INTO t2 VALUES (2))";
    expect_splits({
        {"nested comment", commented_out + ";", {P}, {commented_out}},
        {"comments do not nest",
         commented_out + ";",
         {G, M, S},
         {"/* off:\nSELECT 1; /* note */\nSELECT 2", "*/\nSELECT 3"}},
        {"unclosed inner comment", "/* a /* b */ ; SELECT 1", {P}, {"/* a /* b */ ; SELECT 1"}},
        {"slash star slash", "SELECT 1 /*/ ; */; SELECT 2", {P}, {"SELECT 1 /*/ ; */", "SELECT 2"}},
        {"star slash star closes first", "SELECT 1 /* a */* 2; SELECT 2", {P}, {"SELECT 1 /* a */* 2", "SELECT 2"}},
        {"rule with two actions", rule + "; SELECT 5;", {P}, {rule, "SELECT 5"}},
        {"parentheses do not hold semicolons", "SELECT (1; SELECT 2)", {G, M, S}, {"SELECT (1", "SELECT 2)"}},
        {"unclosed parenthesis", "SELECT (1; SELECT 2", {P}, {"SELECT (1; SELECT 2"}},
        {"depth never below zero", "SELECT 1); SELECT (2); SELECT 3", {P}, {"SELECT 1)", "SELECT (2)", "SELECT 3"}},
        {"parentheses in quotes and comments",
         "SELECT '(', \"(\", $$($$ -- (\n; SELECT /* ( */ 2",
         {P},
         {"SELECT '(', \"(\", $$($$ -- (", "SELECT /* ( */ 2"}},
    });
}

// A dollar that continues a name is part of that name. If the $$ in a$$b opened a quote, it would
// run to the next $$, hide the first semicolon and give "SELECT a$$b; SELECT $$" and "$$". Letters
// outside ASCII continue a name as well, whereas punctuation, a blank or the start of the text
// lets a quote open.
TEST(SplitStatements, DollarQuotesOpenOnlyWhereATokenStarts) {
    expect_splits({
        {"dollars inside a name", "SELECT 1 AS a$b$c; SELECT 2", {}, {"SELECT 1 AS a$b$c", "SELECT 2"}},
        {"doubled dollar inside a name", "SELECT a$$b; SELECT $$;$$", {}, {"SELECT a$$b", "SELECT $$;$$"}},
        {"after a non-ASCII letter", "SELECT \xC3\xA9$x$; SELECT 2", {}, {"SELECT \xC3\xA9$x$", "SELECT 2"}},
        {"after punctuation", "SELECT 1,$x$;$x$; SELECT 2", {}, {"SELECT 1,$x$;$x$", "SELECT 2"}},
        {"at the start", "$x$;$x$; SELECT 2", {}, {"$x$;$x$", "SELECT 2"}},
    });
}

// SQL Server makes the rest of the batch a module's body unless that body is one BEGIN ... END.
TEST(SplitStatements, SqlServerModuleBodiesAndBrackets) {
    // Generic is the contrast: the same text splits there at its semicolons, because AS has no
    // special meaning for it.
    const auto G = SqlDialect::Generic, S = SqlDialect::SqlServer;
    // No cut happens in SQL Server, so the piece keeps its final semicolon. Generic cuts at that
    // semicolon too and returns three pieces without it.
    const std::string procedure = "CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT a FROM t; UPDATE t SET a = 1;";
    const std::string trigger =
        "CREATE TRIGGER tr ON t AFTER INSERT AS\nINSERT INTO log SELECT * FROM inserted;\nUPDATE c SET n = n + 1";
    // AS stands here three times: after a parameter name, in EXECUTE AS, and before the body. Only
    // the last one starts the body, which is no BEGIN block, so SELECT @b stays with it.
    const std::string options =
        "CREATE OR ALTER PROC p @a AS int = 1, @b int OUTPUT WITH EXECUTE AS OWNER AS SELECT @a; SELECT @b";
    // The AS inside the parameter list precedes the one that starts the body. The body begins with
    // RETURN, so the trailing SELECT 2 still belongs to the function.
    const std::string function = "ALTER FUNCTION f (@a AS int) RETURNS TABLE AS RETURN (SELECT @a AS a); SELECT 2";
    // The row with EXECUTE AS OWNER AS BEGIN shows why the right AS matters: taking the first
    // would find OWNER instead of BEGIN, treat the rest of the batch as the body and lose the cut
    // before SELECT 2. Comments and line breaks between AS and BEGIN must be skipped for the same
    // reason. In the bracket rows SQL Server reads ]] as an escaped bracket, so the name runs on
    // to "b]". If Generic did that, the [3]] of the nested list would stay open and swallow the
    // next statement.
    expect_splits({
        {"procedure without BEGIN", procedure, {S}, {procedure}},
        {"procedure without BEGIN",
         procedure,
         {G},
         {"CREATE PROCEDURE p AS SET NOCOUNT ON", "SELECT a FROM t", "UPDATE t SET a = 1"}},
        {"trigger without BEGIN", trigger, {S}, {trigger}},
        {"AS after a parameter and after EXECUTE", options, {S}, {options}},
        {"AS inside parentheses", function, {S}, {function}},
        {"BEGIN TRAN is no block",
         "CREATE PROCEDURE p AS BEGIN TRAN; COMMIT",
         {S},
         {"CREATE PROCEDURE p AS BEGIN TRAN; COMMIT"}},
        {"block body keeps its cut",
         "CREATE PROCEDURE p WITH EXECUTE AS OWNER AS BEGIN SELECT 1; END; SELECT 2",
         {S},
         {"CREATE PROCEDURE p WITH EXECUTE AS OWNER AS BEGIN SELECT 1; END", "SELECT 2"}},
        {"block body after comments",
         "create trigger [t] on a for insert /* c */ as -- d\n begin select 1; end; select 2",
         {S},
         {"create trigger [t] on a for insert /* c */ as -- d\n begin select 1; end", "select 2"}},
        {"no definition",
         "DROP PROCEDURE p; SELECT 1 AS a; EXEC p; SELECT 2",
         {S},
         {"DROP PROCEDURE p", "SELECT 1 AS a", "EXEC p", "SELECT 2"}},
        {"a view is no module body",
         "CREATE VIEW v AS SELECT 1; SELECT 2",
         {S},
         {"CREATE VIEW v AS SELECT 1", "SELECT 2"}},
        {"definition in a string",
         "SELECT 'CREATE PROCEDURE p AS x'; SELECT 2",
         {S},
         {"SELECT 'CREATE PROCEDURE p AS x'", "SELECT 2"}},
        {"doubled bracket", "SELECT [a]];b]; SELECT 2", {S}, {"SELECT [a]];b]", "SELECT 2"}},
        // Elsewhere "[" may open a list ([[1, 2], [3]] in CQL), so "]]" closes.
        {"doubled bracket", "SELECT [a]];b]; SELECT 2", {G}, {"SELECT [a]]", "b]", "SELECT 2"}},
        {"nested list",
         "INSERT INTO t (l) VALUES ([[1, 2], [3]]); SELECT 2",
         {G},
         {"INSERT INTO t (l) VALUES ([[1, 2], [3]])", "SELECT 2"}},
    });
}

// Compound bodies that the MySQL family runs outside stored routines.
TEST(SplitStatements, MySqlCompoundBodiesOutsideRoutines) {
    // Generic and PostgreSQL appear only in the last row, which shows the same anonymous block
    // falling apart at its four semicolon-separated parts.
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    // The only words that announce a body here are EVENT and BEGIN. Without the event counting as
    // a routine, BEGIN would open no block and the DELETE would be cut off.
    const std::string event =
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM a; INSERT INTO b VALUES (1); END";
    // NOT ATOMIC turns BEGIN into a block although no routine word comes before it. A plain
    // "BEGIN;" must go on splitting as a transaction, which the "event as a name" row checks.
    const std::string anonymous = "BEGIN NOT ATOMIC DECLARE x INT; SET x = 1; SELECT x; END";
    // Covers a label before BEGIN and after END, lower case, and a line break inside NOT ATOMIC,
    // so the words cannot be matched as one fixed string.
    const std::string labelled = "lbl: begin not\natomic\n  SELECT 1;\nEND lbl";
    expect_splits({
        {"event body", event + "; SELECT 1", {M}, {event, "SELECT 1"}},
        {"anonymous block", anonymous + "; SELECT 2", {M}, {anonymous, "SELECT 2"}},
        {"labelled anonymous block", labelled + "; SELECT 2", {M}, {labelled, "SELECT 2"}},
        {"event without a block",
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO DELETE FROM a; SELECT 1",
         {M},
         {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO DELETE FROM a", "SELECT 1"}},
        {"event as a name", "BEGIN; SELECT event FROM log; COMMIT", {M}, {"BEGIN", "SELECT event FROM log", "COMMIT"}},
        {"other dialects", anonymous, {G, P}, {"BEGIN NOT ATOMIC DECLARE x INT", "SET x = 1", "SELECT x", "END"}},
    });
}

// EVENT opens a body only as the object word of CREATE or ALTER; elsewhere it is a name.
TEST(SplitStatements, MySqlEventBodiesOnlyInTheirHeader) {
    const auto M = SqlDialect::MySql;
    // Shared tail of the positive rows. Its two inner semicolons are held only if the header
    // before it was recognised as an event's; otherwise the row comes back in more pieces.
    const std::string body = " ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM a; INSERT INTO b VALUES (1); END";
    // The headers below put different things between CREATE or ALTER and EVENT: backquoted or
    // quoted account names, OR REPLACE, a call with parentheses, and comments. The search for the
    // object word has to step over all of these.
    const std::string definer = "CREATE DEFINER=`root`@`localhost` EVENT e" + body;
    const std::string replaced = "create or replace definer = 'u'@'%' event if not exists e" + body;
    const std::string altered = "ALTER DEFINER = CURRENT_USER() EVENT e" + body;
    const std::string commented = "/* dump */ CREATE -- x\n EVENT e" + body;
    // In the first row, taking the column "event" for a routine word would make "begin" open a
    // block that nothing closes, and all three statements would come back as one. The table row
    // shows that CREATE alone is not enough: its object word is TABLE, so the later event and
    // begin are column names.
    expect_splits({
        {"event as a column",
         "UPDATE log SET event='y' WHERE begin=1; SET SESSION sql_mode=''; SELECT 3",
         {M},
         {"UPDATE log SET event='y' WHERE begin=1", "SET SESSION sql_mode=''", "SELECT 3"}},
        {"event column in a table",
         "CREATE TABLE log (event INT, begin INT); SELECT 1",
         {M},
         {"CREATE TABLE log (event INT, begin INT)", "SELECT 1"}},
        {"definer", definer + "; SELECT 1", {M}, {definer, "SELECT 1"}},
        {"or replace and a quoted definer", replaced + "; SELECT 1", {M}, {replaced, "SELECT 1"}},
        {"alter", altered + "; SELECT 1", {M}, {altered, "SELECT 1"}},
        {"comments in the header", commented + "; SELECT 1", {M}, {commented, "SELECT 1"}},
    });
}

// SQLite's statements end where the engine says: "begin" and "end" may name columns inside a
// trigger, whose body ends only at "; END ;", and a piece of only comments is no statement.
TEST(SqliteStatements, EndWhereTheEngineEndsThem) {
    // The first "end" follows SET and not a semicolon, so it closes nothing. The last END follows
    // a semicolon, and the one appended in the row completes "; END ;".
    const std::string trigger =
        "CREATE TRIGGER tr AFTER INSERT ON ev BEGIN UPDATE ev SET end = 1; INSERT INTO lg VALUES (2); END";
    // Two more false ends: the one that closes CASE, and one inside a bracketed name that also
    // holds a semicolon. Lower case and "temporary" check that the trigger header is still
    // recognised.
    const std::string temp_trigger =
        "create temporary trigger t after insert on a begin select case when 1 then 2 end; select [end;]; end";
    // Rows need no dialect list, since they all run as SQLite. In "SELECT 1 END; END; SELECT 2"
    // the first END follows the number 1 and is ignored; the second follows a semicolon and ends
    // the trigger. Dollar signs and "#" have no quoting or comment role here, so semicolons after
    // them cut.
    const struct {
        const char *label;
        std::string script;
        Statements expected;
    } cases[] = {
        {"end as a column name", trigger + "; SELECT 1", {trigger, "SELECT 1"}},
        {"CASE ... END and a bracketed name", temp_trigger + ";", {temp_trigger}},
        {"END must follow a semicolon",
         "CREATE TRIGGER t BEGIN SELECT 1 END; END; SELECT 2",
         {"CREATE TRIGGER t BEGIN SELECT 1 END; END", "SELECT 2"}},
        {"after EXPLAIN",
         "EXPLAIN CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END; SELECT 2",
         {"EXPLAIN CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END", "SELECT 2"}},
        {"trigger without END",
         "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; SELECT 2",
         {"CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; SELECT 2"}},
        {"trigger as a name", "SELECT trigger FROM x; SELECT 2", {"SELECT trigger FROM x", "SELECT 2"}},
        {"transaction", "BEGIN; INSERT INTO t VALUES (1); END;", {"BEGIN", "INSERT INTO t VALUES (1)", "END"}},
        {"only a comment", "-- just a comment", {}},
        {"comments and semicolons", "/* one */ ; -- two\n;\n", {}},
        {"trailing comment", "SELECT 1; -- done", {"SELECT 1"}},
        {"unclosed comment", "SELECT 1; /* open ; SELECT 2", {"SELECT 1"}},
        {"comment before a statement", "-- note\nSELECT 1", {"-- note\nSELECT 1"}},
        {"quotes", "SELECT 'a;''b', \"c;\", `d;`, [e;]; SELECT 2", {"SELECT 'a;''b', \"c;\", `d;`, [e;]", "SELECT 2"}},
        {"unclosed quote", "SELECT 'a; SELECT 2", {"SELECT 'a; SELECT 2"}},
        {"no dollar quotes", "SELECT $a$;$a$", {"SELECT $a$", "$a$"}},
        {"hash is no comment", "SELECT 1 # c;", {"SELECT 1 # c"}},
        {"dashes after a minus", "SELECT 1 --1; SELECT 2", {"SELECT 1 --1; SELECT 2"}},
        {"non-ASCII names", "SELECT 1 AS \xC3\xA9nd; SELECT 2", {"SELECT 1 AS \xC3\xA9nd", "SELECT 2"}},
    };
    // One engine object serves all rows; it is the reference, and the table merely records what it
    // is expected to answer.
    const morvex::testing::SqliteEngineStatements engine;
    for (const auto &c : cases) {
        // The table is checked against the engine before the splitter is checked against the
        // table. If this line fails, the expected value is wrong or the engine behaves
        // differently; if only the next one fails, the splitter is at fault.
        EXPECT_EQ(engine(c.script), c.expected) << c.label << ": the table disagrees with the engine";
        EXPECT_EQ(split_statements(c.script, SqlDialect::Sqlite), c.expected) << c.label;
    }
}

// Random scripts over the tokens that matter to the engine's boundaries split as the engine does.
TEST(SqliteStatements, AgreeWithTheEngineOnRandomScripts) {
    // Tokens are joined without a separator, so neighbours merge into new ones: "-" and "-" start
    // a comment, "END" and "x" become one word. Single quotes and brackets often stay unclosed,
    // which tests the end of the text. Semicolons fill 3 of the 43 places and spaces 2, to make
    // boundaries more frequent. A token added here changes the scripts drawn from the same seed.
    const std::vector<std::string> tokens = {
        "CREATE", "create", "TEMP", "temporary", "TRIGGER", "trigger",  "END",      "end", "EXPLAIN", "BEGIN", "SELECT",
        "x",      "1",      "end$", "$",         "_end",    "\xC3\xA9", "\xC2\xA0", ";",   ";",       ";",     " ",
        " ",      "\n",     "\t",   "\r",        "\f",      "\v",       "'",        "\"",  "`",       "[",     "]",
        "'a;b'",  "--",     "-",    "/*",        "*/",      "/",        "*",        "#",   "(",       ")"};
    const morvex::testing::SqliteEngineStatements engine;
    // The fixed seed repeats the same scripts on each run with one standard library. The
    // generator's numbers are standardised but the distributions' mapping is not, so another
    // library may draw other scripts.
    std::mt19937 random(14);
    // Both bounds are inclusive, hence the size minus one. The length starts at 1, so no empty
    // script is tried.
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int round = 0; round < 20000; ++round) {
        std::string script;
        for (int n = length(random); n > 0; --n) script += tokens[pick(random)];
        // ASSERT stops at the first disagreement instead of reporting thousands, and the message
        // carries the script, which is enough to turn it into a table row above.
        ASSERT_EQ(split_statements(script, SqlDialect::Sqlite), engine(script)) << "script: " << script;
    }
}

// Trimming removes the ideographic space and the no-break space around the pieces, but bytes
// within a piece are not rewritten. The malformed \xFF and \xC3 must come back as they are, not as
// an encoded U+FFFD.
TEST(SplitStatements, NonAsciiTextIsKeptByteForByte) {
    const std::string unicode = "SELECT '\xC3\xA9;\xE4\xB8\xAD', \"na\xC3\xAFve;\" FROM t\xC3\xBC";
    expect_splits({
        {"multi-byte code points",
         "\xE3\x80\x80" + unicode + ";\xC2\xA0SELECT 2\xE3\x80\x80",
         {},
         {unicode, "SELECT 2"}},
        {"malformed bytes", "SELECT '\xFF;'; \xC3(", {}, {"SELECT '\xFF;'", "\xC3("}},
    });
}

// The delimiters stay and the content becomes spaces, so 'x''y' gives four: x, two quotes, y. The
// masked text therefore has as many code points as the input, but not as many bytes: a two-byte
// letter shrinks to one space. Offsets carry over in code points only. Malformed bytes count as
// one code point each and survive outside quotes.
TEST(MaskQuotedLiterals, ReplacesEachQuotedCodePointByOneSpace) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    // A quote that is never closed yields nullopt rather than a partly masked text. Comments are
    // not skipped, so the apostrophe in "-- it's" counts as such a quote. In SQLite, $v(') is one
    // parameter token and its quote opens nothing; in CQL, $$ opens a string even right after a
    // name, where PostgreSQL reads b$$ as a name.
    const struct {
        const char *label;
        std::string text;
        // Unlike in SplitCase, an empty list here means no dialect at all: such a row would check
        // nothing and still pass.
        std::vector<SqlDialect> dialects;
        std::optional<std::string> expected;
    } cases[] = {
        {"doubled quote", "a = 'x''y'", {G, P, M}, "a = '    '"},
        {"unterminated", "'abc", {G, P, M}, std::nullopt},
        {"brackets quote", "[a b]", {G}, "[   ]"},
        {"brackets are ordinary", "[a b]", {P, M}, "[a b]"},
        {"double quotes and backquotes", "\"a\"\"b\" `c``d`", {G, P, M}, "\"    \" `    `"},
        {"backslash escapes", R"('a\'b' "c\"d")", {M}, "'    ' \"    \""},
        {"backslash does not escape", R"('a\'b')", {G, P}, std::nullopt},
        {"E string", R"(E'a\'b' 'c\')", {P}, "E'    ' '  '"},
        {"escaped backslash at the end", R"('a\)", {M}, std::nullopt},
        {"comments are not recognised", "-- it's", {G, P, M}, std::nullopt},
        {"multi-byte code points",
         "x = '\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80' AND \"\xC3\xBC\" = 1",
         {G, P, M},
         "x = '   ' AND \" \" = 1"},
        {"malformed bytes", "\xFF'\xC3' \xC3", {G, P, M}, "\xFF' ' \xC3"},
        {"nothing quoted", "a = 1", {G, P, M}, "a = 1"},
        {"dollar quotes where a token starts", "a = $t$x'y$t$ AND b$$ = $$;$$", {P}, "a = $t$   $t$ AND b$$ = $$ $$"},
        {"unterminated dollar quote", "a = $$x", {P}, std::nullopt},
        {"SQLite parameters are whole tokens",
         "a = $v(') AND :w::x(\") = 'y'",
         {SqlDialect::Sqlite},
         "a = $v(') AND :w::x(\") = ' '"},
        {"CQL: doubling only", R"('a''b' "c""d" 'e\')", {SqlDialect::Cql}, R"('    ' "    " '  ')"},
        {"CQL: $$ strings, even after a name",
         "a$$'x$$ = $$;$$ AND b = '$$'",
         {SqlDialect::Cql},
         "a$$  $$ = $$ $$ AND b = '  '"},
        {"CQL: brackets and backquotes quote nothing", "[a b] `c d`", {SqlDialect::Cql}, "[a b] `c d`"},
        {"CQL: unterminated $$ string", "a = $$x", {SqlDialect::Cql}, std::nullopt},
    };
    for (const auto &c : cases) {
        for (SqlDialect dialect : c.dialects) {
            EXPECT_EQ(mask_quoted_literals(c.text, dialect), c.expected) << c.label << " in " << dialect_name(dialect);
        }
    }
}

TEST(LeadingComments, SkippedWithAnyMarker) {
    const struct {
        std::string text;
        std::string rest;
    } cases[] = {
        {"-- c\n/* d */ SELECT", "SELECT"},
        {"/* open", ""},
        {"-- no line feed", ""},
        {"# note\n\xE3\x80\x80SELECT 1 -- keep", "SELECT 1 -- keep"},
        {"/*/ x */SELECT", "SELECT"},
        {"SELECT /* c */", "SELECT /* c */"},
    };
    for (const auto &c : cases) EXPECT_EQ(skip_leading_comments(c.text), c.rest) << c.text;
}

// The number is an upper limit: "insert;into t values" has four words and returns four although
// five are asked for. Words are joined by one space whatever separated them, and only ASCII
// letters are raised, so \xC3\xA9 stays lower case.
TEST(LeadingKeywords, WordsCutAtBlanksParenthesesAndSemicolons) {
    EXPECT_EQ(leading_keywords("create table(x int)", 3), "CREATE TABLE X");
    EXPECT_EQ(leading_keywords("/* c */ insert;into\xE3\x80\x80t values", 5), "INSERT INTO T VALUES");
    EXPECT_EQ(leading_keywords("select \xC3\xA9t\xC3\xA9", 2), "SELECT \xC3\xA9T\xC3\xA9");
    EXPECT_EQ(leading_keywords("  -- only a comment", 2), "");
    EXPECT_EQ(leading_words("begin work", 1), (std::vector<std::string>{"BEGIN"}));
}

// A keyword is a bare prefix, so "SELECTED" matches SELECT and an empty keyword matches any text.
// Callers that need a whole word cannot rely on this function alone.
TEST(StartsWithAnyKeyword, PlainPrefixAfterComments) {
    const struct {
        const char *label;
        std::string text;
        std::vector<std::string_view> keywords;
        bool expected;
    } cases[] = {
        {"no word boundary", "SELECTED", {"SELECT"}, true},
        {"after comments", "  -- x\n /* y */ with a as (select 1)", {"SELECT", "WITH"}, true},
        {"keyword case", "show tables", {"Show"}, true},
        {"no match", "insert into t", {"SELECT", "WITH"}, false},
        {"empty keyword", "anything", {""}, true},
        {"empty text", "", {"SELECT"}, false},
        {"only ASCII is folded", "s\xC3\xA9lect", {"S\xC3\x89LECT"}, false},
        {"non-ASCII keyword", "\xC3\xA9t\xC3\xA9", {"\xC3\xA9T"}, true},
    };
    for (const auto &c : cases) EXPECT_EQ(starts_with_any_keyword(c.text, c.keywords), c.expected) << c.label;
}

// The index counts code points of the decoded text, not bytes. A letter after the keyword, ASCII
// or not, prevents a match, but a dollar does not. An index past the end is a plain mismatch.
TEST(KeywordAt, WholeWordAndLength) {
    const struct {
        const char *label;
        std::u32string text;
        std::size_t index;
        std::string keyword;
        bool matched;
    } cases[] = {
        {"before a semicolon", U"x BEGIN;", 2, "begin", true},
        {"at the end", U"end", 0, "END", true},
        {"followed by a letter", U"BEGINS", 0, "BEGIN", false},
        {"followed by a non-ASCII letter", U"END\u00E9", 0, "END", false},
        {"followed by a dollar", U"END$", 0, "END", true},
        {"text too short", U"BEG", 0, "BEGIN", false},
        {"index past the end", U"BEGIN", 9, "BEGIN", false},
    };
    for (const auto &c : cases) {
        const auto match = keyword_at(c.text, c.index, c.keyword);
        EXPECT_EQ(match.matched, c.matched) << c.label;
        // The length is the keyword's size even when nothing matched, so callers must test matched
        // before they advance by it.
        EXPECT_EQ(match.length, c.keyword.size()) << c.label;
    }
}

}  // namespace
}  // namespace morvex::util::sql
