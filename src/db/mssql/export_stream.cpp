#include "db/mssql/export_stream.hpp"

#include <cstdint>
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/values.hpp"
#include "util/sql/sql_server_batches.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db::mssql {

namespace {

bool starts_as_query(std::string_view statement) {
    return util::sql::starts_with_any_keyword(statement, {"SELECT", "WITH"});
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
    if (sends_several_texts(util::sql::split_sql_server_script(sql))) co_return more_than_one_export_statement();
    auto statement = single_export_query(sql, util::sql::SqlDialect::Generic, starts_as_query);
    if (!statement) co_return std::move(statement).error();

    auto opened = co_await connect(config);
    if (!opened) co_return std::move(opened).error();
    // Dropped on every way out: closing it ends the session, which rolls the transaction back.
    const ClientHandle client = std::move(opened).value().client;
    auto switched = co_await mssql_use_database(*client, std::move(database));
    if (!switched) co_return std::move(switched).to_result();
    auto begun = co_await mssql_run_batch(*client, std::string(export_transaction));
    if (!begun) co_return std::move(begun).to_result();

    ResultSetFeed feed(sink);
    auto batch = co_await client->stream_batch(std::move(statement).value(), export_batch_rows);
    for (;;) {
        if (!batch) co_return std::move(batch).error().to_error();
        if (!batch.value().columns.empty()) {
            auto pushing = feed.push(batch.value().columns, as_json_rows(batch.value()));
            auto pushed = co_await std::move(pushing);
            if (!pushed) co_return pushed;
        }
        if (batch.value().set_ended) feed.end_result_set();
        if (batch.value().reply_ended) break;
        batch = co_await client->next_rows(export_batch_rows);
    }
    auto finishing = feed.finish();
    co_return co_await std::move(finishing);
}

}  // namespace morvex::db::mssql
