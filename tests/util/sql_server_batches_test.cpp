// SQL Server batches: GO lines with repeat counts (recognised only outside literals and block
// comments), statements that need a batch of their own, and repeats that are never expanded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/sql/sql_server_batches.hpp"

namespace morvex::util::sql {
namespace {

using Batches = std::vector<std::pair<std::string, std::uint32_t>>;

// Flattens each GoBatch into a pair of text and repeat count, so a test can compare the whole list
// at once, including the order and number of batches.
Batches go_batches(std::string_view script) {
    Batches out;
    for (const GoBatch &batch : split_go_batches(script)) out.emplace_back(batch.text, batch.repeat);
    return out;
}

// A line that fails to parse as GO with an optional count is kept as batch text and separates
// nothing. "GO 4294967296" is one above the uint32_t maximum, so the line stays under SELECT 1 and
// the batch runs once.
TEST(SplitGoBatches, GoLinesAndRepeatCounts) {
    const struct {
        const char *label;
        std::string script;
        // The count on a GO line belongs to the text before it, and text after the last GO gets 1.
        // A blank batch vanishes together with its count: in "GO\n  \nGO 5\nSELECT 1\nGO\n" the 5
        // applies to blank text only, so SELECT 1 still has a repeat of 1.
        Batches expected;
    } cases[] = {
        {"counts", "SELECT 1\nGO\nSELECT 2\ngo 3", {{"SELECT 1", 1}, {"SELECT 2", 3}}},
        {"zero drops the batch", "SELECT 1\nGO 0\nSELECT 2", {{"SELECT 2", 1}}},
        {"plus sign and largest count",
         "SELECT 1\nGo +2\nSELECT 2\nGO 4294967295\n",
         {{"SELECT 1", 2}, {"SELECT 2", 4294967295u}}},
        {"letters after GO", "SELECT 1\nGO x\n", {{"SELECT 1\nGO x", 1}}},
        {"block comment after GO", "SELECT 1\nGO /* c */\n", {{"SELECT 1\nGO /* c */", 1}}},
        {"line comment after GO", "SELECT 1\nGO 2 -- twice\nSELECT 2", {{"SELECT 1", 2}, {"SELECT 2", 1}}},
        {"count above the range", "SELECT 1\nGO 4294967296", {{"SELECT 1\nGO 4294967296", 1}}},
        {"sign alone", "SELECT 1\nGO +", {{"SELECT 1\nGO +", 1}}},
        {"negative count", "SELECT 1\nGO -1", {{"SELECT 1\nGO -1", 1}}},
        {"third token", "SELECT 1\nGO 1 2", {{"SELECT 1\nGO 1 2", 1}}},
        {"blanks and carriage return", "SELECT 1\n\t go\xE3\x80\x80\r\nSELECT 2", {{"SELECT 1", 1}, {"SELECT 2", 1}}},
        {"empty batches", "GO\n  \nGO 5\nSELECT 1\nGO\n", {{"SELECT 1", 1}}},
        {"GO inside a string", "SELECT 'a\nGO\nb'\nGO", {{"SELECT 'a\nGO\nb'", 1}}},
        {"GO after a doubled quote", "SELECT 'it''s\nGO\n'", {{"SELECT 'it''s\nGO\n'", 1}}},
        {"GO inside a bracketed name", "SELECT [a]]\nGO\n]", {{"SELECT [a]]\nGO\n]", 1}}},
        {"GO inside a double-quoted name", "SELECT \"a\nGO\n\"", {{"SELECT \"a\nGO\n\"", 1}}},
        {"GO inside a block comment", "/* a\nGO\n*/ SELECT 1", {{"/* a\nGO\n*/ SELECT 1", 1}}},
        {"quote inside a line comment", "SELECT 1 -- it's\nGO\nSELECT 2", {{"SELECT 1 -- it's", 1}, {"SELECT 2", 1}}},
        {"closed string before GO", "SELECT '[' + \"/*\"\nGO", {{"SELECT '[' + \"/*\"", 1}}},
    };
    for (const auto &c : cases) EXPECT_EQ(go_batches(c.script), c.expected) << c.label;
}

// The opening keywords decide, after any leading comment and in either case; the same words inside
// a literal don't count. SCHEMA depends on the verb: CREATE and CREATE OR ALTER need their own
// batch, plain ALTER does not.
TEST(NeedsOwnBatch, ModuleDefinitions) {
    const struct {
        const char *statement;
        bool own;
    } cases[] = {
        {"CREATE VIEW v AS SELECT 1", true},
        {"create procedure p as select 1", true},
        {"ALTER PROC p AS SELECT 1", true},
        {"/* c */ CREATE FUNCTION(f)", true},
        {"CREATE TRIGGER t ON a AFTER INSERT AS SELECT 1", true},
        {"CREATE SCHEMA s", true},
        {"CREATE OR ALTER VIEW v AS SELECT 1", true},
        {"CREATE OR ALTER SCHEMA s", true},
        {"ALTER SCHEMA s TRANSFER t", false},
        {"CREATE TABLE t (a int)", false},
        {"CREATE OR REPLACE VIEW v AS SELECT 1", false},
        {"SELECT 'CREATE VIEW'", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(needs_own_batch(c.statement), c.own) << c.statement;
}

TEST(SplitSqlServerBatch, ModuleStatementsRunAlone) {
    // Neighbouring ordinary statements are gathered into one text, joined by ";\n", until a module
    // statement closes the run. Here the table and the insert share a text, the view stands alone,
    // and the last SELECT starts a new text. A view's text ends at its semicolon, unlike a
    // procedure body without BEGIN.
    EXPECT_EQ(split_sql_server_batch("CREATE TABLE t (a int); INSERT INTO t VALUES (1); "
                                     "CREATE VIEW v AS SELECT a FROM t; SELECT * FROM v"),
              (std::vector<std::string>{"CREATE TABLE t (a int);\nINSERT INTO t VALUES (1)",
                                        "CREATE VIEW v AS SELECT a FROM t", "SELECT * FROM v"}));
    // With no module statement the batch comes back as written: the blank after the semicolon is
    // not turned into a line break.
    EXPECT_EQ(split_sql_server_batch("SELECT 1; SELECT 2"), (std::vector<std::string>{"SELECT 1; SELECT 2"}));
    // Two modules in a row leave no empty text between them or after the final semicolon.
    EXPECT_EQ(split_sql_server_batch("CREATE VIEW a AS SELECT 1; CREATE VIEW b AS SELECT 2;"),
              (std::vector<std::string>{"CREATE VIEW a AS SELECT 1", "CREATE VIEW b AS SELECT 2"}));
}

// The order a driver sends the texts in: each group's texts in order, that sequence `repeat` times.
std::vector<std::string> sending_order(const std::vector<SqlServerBatchGroup> &groups) {
    // Expands every repeat in memory, so call it only with small counts. The test of the largest
    // count reads the group's fields instead.
    std::vector<std::string> texts;
    for (const auto &group : groups) {
        for (std::uint32_t round = 0; round < group.repeat; ++round) {
            texts.insert(texts.end(), group.texts.begin(), group.texts.end());
        }
    }
    return texts;
}

TEST(SplitSqlServerScript, GroupsRepeatWholeBatchesInOrder) {
    EXPECT_EQ(sending_order(split_sql_server_script("SELECT 1\nGO\nSELECT 2\ngo 3")),
              (std::vector<std::string>{"SELECT 1", "SELECT 2", "SELECT 2", "SELECT 2"}));
    // The repeat covers the whole batch, giving table, view, table, view. Repeating each text by
    // itself would give table, table, view, view.
    EXPECT_EQ(sending_order(split_sql_server_script("CREATE TABLE t (a int); CREATE VIEW v AS SELECT a FROM t\nGO 2")),
              (std::vector<std::string>{"CREATE TABLE t (a int)", "CREATE VIEW v AS SELECT a FROM t",
                                        "CREATE TABLE t (a int)", "CREATE VIEW v AS SELECT a FROM t"}));
    // The largest count costs nothing until the batches are sent.
    const auto groups = split_sql_server_script("SELECT 1\nGO 4294967295");
    // Stops the test here on a wrong size, because the next lines index groups[0].
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].texts, (std::vector<std::string>{"SELECT 1"}));
    EXPECT_EQ(groups[0].repeat, 4294967295u);
}

// SQL Server takes a module body without BEGIN ... END to the end of its batch: none of its
// statements may run at once against live tables.
TEST(SplitSqlServerBatch, ModuleBodiesWithoutBeginRunToTheEndOfTheBatch) {
    const struct {
        const char *label;
        std::string batch;
        // A body that runs to the end of the batch keeps its final semicolon, while the CREATE
        // TABLE before it loses its own. With BEGIN ... END the module stops at END, so SELECT 2
        // becomes a separate text. In [a]];b] the doubled bracket is part of the name, so the
        // semicolon after it cuts nothing.
        std::vector<std::string> texts;
    } cases[] = {
        {"procedure",
         "CREATE TABLE t (a int); CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT a FROM t;",
         {"CREATE TABLE t (a int)", "CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT a FROM t;"}},
        {"trigger",
         "CREATE TRIGGER tr ON t AFTER INSERT AS INSERT INTO log VALUES (1); UPDATE c SET n = n + 1;",
         {"CREATE TRIGGER tr ON t AFTER INSERT AS INSERT INTO log VALUES (1); UPDATE c SET n = n + 1;"}},
        {"block body",
         "CREATE PROCEDURE p AS BEGIN SET NOCOUNT ON; SELECT 1; END; SELECT 2",
         {"CREATE PROCEDURE p AS BEGIN SET NOCOUNT ON; SELECT 1; END", "SELECT 2"}},
        {"doubled bracket",
         "SELECT [a]];b]; CREATE VIEW v AS SELECT 1",
         {"SELECT [a]];b]", "CREATE VIEW v AS SELECT 1"}},
    };
    for (const auto &c : cases) EXPECT_EQ(split_sql_server_batch(c.batch), c.texts) << c.label;
    // GO does end an open module body: EXEC p arrives as a text of its own and is not swallowed by
    // the procedure.
    EXPECT_EQ(sending_order(split_sql_server_script("CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT 1\nGO\nEXEC p")),
              (std::vector<std::string>{"CREATE PROCEDURE p AS SET NOCOUNT ON; SELECT 1", "EXEC p"}));
}

}  // namespace
}  // namespace morvex::util::sql
