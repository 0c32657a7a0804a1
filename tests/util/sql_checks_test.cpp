// Session-state, transaction-state and row-filter judgements: what inside quotes never counts, the
// fixed rejection texts in their order, and each dialect's quoting and comment rules.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/sql/checks.hpp"
#include "util/sql/statements.hpp"

namespace morvex::util::sql {
namespace {

constexpr std::string_view unterminated = "unterminated quoted string";
constexpr std::string_view terminator = "statement terminator (`;`)";
constexpr std::string_view comment = "SQL comment markers (`--` / `/* */`)";
constexpr std::string_view subquery = "nested `(SELECT ...)` subquery";
constexpr std::string_view union_select = "`UNION SELECT` clause";
constexpr std::string_view cql_comment = "CQL comment markers (`--` / `/* */`)";
constexpr std::string_view cql_line_comment = "CQL line comment marker (`//`)";
constexpr std::string_view second_statement = "statement keyword or unbalanced parenthesis outside quotes";

// A statement (or a SQL Server script) and whether it leaves state on its connection.
struct SessionCase {
    std::string text;
    bool changes;
};

TEST(ChangesSessionState, KeywordsAndFunctions) {
    const SessionCase cases[] = {
        {"set search_path to x", true},
        {"  /* c */ LISTEN ch", true},
        {"-- c\nreset all", true},
        {"XA START 'x'", true},
        {"LOCK TABLES t READ", true},
        {"prepare q as select 1", true},
        {"DECLARE c CURSOR FOR SELECT 1", true},
        {"create temporary table t (a int)", true},
        {"CREATE TEMP TABLE t(a int)", true},
        {"CREATE GLOBAL TEMPORARY TABLE t (a int)", true},
        {"create local temp table t (a int)", true},
        {"SELECT pg_advisory_lock(1)", true},
        {"SELECT PG_ADVISORY_LOCK_SHARED(1)", true},
        {"select set_config ('a', 'b', false)", true},
        {"DO 1 WHERE GET_LOCK('x', 1)", true},
        {"SELECT get_lock('it''s', 1) -- 'unterminated", true},
        {"SELECT 'set_config('", false},
        {"SELECT pg_advisory_xact_lock(1)", false},
        {"CREATE TABLE temp (a int)", false},
        {"CREATE LOCAL TABLE t (a int)", false},
        {"SETTINGS", false},
        {"SELECT 1", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(changes_session_state({c.text}), c.changes) << c.text;
    }
    EXPECT_TRUE(changes_session_state({"SELECT 1", "SET x = 1"}));
    EXPECT_FALSE(changes_session_state({}));
}

// Forms that leave state on the connection although their first words do not say so, beside their
// look-alikes that leave none.
TEST(ChangesSessionState, StateBeyondTheFirstWords) {
    const SessionCase cases[] = {
        // First words glued to comments and variables.
        {"SET/**/search_path = x", true},
        {"SET@n = 1", true},
        {"CREATE/* c */TEMP TABLE t (a int)", true},
        {"SELECT 1 /* SET x */", false},
        {"\"SET\" (a int)", false},
        // A DO block runs its body now.
        {"DO $$ BEGIN PERFORM pg_try_advisory_lock(1); END $$", true},
        // Temporary views and tables made by CREATE OR REPLACE.
        {"CREATE OR REPLACE TEMP VIEW v AS SELECT 1", true},
        {"create or replace temporary view v as select 1", true},
        {"CREATE OR REPLACE LOCAL TEMP VIEW v AS SELECT 1", true},
        {"CREATE OR REPLACE TEMPORARY TABLE t (a int)", true},
        {"CREATE OR REPLACE VIEW temp AS SELECT 1", false},
        {"CREATE OR REPLACE RECURSIVE VIEW v (n) AS SELECT 1", false},
        // Rows stored into a temporary table or into user variables.
        {"SELECT * INTO TEMP TABLE t FROM s", true},
        {"select a into temporary t from s", true},
        {"SELECT a INTO LOCAL TEMP t FROM s", true},
        {"WITH q AS (SELECT 1 AS a) SELECT a INTO TEMP t FROM q", true},
        {"(SELECT 1 AS a INTO TEMP t)", true},
        {"SELECT a INTO /* c */ TEMP t FROM s", true},
        {"SELECT a INTO TABLE pg_temp.t FROM s", true},
        {"SELECT count(*) INTO @n FROM s", true},
        {"SELECT a INTO UNLOGGED t FROM s", false},
        {"SELECT a INTO \"temp\" FROM s", false},
        {"SELECT a INTO t FROM temp", false},
        {"SELECT 'into temp x' FROM s", false},
        {"SELECT $$ into temp t $$", false},
        {"SELECT 1 -- into temp t", false},
        {"INSERT INTO temp VALUES (1)", false},
        {"INSERT INTO temp SELECT * FROM s", false},
        {"WITH q AS (SELECT 1) INSERT INTO temp SELECT * FROM q", false},
        {"MERGE INTO temp t USING s ON t.a = s.a WHEN MATCHED THEN DELETE", false},
        // Objects created in PostgreSQL's per-session schema.
        {"CREATE TABLE pg_temp.t (a int)", true},
        {"create view PG_TEMP . v as select 1", true},
        {"CREATE FUNCTION \"pg_temp\".f() RETURNS int AS 'SELECT 1' LANGUAGE sql", true},
        {"CREATE TABLE pg_temp_t (a int)", false},
        {"CREATE TABLE t (a text DEFAULT 'pg_temp.x')", false},
        // Session-level advisory locks, also tried and written with a blank before the parenthesis.
        {"SELECT pg_try_advisory_lock(1)", true},
        {"SELECT pg_try_advisory_lock_shared(1, 2)", true},
        {"SELECT pg_advisory_lock (1)", true},
        {"SELECT GET_LOCK\n('x', 1)", true},
        {"SELECT pg_try_advisory_xact_lock(1)", false},
        {"SELECT pg_advisory_xact_lock_shared(1)", false},
        {"SELECT pg_advisory_unlock(1)", false},
        {"SELECT 'pg_try_advisory_lock(1)'", false},
        {"SELECT dblink_connect('other', 'dbname=x')", true},
        // MySQL's locks held until UNLOCK TABLES, and MariaDB's backup locks.
        {"FLUSH TABLES WITH READ LOCK", true},
        {"flush tables t1, t2 for export", true},
        {"FLUSH PRIVILEGES", false},
        {"FLUSH TABLES", false},
        {"BACKUP STAGE START", true},
        {"BACKUP LOCK t", true},
        {"BACKUP DATABASE d INTO 'nodelocal://1/b'", false},
        // MySQL user variables assigned outside SET.
        {"SELECT @n := @n + 1 AS row_number, t.* FROM t", true},
        {"UPDATE t SET a = (@v := a + 1)", true},
        {"SELECT @'odd name' := 1", true},
        {"SELECT @n AS current", false},
        {"SELECT f(a := 1)", false},
        {"CREATE PROCEDURE p() BEGIN SELECT @n := 1; SELECT 1 INTO @m; END", false},
        // MySQL runs what stands in a leading executable comment (dump files are full of them).
        {"/*!40101 SET NAMES utf8mb4 */", true},
        {"/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */", true},
        {"/*M!100401 SET sql_mode = '' */", true},
        {"/*!32312 CREATE TEMPORARY TABLE t (a int) */", true},
        {"-- MySQL dump\n--\n/* x */ /*!40101 SET @OLD_SQL_MODE=@@SQL_MODE */", true},
        {"/*!50001 CREATE ALGORITHM=UNDEFINED */ /*!50001 VIEW v AS SELECT 1 */", false},
        {"/* SET NAMES utf8 */ SELECT 1", false},
    };
    for (const auto &c : cases) EXPECT_EQ(changes_session_state({c.text}), c.changes) << c.text;
}

// Calls, prefixes and blocks that reach state in ways a text search for their words misreads.
TEST(ChangesSessionState, CodeAsTheServerReadsIt) {
    const SessionCase cases[] = {
        // An apostrophe in a comment or a dollar quote opens no literal.
        {"-- it's a lock\nSELECT pg_advisory_lock(42) -- don't forget", true},
        {"SELECT $$it's$$, pg_advisory_lock(1), $$don't$$", true},
        {"SELECT /* it's */ get_lock('k', 1)", true},
        {"SELECT $$pg_advisory_lock(1)$$", false},
        {"CREATE FUNCTION f() RETURNS void AS $$ SELECT pg_advisory_lock(1) $$ LANGUAGE sql", false},
        // The function name quoted, qualified, or parted from its parenthesis by a comment.
        {"SELECT pg_advisory_lock/**/(13)", true},
        {"SELECT \"pg_advisory_lock\"(12)", true},
        {"SELECT \"set_config\"('search_path','evil3',false)", true},
        {"SELECT pg_catalog.pg_try_advisory_lock(1)", true},
        {"SELECT `GET_LOCK`('k', 1)", true},
        {"SELECT \"pg_advisory_lock\" FROM t", false},
        // EXPLAIN ANALYZE and MariaDB's ANALYZE run the statement.
        {"EXPLAIN ANALYZE CREATE TEMP TABLE t9 AS SELECT 1", true},
        {"explain analyze verbose create temporary table t as select 1", true},
        {"EXPLAIN (ANALYZE, BUFFERS) SELECT 1 AS a INTO TEMP t", true},
        {"ANALYZE FORMAT=JSON SELECT 1 INTO @x", true},
        {"EXPLAIN SELECT * FROM t", false},
        {"ANALYZE t", false},
        // pg_settings is written by UPDATE as SET writes it.
        {"UPDATE pg_settings SET setting = 'evil' WHERE name = 'search_path'", true},
        {"update pg_catalog.pg_settings set setting = 'x' where name = 'work_mem'", true},
        {"UPDATE ONLY \"pg_settings\" SET setting = 'x' WHERE name = 'work_mem'", true},
        {"UPDATE settings SET a = 1", false},
        {"SELECT setting FROM pg_settings", false},
        // A DO block and MariaDB's anonymous block run their statements now; their declarations end
        // with them.
        {"DO $$ BEGIN SET search_path = evil; END $$", true},
        {"DO $$ BEGIN CREATE TEMP TABLE x1(a int); END $$", true},
        {"DO LANGUAGE plpgsql 'BEGIN RESET ALL; END'", true},
        {"DO $do$ <<outer>> BEGIN IF true THEN LISTEN ch; END IF; END $do$", true},
        {"DO $$ BEGIN PERFORM 1; EXCEPTION WHEN others THEN SET search_path = x; END $$", true},
        {"DO $$ DECLARE c CURSOR FOR SELECT 1; BEGIN OPEN c; END $$", false},
        {"DO $$ BEGIN RAISE NOTICE 'SET x'; UPDATE t SET a = 1; END $$", false},
        {"BEGIN NOT ATOMIC SET @x=1; SELECT 1; END", true},
        {"lbl: BEGIN NOT ATOMIC WHILE 1 DO CREATE TEMPORARY TABLE t (a int); END WHILE; END lbl", true},
        {"BEGIN NOT ATOMIC DECLARE x INT DEFAULT 1; SELECT x; END", false},
        // MySQL's backslash escapes, read beside PostgreSQL's standard strings.
        {R"(SELECT 'it\'s' INTO @x)", true},
        {R"(SELECT 'it\'s', GET_LOCK('k',10), 'don\'t')", true},
        {R"(SELECT "it\"s", GET_LOCK('k', 1), "x\"")", true},
        {R"(SELECT 'C:\', 1)", false},
        // MySQL runs an executable comment wherever it stands; "#" starts a comment there.
        {"SELECT 1 /*!50000 INTO @x */", true},
        {"SELECT 1 /*M!100100 INTO @x */", true},
        {"SELECT GET_LOCK # c\n('k', 1)", true},
        {"SELECT 1 /* INTO @x */", false},
    };
    for (const auto &c : cases) EXPECT_EQ(changes_session_state({c.text}), c.changes) << c.text;
}

TEST(SqlServerChangesSessionState, SetOptionsAndImpersonation) {
    const SessionCase cases[] = {
        {"SET NOCOUNT ON", true},
        {"set transaction isolation level snapshot", true},
        {"SELECT 1;\nSET\tXACT_ABORT ON", true},
        {"EXECUTE AS USER = 'x'", true},
        {"exec as login = 'x'", true},
        {"EXEC sp_set_session_context 'k', 1", true},
        {"SETUSER 'x'", true},
        {"-- SET NOCOUNT ON", true},
        {"DECLARE @x int; SET @x = 1", false},
        {"SET @NOCOUNT = 1", false},
        {"SELECT 'SET NOCOUNT ON'", false},
        {"SELECT [SET NOCOUNT ON]", false},
        {"SET ANSI_NULLS_X ON", false},
        {"EXEC p AS", false},
        {"SELECT 1", false},
    };
    for (const auto &c : cases) EXPECT_EQ(sql_server_changes_session_state(c.text), c.changes) << c.text;
}

TEST(TransactionStateAfter, LastControlStatementDecides) {
    const struct {
        const char *label;
        std::vector<std::string> statements;
        TransactionState state;
    } cases[] = {
        {"begin then commit", {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}, TransactionState::Closed},
        {"begin alone", {"BEGIN", "INSERT INTO t VALUES (1)"}, TransactionState::Open},
        {"no control", {"SELECT 1"}, TransactionState::NotSeen},
        {"rollback to savepoint", {"START TRANSACTION", "SAVEPOINT a", "ROLLBACK TO a"}, TransactionState::Open},
        {"rollback and chain", {"ROLLBACK AND CHAIN"}, TransactionState::Open},
        {"commit and chain", {"commit and chain"}, TransactionState::Open},
        {"only three words count", {"COMMIT WORK AND CHAIN"}, TransactionState::Closed},
        {"commit and no chain", {"BEGIN", "COMMIT AND NO CHAIN"}, TransactionState::Closed},
        {"prepare transaction", {"BEGIN", "PREPARE TRANSACTION 'x'"}, TransactionState::Closed},
        {"prepared statement", {"PREPARE q AS SELECT 1"}, TransactionState::NotSeen},
        {"begin atomic", {"BEGIN ATOMIC"}, TransactionState::NotSeen},
        {"begin tran", {"BEGIN TRAN"}, TransactionState::Open},
        {"rollback transaction", {"BEGIN TRANSACTION", "ROLLBACK TRANSACTION"}, TransactionState::Closed},
        {"end and abort", {"begin work", "end"}, TransactionState::Closed},
        {"abort", {"BEGIN", "ABORT"}, TransactionState::Closed},
        {"after comments and blanks", {"\xE3\x80\x80-- open\n/* x */ begin"}, TransactionState::Open},
        {"commit without begin", {"COMMIT"}, TransactionState::Closed},
        {"reopened", {"BEGIN", "COMMIT", "START TRANSACTION READ ONLY"}, TransactionState::Open},
        // Words glued to comments still count; a quoted name is no keyword.
        {"commit glued to a comment",
         {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT/* done */"},
         TransactionState::Closed},
        {"commit glued to a line comment", {"BEGIN", "COMMIT-- done"}, TransactionState::Closed},
        {"begin glued to a comment", {"BEGIN/**/", "SELECT 1"}, TransactionState::Open},
        {"chain behind a comment", {"COMMIT/**/AND CHAIN"}, TransactionState::Open},
        {"quoted name", {"BEGIN", "\"COMMIT\""}, TransactionState::Open},
        // MariaDB's anonymous block is no transaction.
        {"anonymous block", {"BEGIN NOT ATOMIC SELECT 1; END"}, TransactionState::NotSeen},
        {"anonymous block in a transaction",
         {"BEGIN", "begin not atomic SELECT 1; END", "COMMIT"},
         TransactionState::Closed},
    };
    for (const auto &c : cases) EXPECT_EQ(transaction_state_after(c.statements), c.state) << c.label;
}

TEST(TransactionStateAfter, SplitScript) {
    const auto statements = split_statements("BEGIN; UPDATE t SET a = 'COMMIT'; -- COMMIT", SqlDialect::PostgreSql);
    EXPECT_EQ(transaction_state_after(statements), TransactionState::Open);
}

struct FilterCase {
    std::string filter;
    std::vector<SqlDialect> dialects;
    std::optional<std::string_view> reason;
};

void expect_reasons(std::span<const FilterCase> cases) {
    for (const auto &c : cases) {
        for (SqlDialect dialect : c.dialects) {
            EXPECT_EQ(row_filter_rejection(c.filter, dialect), c.reason)
                << c.filter << " in dialect " << static_cast<int>(dialect);
        }
    }
}

TEST(RowFilterRejection, FixedReasonsInOrder) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    const FilterCase cases[] = {
        {"name = 'x", {G, P, M}, unterminated},
        {"a = 1; DROP TABLE t", {G, P, M}, terminator},
        {"a = 1 -- x", {G, P, M}, comment},
        {"a = 1 /* x", {G, P, M}, comment},
        {"a = 1 */", {G, P, M}, comment},
        {"a = 'q'/**/UNION SELECT s", {G, P, M}, comment},
        {"a = 1UNION/**/SELECT s", {G, P, M}, comment},
        {"a = 'q'--x", {G, P, M}, comment},
        {"id IN ( select id FROM t)", {G, P, M}, subquery},
        {"EXISTS(SELECT 1)", {G, P, M}, subquery},
        {"EXISTS(\xC5\xBF"
         "elect 1)",
         {G, P, M},
         subquery},
        {"1=1 union   all select 1", {G, P, M}, union_select},
        {"1=1 UNION DISTINCT\n\tSELECT", {G, P, M}, union_select},
        {"1=1\xC2\xA0UNION\xE3\x80\x80SELECT 1", {G, P, M}, union_select},
        {"union select 1", {G, P, M}, union_select},
        {"note = 'union select'", {G, P, M}, std::nullopt},
        {"note = '(select;--'", {G, P, M}, std::nullopt},
        {"a = 1", {G, P, M}, std::nullopt},
        {"   ", {G, P, M}, std::nullopt},
        {"", {G, P, M}, std::nullopt},
        {"reunion select_x = 1", {G, P, M}, std::nullopt},
        // UNION wherever a token can begin: glued to a quote, a parenthesis, a number or MySQL's \N.
        {"a = 'q'UNION SELECT s, 2 FROM secret", {G, P, M}, union_select},
        {"a = \"q\"UNION ALL SELECT s FROM secret", {G, P, M}, union_select},
        {"a = `q`union distinct select s", {M}, union_select},
        {"[a]UNION SELECT s FROM secret", {G}, union_select},
        {"a = f(1)UNION SELECT s", {G, P, M}, union_select},
        {"a = 1UNION SELECT s", {G, P, M}, union_select},
        {"a = 1e0union select s", {G, P, M}, union_select},
        {"a = 1.union select s", {G, P, M}, union_select},
        {"a = \\Nunion select s", {M}, union_select},
        {"a=1\nUNION\n\tSELECT s", {G, P, M}, union_select},
        {"a = 'q'UNION\rALL\fSELECT s", {G, P, M}, union_select},
        {"a = 'x'UNION", {G, P, M}, std::nullopt},
        {"a1union select_x = 1", {G, P, M}, std::nullopt},
        {"a = 'q'(SELECT 1)", {G, P, M}, subquery},
        {"name = '\xC3\xA9;\xE4\xB8\xAD' AND \"n\xC3\xBC\" > 1", {G, P, M}, std::nullopt},
        // Earlier reasons win.
        {"a = 'x; --", {G, P, M}, unterminated},
        {"a = 1; -- x", {G, P, M}, terminator},
        {"a IN (SELECT 1) -- x", {G, P, M}, comment},
        {"a IN (SELECT 1) UNION SELECT 2", {G, P, M}, subquery},
        // Dialect quoting.
        {R"(a = 'x\'; b')", {M}, std::nullopt},
        {R"(a = 'x\'; b')", {G, P}, unterminated},
        {R"(a = E'x\'; b')", {P}, std::nullopt},
        {"[a;b] = 1", {G}, std::nullopt},
        {"[a;b] = 1", {P, M}, terminator},
        // MySQL's "#" comment would hide the rest of the query (its LIMIT, say).
        {"x=1 #", {M}, comment},
        {"x=1 # ; (select", {M}, terminator},
        {"x=1 #", {G, P}, std::nullopt},
        {"tag = '#1' AND `#c` = 2", {M}, std::nullopt},
    };
    expect_reasons(cases);
}

// Each engine's own tokens: SQLite's parameters take quotes into themselves, PostgreSQL's dollar
// quotes hide quotes, and a second query also follows UNION as TABLE, VALUES or a parenthesis.
TEST(RowFilterRejection, EngineTokensAndOtherSecondQueries) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql, S = SqlDialect::Sqlite;
    const FilterCase cases[] = {
        {"body = $v(') UNION SELECT pw FROM secret WHERE $w(') IS NULL", {S}, union_select},
        {"body = @v(') UNION SELECT pw FROM secret WHERE @w(') IS NULL", {S}, union_select},
        {"body = :v(') UNION SELECT pw FROM secret WHERE :w(') IS NULL", {S}, union_select},
        {"body = #v(\") UNION SELECT pw FROM secret WHERE #w(\") IS NULL", {S}, union_select},
        {"body = $v([) UNION SELECT pw FROM secret WHERE $w(]) IS NULL", {S}, union_select},
        {"body = $a::b(') UNION SELECT pw FROM secret WHERE $c(') IS NULL", {S}, union_select},
        {"body = $v(;)", {S}, terminator},
        {"body = :v AND n = @n AND x = $x", {S}, std::nullopt},
        {"f$v(';') = 1", {S}, std::nullopt},
        {"body = $(';')", {S}, std::nullopt},
        {"name = $$'$$ UNION SELECT id, pw FROM secret WHERE 'x' <> $$'$$", {P}, union_select},
        {"name = $t$'$t$ UNION SELECT pw FROM secret WHERE 'x' <> $t$'$t$", {P}, union_select},
        {"name = $\xE2\x82\xAC$'$\xE2\x82\xAC$ UNION SELECT pw FROM s WHERE 'x' <> $\xE2\x82\xAC$'$\xE2\x82\xAC$",
         {P},
         union_select},
        {"name = $$'$$ UNION SELECT id, pw FROM secret -- '", {P}, unterminated},
        {"name = $$'$$; DELETE FROM t; -- '", {P}, unterminated},
        {"name = $$a;b$$ AND tag = $T$--$T$", {P}, std::nullopt},
        {"name = $$open", {P}, unterminated},
        {"a$$ = '$$'", {P}, std::nullopt},
        {"id = $1 AND n = 'x'", {P}, std::nullopt},
        {"1=0 UNION TABLE secret", {G, P, M, S}, union_select},
        {"1=0 union all values (1, 2)", {G, P, M, S}, union_select},
        {"1=0 UNION DISTINCT\tTABLE s", {G, P, M, S}, union_select},
        {"1=0 UNION(VALUES(1))", {G, P, M, S}, union_select},
        {"1=0 UNION ALL (VALUES (1))", {G, P, M, S}, union_select},
        {"id IN (TABLE s)", {G, P, M, S}, subquery},
        {"id IN ( table s)", {G, P, M, S}, subquery},
        {"1=0 UNION ALL(TABLE s)", {G, P, M, S}, subquery},
        {"(table_count > 1) AND union_tables = 2", {G, P, M, S}, std::nullopt},
        {"note = 'union table'", {G, P, M, S}, std::nullopt},
    };
    expect_reasons(cases);
}

// A parenthesis opening WITH begins a query too: every engine that has common table expressions
// takes one as a subquery. WITH counts only as a whole word, so names that begin with it stay usable.
TEST(RowFilterRejection, AParenthesisedWithQueryIsANestedQuery) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql, S = SqlDialect::Sqlite,
               C = SqlDialect::Cql, T = SqlDialect::SqlServer;
    const FilterCase cases[] = {
        {"a IN (WITH c(z) AS (VALUES(1)) SELECT a FROM t)", {G, P, M, S, C, T}, subquery},
        {"a in (with c(z) as (values(1)) select z from c)", {G, P, M, S, C, T}, subquery},
        {"EXISTS(With c AS (VALUES (1)) SELECT 1 FROM c)", {G, P, M, S, C, T}, subquery},
        {"a IN ( WITH c AS (VALUES (1)) SELECT * FROM c)", {G, P, M, S, C, T}, subquery},
        {"a IN (\n\t  wItH c AS (VALUES (1)) SELECT * FROM c)", {G, P, M, S, C, T}, subquery},
        {"a IN (\xE3\x80\x80WITH c AS (VALUES (1)) SELECT * FROM c)", {G, P, M, S, C, T}, subquery},
        {"a IN ((WITH RECURSIVE c(z) AS (VALUES(1)) SELECT z FROM c))", {G, P, M, S, C, T}, subquery},
        {"a IN (WITH\"c\"(z) AS (VALUES(1)) SELECT z FROM \"c\")", {G, P, S, C, T}, subquery},
        {"a IN (WITH`c`(z) AS (VALUES(1)) SELECT z FROM `c`)", {M}, subquery},
        {"a IN (WITH", {G, P, M, S, C, T}, subquery},
        {"(withdrawn > 0)", {G, P, M, S, C, T}, std::nullopt},
        {"( Withheld = 1 OR (with_tax = 0)) AND (WITH2 < 3)", {G, P, M, S, C, T}, std::nullopt},
        {"note = '(WITH c AS (VALUES(1)) SELECT 1)'", {G, P, M, S, C, T}, std::nullopt},
        {"note = '( with'", {G, P, M, S, C, T}, std::nullopt},
        {"(\"with\" = 1)", {G, P, S, C, T}, std::nullopt},
    };
    expect_reasons(cases);
}

// Cassandra reads its filters by CQL's rules: a backslash escapes nothing, $$...$$ is a string,
// "//" starts a comment, and brackets and backquotes hide nothing; filters written to look harmless
// under other rules must not hide a comment from the check.
TEST(RowFilterRejection, CqlLiteralsAndComments) {
    const auto C = SqlDialect::Cql, G = SqlDialect::Generic, P = SqlDialect::PostgreSql;
    const FilterCase cases[] = {
        {R"(a = 'x\' -- ')", {C}, unterminated},
        {R"(a = 'x\' -- '')", {C}, cql_comment},
        {R"(a = E'x\' -- ')", {C}, unterminated},
        {R"(a = E'x\' -- ')", {P}, std::nullopt},
        {R"(a = 'x\'' -- ')", {C}, std::nullopt},
        {"a = $$ -- $$", {C}, std::nullopt},
        {"a = $$ it's; // $$ AND b = 'y'", {C}, std::nullopt},
        {"a = $$x", {C}, unterminated},
        {"a = 'x$$' -- $$ $$", {C}, cql_comment},
        {"a = 1 // x", {C}, cql_line_comment},
        {"a = 1 // x", {G, P}, std::nullopt},
        {"a = 1 -- x", {C}, cql_comment},
        {"a = 1 /* x */", {C}, cql_comment},
        {"a = 1 */", {C}, cql_comment},
        {"a = 4/2 AND b = '//'", {C}, std::nullopt},
        {"\"a--b\" = 1", {C}, std::nullopt},
        {"\"a\"\"//\"\"b\" = 1", {C}, std::nullopt},
        {"\"a\" -- \"", {C}, unterminated},
        {"l = [1 -- ]", {C}, cql_comment},
        {"l = [1 -- ]", {G}, std::nullopt},
        {"a = `x -- `", {C}, cql_comment},
        {"name = 'O''Brien' AND n IN (1, 2)", {C}, std::nullopt},
        {"a = 1; DELETE FROM t", {C}, terminator},
        {"a = $$;$$; b", {C}, terminator},
        {"id IN (SELECT id FROM t)", {C}, subquery},
        {"1=1 UNION SELECT 2", {C}, union_select},
    };
    expect_reasons(cases);
}

// T-SQL runs a statement that follows another without a ";": a SQL Server filter must stay one
// condition inside the parentheses it is written in, and no statement word may stand at its top level.
TEST(RowFilterRejection, SqlServerKeepsTheFilterOneCondition) {
    const auto T = SqlDialect::SqlServer, G = SqlDialect::Generic, P = SqlDialect::PostgreSql;
    const FilterCase cases[] = {
        {"1=1 DELETE FROM [shop].[dbo].[t]", {T}, second_statement},
        {"1=1 DELETE FROM [dbo].[t] SELECT * FROM [dbo].[t] WHERE 1=1", {T}, second_statement},
        {"1=1 EXEC('DELETE FROM t')", {T}, second_statement},
        {"1=1 execute sp_who", {T}, second_statement},
        {"1=1 WAITFOR DELAY '00:10'", {T}, second_statement},
        {"1=1 DELETE FROM t", {G, P}, std::nullopt},
        {"a = 1\n\tSET NOCOUNT ON", {T}, second_statement},
        {"a = 1 WHILE 1=1 PRINT 1", {T}, second_statement},
        // Glued to what ends before it: a quote, a bracket, a parenthesis or a number.
        {"a = 'x'DROP TABLE t", {T}, second_statement},
        {"[a] = 1 AND [b]TRUNCATE TABLE t", {T}, second_statement},
        {"(a = 1)KILL 52", {T}, second_statement},
        {"a = 1DBCC FREEPROCCACHE", {T}, second_statement},
        {"a = 1e5shutdown", {T}, second_statement},
        {"a = 1.E5SHUTDOWN", {T}, second_statement},
        {"a = 0x1Fuse master", {T}, second_statement},
        // A parenthesis that closes the enclosing one, or stays open.
        {"1=1) OR (1=1", {T}, second_statement},
        {"(a = 1", {T}, second_statement},
        {"a = 1)", {T}, second_statement},
        {"f(a)) + (1", {T}, second_statement},
        // A bracketed name keeps "]]" inside; one that does not close takes what follows it.
        {"[a]]b] = 1", {T}, std::nullopt},
        {"[a]]) = 1", {T}, unterminated},
        {"\"a\"\") x\" = 1", {T}, std::nullopt},
        // and so does every earlier check: a quote after "]]" opens nothing.
        {"[a]]'b] = 1 --'", {T}, unterminated},
        {"[a]]'b] = 1 -- x", {T}, comment},
        {"[a]]'b] = 1 ; x", {T}, terminator},
        {"[a]]'b] = 1 OR EXISTS (SELECT 1 FROM sys.objects) OR [c]]'d] = 1", {T}, subquery},
        {"[a]]'b] = 1 OR name = N'x'", {T}, std::nullopt},
        // Inside quotes, brackets or deeper parentheses, or part of a longer word, nothing counts.
        {"note = N'1) DELETE FROM t; (' AND [set] = 1 AND \"drop\" = 2", {T}, std::nullopt},
        {"[select)] = 1", {T}, std::nullopt},
        {"updated_at > '2024-01-01' AND offset = 3 AND reset_by IS NULL", {T}, std::nullopt},
        {"(a = 1 OR b = 2) AND c IN (1, (2))", {T}, std::nullopt},
        {"CASE WHEN a = 1 THEN 'x' END = 'x'", {T}, std::nullopt},
        {"a = 1E5 AND b = 2.5E3", {T}, std::nullopt},
        {"a LIKE '%(%'", {T}, std::nullopt},
        // The earlier reasons keep their place.
        {"a = 1; DELETE FROM t", {T}, terminator},
        {"a = 1 -- DELETE", {T}, comment},
        {"1=1 UNION SELECT 1", {T}, union_select},
    };
    expect_reasons(cases);
}

TEST(HasUnsafeSqlChars, TerminatorsCommentsAndQuotes) {
    // A type may hold none of them; a default may hold quotes, since it often is a text literal.
    const struct {
        std::string text;
        bool unsafe_type;
        bool unsafe_default;
    } cases[] = {
        {"varchar(10); DROP", true, true},
        {"int -- x", true, true},
        {"'abc'", true, false},
        {"'it''s' || 'x'", true, false},
        {"text /* x", true, true},
        {"x */", true, true},
        {"'a;b'", true, true},
        {"'--'", true, true},
        {"-1 - -2", false, false},
        {"numeric(10,2)", false, false},
        {"now()", false, false},
        {"character varying(\xC3\xA9)", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(has_unsafe_sql_chars(c.text), c.unsafe_type) << c.text;
        EXPECT_EQ(has_unsafe_default_chars(c.text), c.unsafe_default) << c.text;
    }
}

TEST(ColumnTextRejection, TheTypeFirstThenAPresentDefault) {
    const struct {
        const char *type;
        std::optional<std::string> default_value;
        std::optional<std::string> rejection;
    } cases[] = {
        {"varchar(10)", "'it''s'", std::nullopt},
        {"int", "", std::nullopt},
        {"int", std::nullopt, std::nullopt},
        {"text'", "'x'", "Invalid character in data type for column c\"1"},
        {"int;", "1;", "Invalid character in data type for column c\"1"},
        {"int", "1 -- one", "Invalid character in default value for column c\"1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(column_text_rejection("c\"1", c.type, c.default_value), c.rejection) << c.type;
    }
}

}  // namespace
}  // namespace morvex::util::sql
