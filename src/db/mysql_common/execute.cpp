// See execute.hpp. Invariant: a failure of any statement ends the run with the client's error and
// drops what was collected.
#include "db/mysql_common/execute.hpp"

#include <utility>

#include "db/cancel.hpp"
#include "db/mysql_common/result_collector.hpp"
#include "db/script_runner.hpp"
#include "util/query_result.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db::mysql_common {
namespace {

// A statement before the last: its rows are read and dropped unconverted, its counts summed.
class AffectedRowsCounter final : public ResponseReader {
public:
    void result_set(std::span<const ResultColumn>) override {}
    void row(const RowCells &) override {}
    void end_of_result(std::uint64_t affected_rows) override { total_ = saturating_sum(total_, affected_rows); }
    std::uint64_t total() const { return total_; }

private:
    std::uint64_t total_ = 0;
};

}  // namespace

bool returns_rows_by_keyword(std::string_view statement) {
    static const std::vector<std::string_view> keywords{"SELECT",  "SHOW", "DESCRIBE", "DESC",
                                                        "EXPLAIN", "WITH", "TABLE",    "VALUES"};
    return util::sql::starts_with_any_keyword(statement, keywords);
}

AffectedCount affected_count(std::string_view statement, bool returned_rows) {
    static const std::vector<std::string_view> writes{"INSERT", "UPDATE", "DELETE", "REPLACE"};
    static const std::vector<std::string_view> with{"WITH"};
    if (util::sql::starts_with_any_keyword(statement, writes)) return AffectedCount::server_or_returned;
    if (!returns_rows_by_keyword(statement)) return AffectedCount::server;
    // A WITH that came back without rows or their description is a write (WITH ... UPDATE, DELETE).
    if (util::sql::starts_with_any_keyword(statement, with) && !returned_rows) return AffectedCount::server;
    return AffectedCount::none;
}

boost::asio::awaitable<Result<records::QueryResult>> execute_statement(std::chrono::steady_clock::time_point start,
                                                                       Session &session,
                                                                       const std::vector<std::string> &statements,
                                                                       runtime::CancellationToken token,
                                                                       std::uint64_t *rows_affected_by_all) {
    if (statements.empty()) co_return make_error(query_is_empty_message);
    std::uint64_t affected = 0;
    const auto count_affected = [&](std::uint64_t rows) {
        affected = saturating_sum(affected, rows);
        if (rows_affected_by_all != nullptr) *rows_affected_by_all = affected;
    };
    // The calls borrow the statement and the readers: the session resumes us only once a call returned.
    for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
        if (token.is_cancelled()) co_return query_cancelled();
        AffectedRowsCounter counter;
        auto read_and_drop = [&statement = statements[i], &counter](Connection &connection) {
            return connection.read_response(statement, counter);
        };
        auto dropping = session.run(std::move(read_and_drop));
        auto ran = co_await std::move(dropping);
        if (!ran) co_return std::move(ran).error();
        count_affected(counter.total());
    }

    if (token.is_cancelled()) co_return query_cancelled();
    const std::string &last = statements.back();
    ResultCollector collector;
    auto collect = [&last, &collector](Connection &connection) { return connection.read_response(last, collector); };
    auto collecting = session.run(std::move(collect));
    auto read = co_await std::move(collecting);
    if (!read) co_return std::move(read).error();
    count_affected(collector.affected_rows());
    const auto count = affected_count(last, collector.returned_rows());
    co_return std::move(collector).finish(count, util::elapsed_ms(start));
}

}  // namespace morvex::db::mysql_common
