// The statement trace on the real test server: every kind of statement a connection sends is kept
// with its protocol, parameters and declared parameter types, in sending order; what is never sent
// (a refused text, the liveness check) is not, and a trace sees only what was sent while it lived.
#include <functional>

#include "db/pg_common/statement_trace.hpp"
#include "pg/pg_test_support.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::PgTest;

class StatementTraceTest : public PgTest {};

TEST_F(StatementTraceTest, KeepsEachSentStatementWithItsProtocolAndParameters) {
    auto connection = connect();
    ASSERT_NE(connection, nullptr);
    // Takes each result and reports success, so a case can fail only through the statement itself,
    // not through what it returned.
    auto ignore = [](const PGresult &) { return runtime::ok(); };

    // One way of sending. send returns ok when the connection behaved as the case wants, so cases
    // that expect a refusal turn the result round; expected is the whole trace, empty where
    // nothing may be recorded.
    struct Case {
        std::string name;
        std::function<Result<void>()> send;
        std::vector<TracedStatement> expected;
    };
    // All cases share the one connection, so the failed statement must leave it usable for the two
    // after it.
    const std::vector<Case> cases = {
        {"simple text of two statements",
         [&] { return run(connection->simple_query("SELECT 1; SELECT 2", ignore)); },
         {{"SELECT 1; SELECT 2", TracedProtocol::Simple, {}, {}}}},
        {"extended, replies dropped",
         [&] { return run(connection->execute_discarding("SELECT 3")); },
         {{"SELECT 3", TracedProtocol::Extended, {}, {}}}},
        {"extended with a text and a NULL bound",
         [&] {
             // Type 0 for both parameters leaves the types to the server, which takes them from
             // the casts in the text. The quote in x'y stays single, since a bound value is not
             // escaped.
             auto rows = run(connection->query("SELECT $1::text AS a, $2::int AS b", {"x'y", std::nullopt}));
             return rows ? runtime::ok() : Result<void>(rows.error());
         },
         {{"SELECT $1::text AS a, $2::int AS b", TracedProtocol::Extended, {0, 0}, {"x'y", std::nullopt}}}},
        {"described without executing",
         [&] {
             auto columns = run(connection->describe_columns("SELECT 4 AS four"));
             return columns ? runtime::ok() : Result<void>(columns.error());
         },
         {{"SELECT 4 AS four", TracedProtocol::PrepareOnly, {}, {}}}},
        {"a failing statement was still sent",
         [&] {
             return run(connection->execute_discarding("SELECT * FROM no_such_table_here")).ok()
                        ? make_error("the statement should have failed")
                        : runtime::ok();
         },
         {{"SELECT * FROM no_such_table_here", TracedProtocol::Extended, {}, {}}}},
        {"a text holding U+0000 is refused before sending",
         [&] {
             // The length is given because a plain literal would end at the NUL: 10 characters
             // with it, only the 8 of SELECT ' without.
             return run(connection->execute_discarding(std::string("SELECT '\0'", 10))).ok()
                        ? make_error("the statement should have been refused")
                        : runtime::ok();
         },
         {}},
        {"the liveness check is no statement",
         [&] { return run(connection->ping()) ? runtime::ok() : make_error("ping"); },
         {}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new trace for each case starts empty, so neither connecting nor the earlier cases show
        // up in it.
        StatementTrace trace;
        auto sent = c.send();
        ASSERT_TRUE(sent.ok()) << sent.message();
        const auto statements = trace.statements();
        // Stops here on a mismatch, since the loop below indexes both lists with one i. For the
        // two cases expecting nothing this is the whole check.
        ASSERT_EQ(statements.size(), c.expected.size());
        for (std::size_t i = 0; i < statements.size(); ++i) {
            EXPECT_EQ(statements[i].sql, c.expected[i].sql);
            EXPECT_EQ(statements[i].protocol, c.expected[i].protocol);
            EXPECT_EQ(statements[i].parameter_types, c.expected[i].parameter_types);
            EXPECT_EQ(statements[i].parameters, c.expected[i].parameters);
        }
    }
}

TEST_F(StatementTraceTest, EachTraceSeesWhatWasSentWhileItLivedInOrder) {
    auto connection = connect();
    ASSERT_NE(connection, nullptr);
    const auto texts = [](const std::vector<TracedStatement> &statements) {
        std::vector<std::string> sql;
        for (const auto &statement : statements) sql.push_back(statement.sql);
        return sql;
    };

    ASSERT_TRUE(run(connection->execute_discarding("SELECT 'before'")).ok());
    StatementTrace outer;
    ASSERT_TRUE(run(connection->execute_discarding("SELECT 'outer'")).ok());
    {
        // Lives only inside this block: both traces record the same statement, and the end of the
        // inner one must leave the outer one recording.
        StatementTrace inner;
        ASSERT_TRUE(run(connection->execute_discarding("SELECT 'both'")).ok());
        EXPECT_EQ(texts(inner.statements()), std::vector<std::string>{"SELECT 'both'"});
    }
    ASSERT_TRUE(run(connection->execute_discarding("SELECT 'outer again'")).ok());
    EXPECT_EQ(texts(outer.statements()),
              (std::vector<std::string>{"SELECT 'outer'", "SELECT 'both'", "SELECT 'outer again'"}));
    // Filters by a piece of the text: of the three recorded statements only one holds it.
    EXPECT_EQ(texts(outer.containing("both")), std::vector<std::string>{"SELECT 'both'"});
}

}  // namespace
}  // namespace morvex::db::pg_common
