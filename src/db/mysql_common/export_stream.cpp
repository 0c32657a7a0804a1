// See export_stream.hpp. Invariant: the response is read on the session's worker and each full
// batch of rows is handed to the sink on the runtime before the next row is read, so at most one
// batch is held here besides what the sink's channel holds, and no read waits meanwhile.
#include "db/mysql_common/export_stream.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "db/mysql_common/export_session.hpp"
#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/paging.hpp"
#include "db/mysql_common/session.hpp"
#include "db/mysql_common/uncommitted.hpp"
#include "runtime/block_on.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

namespace asio = boost::asio;

const std::vector<std::string_view> query_keywords = {"SELECT",  "SHOW", "DESCRIBE", "DESC",
                                                      "EXPLAIN", "WITH", "TABLE",    "VALUES"};

records::ResultRows empty_batch(std::size_t width) {
    records::ResultRows rows(width);
    rows.reserve(export_batch_rows);
    return rows;
}

// Steps of the sink run on the runtime while the worker waits; the first refusal is kept and cuts
// the reading short.
class Handover {
public:
    Handover(Connection &connection, asio::any_io_executor runtime)
        : connection_(connection), runtime_(std::move(runtime)) {}

    bool failed() const { return failure_.has_value(); }

    void deliver(asio::awaitable<Result<void>> step) {
        auto pushed = runtime::block_on(runtime_, std::move(step));
        if (pushed) return;
        failure_ = std::move(pushed).error();
        // The reading cannot be stopped from here, and draining the rest of a large result only to
        // drop it would hold the server: the session, closed after the run anyway, loses its
        // socket, so the next read fails at once, and its close resets the connection.
        cut_off_socket(connection_.socket_descriptor());
    }

    // The run's outcome from the reading's: the sink's refusal comes first, since it cut the reading short.
    Result<void> outcome(Result<void> read) {
        if (failure_) return std::move(*failure_);
        return read;
    }

private:
    Connection &connection_;
    asio::any_io_executor runtime_;
    std::optional<Error> failure_;
};

// The response of the query, turned into the sink's result sets on the worker: each full batch,
// and the last rows of each set, go to the sink on the runtime while the worker waits.
class RowsIntoSink final : public ResponseReader {
public:
    RowsIntoSink(Handover &handover, ExportSink &sink) : handover_(handover), feed_(sink) {}

    void result_set(std::span<const ResultColumn> columns) override {
        names_.clear();
        rules_.clear();
        for (const auto &column : columns) {
            names_.push_back(column.name);
            rules_.push_back(cell_rule(column.definition));
        }
        batch_ = empty_batch(names_.size());
        in_set_ = true;
    }
    void row(const RowCells &cells) override {
        if (handover_.failed()) return;
        mysql_row_to_json(batch_, rules_, cells);
        if (batch_.size() >= export_batch_rows) hand_over();
    }
    // Also the end of a statement without a result set, which hands nothing over.
    void end_of_result(std::uint64_t) override {
        if (handover_.failed() || !std::exchange(in_set_, false)) return;
        // A set without rows still hands over its empty batch: it carries the columns.
        handover_.deliver(feed_.push(names_, std::exchange(batch_, empty_batch(names_.size()))));
        feed_.end_result_set();
    }

    // After the response: the header of a result without rows.
    void finish() {
        if (!handover_.failed()) handover_.deliver(feed_.finish());
    }

private:
    void hand_over() {
        if (batch_.empty()) return;
        handover_.deliver(feed_.push(names_, std::exchange(batch_, empty_batch(names_.size()))));
    }

    Handover &handover_;
    ResultSetFeed feed_;
    std::vector<std::string> names_;
    std::vector<CellRule> rules_;
    records::ResultRows batch_;
    bool in_set_ = false;
};

// A table's rows into the sink under the request's header, which goes out once the server has
// answered with the result's columns, so a statement the server refuses leaves the sink untouched.
class TableRowsIntoSink final : public ResponseReader {
public:
    TableRowsIntoSink(Handover &handover, const ExportColumns &header, ExportSink &sink)
        : handover_(handover), header_(header), sink_(sink), batch_(empty_batch(header.names.size())) {}

    void result_set(std::span<const ResultColumn> columns) override {
        rules_.clear();
        for (const auto &column : columns) rules_.push_back(cell_rule(column.definition));
        handover_.deliver(sink_.start_result_set(header_.names, header_.kinds));
    }
    void row(const RowCells &cells) override {
        if (handover_.failed()) return;
        mysql_row_to_json(batch_, rules_, cells);
        if (batch_.size() >= export_batch_rows) hand_over();
    }
    void end_of_result(std::uint64_t) override {
        if (!handover_.failed()) hand_over();
    }

private:
    void hand_over() {
        if (batch_.empty()) return;
        handover_.deliver(sink_.push_rows(std::exchange(batch_, empty_batch(header_.names.size()))));
    }

    Handover &handover_;
    const ExportColumns &header_;
    ExportSink &sink_;
    std::vector<CellRule> rules_;
    records::ResultRows batch_;
};

Result<void> run_export(Connection &connection, const std::string &database, const std::string &statement,
                        bool read_only, Handover &handover, RowsIntoSink &reader) {
    if (!util::sql::trim(database).empty()) {
        if (auto used = connection.execute("USE " + quote_mysql_ident(database)); !used) return used;
    }
    // Never committed: the transaction ends with the closed session, whatever the statement did.
    if (auto begun = begin_uncommitted_transaction(connection, read_only); !begun) return begun;
    auto read = connection.read_response(statement, reader);
    if (read) reader.finish();
    return handover.outcome(std::move(read));
}

// SELECT ... INTO OUTFILE or DUMPFILE writes a file on the server, which no read-only transaction
// stops: the export would write it once more. The session's sql_mode may read the text any way.
bool writes_server_file(std::string_view statement) {
    return util::sql::in_any_mysql_reading(statement, [](util::sql::CodeScanner &scanner) {
        std::string previous;
        for (std::string word = scanner.next(); !word.empty(); word = scanner.next()) {
            if (previous == "INTO" && (word == "OUTFILE" || word == "DUMPFILE")) return true;
            previous = std::move(word);
        }
        return false;
    });
}

}  // namespace

bool is_export_query(std::string_view statement) {
    return util::sql::starts_with_any_keyword(statement, query_keywords) && !writes_server_file(statement);
}

asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string database, std::string sql, ExportSink &sink,
                                           bool read_only, std::chrono::seconds silence_limit) {
    auto statement = single_export_query(sql, util::sql::SqlDialect::MySql, is_export_query);
    if (!statement) co_return std::move(statement).error();

    auto runtime = co_await asio::this_coro::executor;
    auto streaming = [&](Connection &connection) {
        Handover handover(connection, runtime);
        RowsIntoSink reader(handover, sink);
        return run_export(connection, database, *statement, read_only, handover, reader);
    };
    auto running = run_on_export_session(pool, silence_limit, std::move(streaming));
    co_return co_await std::move(running);
}

asio::awaitable<Result<void>> stream_table(const Pool &pool, const TableRowsRequest &request, ExportSink &sink,
                                           bool read_only, std::chrono::seconds silence_limit) {
    auto select = table_rows_statement(request.database, request.table, request.columns, request.sort, request.filter);
    if (!select) co_return std::move(select).error();
    std::string sql = std::move(select).value();
    if (request.limit) sql += fmt::format(" LIMIT {}", *request.limit);

    auto runtime = co_await asio::this_coro::executor;
    auto streaming = [&](Connection &connection) -> Result<void> {
        // The session's own reading of backslashes is known only now, and still before the statement.
        if (auto accepted = check_page_filter(request.filter, backslashes_of(connection.server_status())); !accepted)
            return accepted;
        // Never committed, as the query export's: nothing a function in the filter writes stays.
        if (auto begun = begin_uncommitted_transaction(connection, read_only); !begun) return begun;
        Handover handover(connection, runtime);
        TableRowsIntoSink reader(handover, request.header, sink);
        auto read = connection.read_response(sql, reader);
        return handover.outcome(std::move(read));
    };
    auto running = run_on_export_session(pool, silence_limit, std::move(streaming));
    co_return co_await std::move(running);
}

}  // namespace morvex::db::mysql_common
