#include "db/mssql/export_stream.hpp"

#include <cstdint>
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/values.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/sql/sql_server_batches.hpp"

namespace morvex::db::mssql {

namespace {

constexpr std::string_view ends_own_transaction =
    "A query that holds COMMIT, ROLLBACK, SAVE or EXEC cannot be exported in full: the export runs it again "
    "inside a transaction that must never be committed, and those could commit or end it.";

// T-SQL needs no separator between statements, so the text's first code word decides whether it
// is a query; a name that only begins like a keyword (withdraw_funds) is a procedure call.
bool starts_as_query(std::string_view statement) {
    util::sql::CodeScanner scanner(statement, util::sql::Reading::SqlServer);
    const auto first = scanner.next();
    return first == "SELECT" || first == "WITH";
}

// Whether the text's code (not its literals, comments or quoted names) could end or commit the
// export's transaction: the statements of one batch after the query run in it too.
bool could_end_the_transaction(std::string_view statement) {
    util::sql::CodeScanner scanner(statement, util::sql::Reading::SqlServer);
    while (auto token = scanner.next_token()) {
        if (token->kind != util::sql::CodeToken::Kind::Word) continue;
        if (token->text == "COMMIT" || token->text == "ROLLBACK" || token->text == "SAVE" || token->text == "EXEC" ||
            token->text == "EXECUTE") {
            return true;
        }
    }
    return false;
}

// Whether the script sends more than one text: several texts in a batch group, several groups,
// or one repeated by its GO line.
bool sends_several_texts(const std::vector<util::sql::SqlServerBatchGroup> &groups) {
    std::uint64_t texts = 0;
    for (const auto &group : groups) {
        texts += static_cast<std::uint64_t>(group.texts.size()) * group.repeat;
        if (texts > 1) return true;
    }
    return false;
}

records::ResultRows as_json_rows(const RowBatch &batch) {
    records::ResultRows rows(batch.columns.size());
    rows.reserve(batch.rows.size());
    for (const auto &row : batch.rows) {
        for (const auto &cell : row) rows.append_value(mssql_cell_to_json(cell));
        rows.end_row();
    }
    return rows;
}

}  // namespace

boost::asio::awaitable<Result<void>> mssql_stream_query(ClientConfig config, ClientConnector connect,
                                                        std::string database, std::string sql, ExportSink &sink) {
    auto groups = util::sql::split_sql_server_script(sql);
    if (sends_several_texts(groups)) co_return more_than_one_export_statement();
    auto checked = single_export_query(sql, util::sql::SqlDialect::Generic, starts_as_query);
    if (!checked) co_return std::move(checked).error();
    // The text as the console would send it: without the GO line that may follow it.
    if (groups.empty() || groups.front().texts.empty()) co_return make_error("Query is empty");
    auto statement = std::move(groups.front().texts.front());
    if (could_end_the_transaction(statement)) co_return make_error(std::string(ends_own_transaction));

    auto opened = co_await connect(config);
    if (!opened) co_return std::move(opened).error();
    // Dropped on every way out: closing it ends the session, which rolls the transaction back.
    const ClientHandle client = std::move(opened).value().client;
    auto switched = co_await mssql_use_database(*client, std::move(database));
    if (!switched) co_return std::move(switched).to_result();
    auto begun = co_await mssql_run_batch(*client, std::string(export_transaction));
    if (!begun) co_return std::move(begun).to_result();

    // Every described result set goes to the sink, also one without rows: the sink takes the first
    // and refuses a second, so an empty set cannot let another query's rows through.
    bool in_set = false;
    auto batch = co_await client->stream_batch(std::move(statement), export_batch_rows);
    for (;;) {
        if (!batch) co_return std::move(batch).error().to_error();
        auto &read = batch.value();
        if (!read.columns.empty() && !in_set) {
            std::vector<std::uint8_t> no_kinds;
            // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
            auto starting = sink.start_result_set(read.columns, std::move(no_kinds));
            auto started = co_await std::move(starting);
            if (!started) co_return started;
            in_set = true;
        }
        if (!read.rows.empty()) {
            auto pushing = sink.push_rows(as_json_rows(read));
            auto pushed = co_await std::move(pushing);
            if (!pushed) co_return pushed;
        }
        if (read.set_ended) in_set = false;
        if (read.reply_ended) break;
        batch = co_await client->next_rows(export_batch_rows);
    }
    co_return runtime::ok();
}

}  // namespace morvex::db::mssql
