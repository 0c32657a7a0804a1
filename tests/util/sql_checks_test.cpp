// Session-state, transaction-state and row-filter judgements: what inside quotes never counts, the
// fixed rejection texts in their order, and each dialect's quoting and comment rules.
#include <gtest/gtest.h>

#include <optional>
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

TEST(ChangesSessionState, KeywordsAndFunctions) {
    const struct {
        std::string statement;
        bool changes;
    } cases[] = {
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
        EXPECT_EQ(changes_session_state({c.statement}), c.changes) << c.statement;
    }
    EXPECT_TRUE(changes_session_state({"SELECT 1", "SET x = 1"}));
    EXPECT_FALSE(changes_session_state({}));
}

TEST(SqlServerChangesSessionState, SetOptionsAndImpersonation) {
    const struct {
        std::string script;
        bool changes;
    } cases[] = {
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
    for (const auto &c : cases) EXPECT_EQ(sql_server_changes_session_state(c.script), c.changes) << c.script;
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
    };
    for (const auto &c : cases) EXPECT_EQ(transaction_state_after(c.statements), c.state) << c.label;
}

TEST(TransactionStateAfter, SplitScript) {
    const auto statements = split_statements("BEGIN; UPDATE t SET a = 'COMMIT'; -- COMMIT", SqlDialect::PostgreSql);
    EXPECT_EQ(transaction_state_after(statements), TransactionState::Open);
}

TEST(RowFilterRejection, FixedReasonsInOrder) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    const struct {
        std::string filter;
        std::vector<SqlDialect> dialects;
        std::optional<std::string_view> reason;
    } cases[] = {
        {"name = 'x", {G, P, M}, unterminated},
        {"a = 1; DROP TABLE t", {G, P, M}, terminator},
        {"a = 1 -- x", {G, P, M}, comment},
        {"a = 1 /* x", {G, P, M}, comment},
        {"a = 1 */", {G, P, M}, comment},
        {"id IN ( select id FROM t)", {G, P, M}, subquery},
        {"EXISTS(SELECT 1)", {G, P, M}, subquery},
        {"EXISTS(\xC5\xBF" "elect 1)", {G, P, M}, subquery},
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
    for (const auto &c : cases) {
        for (SqlDialect dialect : c.dialects) {
            EXPECT_EQ(row_filter_rejection(c.filter, dialect), c.reason)
                << c.filter << " in dialect " << static_cast<int>(dialect);
        }
    }
}

TEST(HasUnsafeSqlChars, TerminatorsCommentsAndQuotes) {
    const struct {
        std::string text;
        bool unsafe;
    } cases[] = {
        {"varchar(10); DROP", true},
        {"int -- x", true},
        {"'abc'", true},
        {"text /* x", true},
        {"x */", true},
        {"numeric(10,2)", false},
        {"now()", false},
        {"character varying(\xC3\xA9)", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(has_unsafe_sql_chars(c.text), c.unsafe) << c.text;
}

}  // namespace
}  // namespace morvex::util::sql
