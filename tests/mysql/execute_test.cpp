// Statements of a MySQL-family script: the collection of the last statement's response (sets
// opened by rows, the row cap, affected rows), then whole runs of statements against MariaDB.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/mysql_common/execute.hpp"
#include "db/mysql_common/result_collector.hpp"
#include "db/mysql_common/session.hpp"
#include "mysql/script_fixture.hpp"
#include "util/query_result.hpp"

namespace morvex::db::mysql_common {
namespace {

using Rows = std::vector<std::vector<nlohmann::json>>;

constexpr std::uint32_t utf8mb4_collation = 45;

ResultColumn int_column(std::string name) { return {std::move(name), {long_type, 0, binary_collation, 11}}; }
ResultColumn text_column(std::string name) { return {std::move(name), {var_string_type, 0, utf8mb4_collation, 80}}; }
ResultColumn bytes_column(std::string name) {
    return {std::move(name), {var_string_type, binary_flag, binary_collation, 16}};
}

// One row as the client hands it; nullopt is SQL NULL.
void feed_row(ResultCollector &collector, const std::vector<std::optional<std::string>> &cells) {
    std::vector<const char *> values;
    std::vector<unsigned long> lengths;
    for (const auto &cell : cells) {
        values.push_back(cell ? cell->data() : nullptr);
        lengths.push_back(cell ? cell->size() : 0);
    }
    collector.row(RowCells{values, lengths});
}

// A set of one INT column "id" holding 0 .. count-1, then its end.
void feed_numbered_set(ResultCollector &collector, int count) {
    const std::vector<ResultColumn> columns{int_column("id")};
    collector.result_set(columns);
    for (int i = 0; i < count; ++i) feed_row(collector, {std::to_string(i)});
    collector.end_of_result(0);
}

records::QueryResult finish(ResultCollector collector, AffectedCount count) {
    return std::move(collector).finish(count, 7);
}

TEST(MySqlResultCollector, ConvertsEachCellByItsColumnAndPadsShortRows) {
    ResultCollector collector;
    const std::vector<ResultColumn> columns{int_column("n"), text_column("note"), bytes_column("raw")};
    collector.result_set(columns);
    feed_row(collector, {"1", "a", std::string("\x00\xff", 2)});
    feed_row(collector, {"-2", std::nullopt, ""});
    feed_row(collector, {"3"});  // fewer cells than columns
    collector.end_of_result(0);

    const auto result = finish(std::move(collector), AffectedCount::none);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"n", "note", "raw"}));
    EXPECT_EQ(result.rows, (Rows{{1, "a", "0x00ff"}, {-2, nullptr, "0x"}, {3, nullptr, nullptr}}));
    EXPECT_TRUE(result.is_select);
    EXPECT_EQ(result.execution_time_ms, 7u);
    EXPECT_TRUE(result.notices.empty());
    EXPECT_FALSE(result.total_rows.has_value());
}

// A procedure's response: result sets, each with its end, and the call's own end of result.
TEST(MySqlResultCollector, RowsOpenSetsAndTheLastSetIsShown) {
    ResultCollector collector;
    feed_numbered_set(collector, 2);
    collector.end_of_result(3);  // a statement between them without a result set
    const std::vector<ResultColumn> name{text_column("name")};
    collector.result_set(name);  // announced but without rows: no set
    collector.end_of_result(0);
    feed_numbered_set(collector, 3);
    collector.end_of_result(1);

    EXPECT_TRUE(collector.opened_a_set());
    EXPECT_EQ(collector.rowless_columns(), std::vector<std::string>{"name"});
    const auto result = finish(std::move(collector), AffectedCount::server);
    EXPECT_EQ(result.columns, std::vector<std::string>{"id"});
    EXPECT_EQ(result.rows, (Rows{{0}, {1}, {2}}));
    EXPECT_TRUE(result.is_select);
    EXPECT_EQ(result.rows_affected, 4u);
    EXPECT_EQ(result.notices, std::vector<std::string>{"The query returned 2 result sets; showing the last one."});
}

TEST(MySqlResultCollector, RowsPastTheCapAreOnlyCounted) {
    struct Case {
        const char *label;
        int rows;
        std::size_t kept;
        std::optional<std::uint64_t> total;
    };
    const Case cases[] = {
        {"below the cap", 3, 3, std::nullopt},
        {"exactly the cap", 50'000, 50'000, std::nullopt},
        {"one past the cap", 50'001, 50'000, 50'001},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        feed_numbered_set(collector, c.rows);
        const auto result = finish(std::move(collector), AffectedCount::none);
        ASSERT_EQ(result.rows.size(), c.kept) << c.label;
        EXPECT_EQ(records::json_of(result.rows[c.kept - 1]), std::vector<nlohmann::json>{c.kept - 1}) << c.label;
        EXPECT_EQ(result.total_rows, c.total) << c.label;
        if (c.total) {
            EXPECT_EQ(result.notices, std::vector<std::string>{util::row_cap_notice(c.kept, *c.total)}) << c.label;
        } else {
            EXPECT_TRUE(result.notices.empty()) << c.label;
        }
    }
}

TEST(MySqlResultCollector, AffectedRowsAreSummedAndSaturate) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char *label;
        std::vector<std::uint64_t> counts;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"summed", {3, 0, 4}, 7},
        {"largest count", {most}, most},
        {"saturates", {most, 1}, most},
        {"saturates past many", {most / 2 + 1, most / 2 + 1, 5}, most},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        for (std::uint64_t count : c.counts) collector.end_of_result(count);
        EXPECT_EQ(collector.affected_rows(), c.expected) << c.label;
        const auto result = finish(std::move(collector), AffectedCount::server);
        EXPECT_EQ(result.rows_affected, c.expected) << c.label;
        EXPECT_FALSE(result.is_select) << c.label;
        EXPECT_TRUE(result.columns.empty()) << c.label;
    }
}

TEST(MySqlResultCollector, RowReturningStatementWithoutRows) {
    ResultCollector collector;
    const std::vector<ResultColumn> columns{int_column("id"), text_column("name")};
    collector.result_set(columns);
    collector.end_of_result(0);
    EXPECT_FALSE(collector.opened_a_set());
    ASSERT_TRUE(collector.rowless_columns().has_value());

    const auto result = finish(std::move(collector), AffectedCount::server_or_returned);
    EXPECT_EQ(result.columns, (std::vector<std::string>{"id", "name"}));
    EXPECT_TRUE(result.rows.empty());
    EXPECT_TRUE(result.is_select);
    EXPECT_EQ(result.rows_affected, 0u);
    EXPECT_TRUE(result.notices.empty());

    ResultCollector write;  // an end of result without an announced set leaves no names
    write.end_of_result(2);
    EXPECT_FALSE(write.rowless_columns().has_value());
    EXPECT_FALSE(write.returned_rows());
    EXPECT_EQ(finish(std::move(write), AffectedCount::none).rows_affected, 0u);  // reported only for a write
}

// A write's count is its end of result's, or, when it returned rows (RETURNING), those rows: MariaDB
// ends them with no count.
TEST(MySqlResultCollector, AWriteThatReturnsItsRowsCountsThem) {
    struct Case {
        const char *label;
        int rows;
        std::uint64_t end_count;
        AffectedCount count;
        std::uint64_t affected;
        bool is_select;
    };
    const Case cases[] = {
        {"returned rows", 3, 0, AffectedCount::server_or_returned, 3, true},
        {"no set", -1, 2, AffectedCount::server_or_returned, 2, false},
        {"a call's sets are not its writes", 3, 1, AffectedCount::server, 1, true},
        {"a read", 3, 0, AffectedCount::none, 0, true},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        if (c.rows >= 0) feed_numbered_set(collector, c.rows);
        collector.end_of_result(c.end_count);
        const auto result = finish(std::move(collector), c.count);
        EXPECT_EQ(result.rows_affected, c.affected) << c.label;
        EXPECT_EQ(result.is_select, c.is_select) << c.label;
    }
}

TEST(MySqlAffectedCount, ByTheFirstKeywordAndWhatCameBack) {
    struct Case {
        const char *statement;
        bool returned_rows;
        AffectedCount count;
    };
    const Case cases[] = {
        {"DELETE FROM t RETURNING id", true, AffectedCount::server_or_returned},
        {"/* why */ insert into t values (1)", false, AffectedCount::server_or_returned},
        {"REPLACE INTO t VALUES (1)", false, AffectedCount::server_or_returned},
        {"UPDATE t SET a = 1", false, AffectedCount::server_or_returned},
        {"SELECT 1", true, AffectedCount::none},
        {"SELECT 1 INTO @one", false, AffectedCount::none},
        {"SHOW TABLES", true, AffectedCount::none},
        {"WITH c AS (SELECT 1) SELECT * FROM c", true, AffectedCount::none},
        {"WITH c AS (SELECT 1 AS id) DELETE t FROM t JOIN c USING (id)", false, AffectedCount::server},
        {"CALL p()", true, AffectedCount::server},
        {"CREATE TABLE u (a INT)", false, AffectedCount::server},
    };
    for (const auto &c : cases) EXPECT_EQ(affected_count(c.statement, c.returned_rows), c.count) << c.statement;
}

// execute_statement on a session of the test's login, in the test's database.
class MySqlExecuteTest : public testing::MySqlScriptTest {
protected:
    void SetUp() override {
        MySqlScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE t (id INT PRIMARY KEY)");
        prepare("INSERT INTO t VALUES (1), (2)");
        auto config = this->config(records::DbType::MariaDb, database_);
        config.user = login_;
        config.password = password_;
        auto params = connect_params(config, SslMode::Disabled);
        ASSERT_TRUE(params) << params.error().message;
        auto session = run(Session::open(std::move(params).value()));
        ASSERT_TRUE(session) << session.error().message;
        session_ = std::move(session).value();
    }
    void TearDown() override {
        session_.reset();
        MySqlScriptTest::TearDown();
    }

    Result<records::QueryResult> execute(const std::vector<std::string> &statements,
                                         runtime::CancellationToken token = {}) {
        return run(execute_statement(std::chrono::steady_clock::now(), *session_, statements, std::move(token),
                                     &rows_affected_by_all_));
    }

    std::unique_ptr<Session> session_;
    std::uint64_t rows_affected_by_all_ = 0;
};

TEST_F(MySqlExecuteTest, NothingIsSentForAnEmptyListOrACancelledToken) {
    runtime::CancellationToken cancelled;
    cancelled.cancel();
    const auto sent = sent_during([&] {
        EXPECT_EQ(execute({}).error().message, "Query is empty");
        EXPECT_EQ(execute({"INSERT INTO t VALUES (3)", "SELECT 1"}, cancelled).error().message, "Query cancelled");
    });
    EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
    EXPECT_EQ(value("SELECT COUNT(*) FROM t"), "2");
}

TEST_F(MySqlExecuteTest, EarlierStatementsCountOnlyTowardsTheRunsTotal) {
    struct Case {
        const char *label;
        std::vector<std::string> statements;
        std::uint64_t reported;
        std::uint64_t all;
    };
    const Case cases[] = {
        {"a select last",
         {"INSERT INTO t VALUES (3), (4)", "UPDATE t SET id = id + 10 WHERE id > 2", "SELECT COUNT(*) AS n FROM t"},
         0,
         4},
        {"a write last", {"INSERT INTO t VALUES (5)", "DELETE FROM t WHERE id > 4"}, 3, 4},
    };
    for (const auto &c : cases) {
        auto result = execute(c.statements);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->rows_affected, c.reported) << c.label;
        EXPECT_EQ(rows_affected_by_all_, c.all) << c.label;
    }
}

// The server describes an empty result itself, so nothing is prepared for its columns; a statement
// that sent no result set at all is no select.
TEST_F(MySqlExecuteTest, AnEmptyResultHasTheColumnsOfTheServersDescription) {
    const auto prepared_during = [&](const std::string &statement) {
        const std::size_t before = sent("Prepare").size();
        auto result = execute({statement});
        EXPECT_TRUE(result) << result.error().message;
        EXPECT_TRUE(result->rows.empty()) << statement;
        return std::tuple(result->columns, result->is_select, sent("Prepare").size() - before);
    };
    EXPECT_EQ(prepared_during("SELECT id, id + 1 AS next FROM t WHERE id < 0"),
              std::tuple(std::vector<std::string>{"id", "next"}, true, std::size_t{0}));
    EXPECT_EQ(prepared_during("SELECT id INTO @first FROM t LIMIT 1"),
              std::tuple(std::vector<std::string>{}, false, std::size_t{0}));
}

}  // namespace
}  // namespace morvex::db::mysql_common
