#include "db/sqlite/export_stream.hpp"

#include <optional>

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/values.hpp"

namespace morvex::db::sqlite {
namespace {

// One trip to the worker reads up to a batch of rows, so the coroutine hands the sink whole
// batches and the worker is not woken per row.
struct Batch {
    std::vector<std::string> names;  // filled in the batch that holds the first row, or ends a set without rows
    records::ResultRows rows;
    bool done = false;
};

struct Cursor {
    Statement statement;
    std::optional<RowReader> reader;  // made at the first row
    std::size_t width = 0;
};

records::ResultRows empty_batch(std::size_t width) {
    records::ResultRows rows(width);
    rows.reserve(export_batch_rows);
    return rows;
}

Result<Batch> read_batch(sqlite3 *db, Cursor &cursor) {
    Batch batch;
    if (cursor.reader) batch.rows = empty_batch(cursor.width);
    while (batch.rows.size() < export_batch_rows) {
        const int rc = sqlite3_step(cursor.statement.get());
        if (rc == SQLITE_DONE) {
            if (!cursor.reader) batch.names = column_names(cursor.statement.get());
            batch.done = true;
            break;
        }
        if (rc != SQLITE_ROW) return make_error(last_error(db));
        if (!cursor.reader) {
            batch.names = column_names(cursor.statement.get());
            cursor.width = batch.names.size();
            cursor.reader.emplace(cursor.statement.get());
            batch.rows = empty_batch(cursor.width);
        }
        cursor.reader->read(cursor.statement.get(), batch.rows);
    }
    return batch;
}

boost::asio::awaitable<Result<void>> pump_rows(Connection &connection, std::string statement, ExportSink &sink) {
    auto cursor = std::make_shared<Cursor>();
    auto compile = [cursor, statement = std::move(statement)](sqlite3 *db) -> Result<void> {
        auto compiled = prepare(db, statement);
        if (!compiled) return std::move(compiled).error();
        cursor->statement = std::move(*compiled);
        return runtime::ok();
    };
    auto compiled = co_await connection.run(std::move(compile));
    if (!compiled) co_return compiled;
    // The statement is finalized on the worker, like every other engine call.
    auto finalize = [cursor](sqlite3 *) { cursor->statement.reset(); };

    Result<void> outcome = runtime::ok();
    ResultSetFeed feed(sink);
    while (cursor->statement) {
        auto read = [cursor](sqlite3 *db) { return read_batch(db, *cursor); };
        auto batch = co_await connection.run(std::move(read));
        if (!batch) {
            outcome = std::move(batch).error();
            break;
        }
        auto pushing = feed.push(std::move(batch->names), std::move(batch->rows));
        auto pushed = co_await std::move(pushing);
        if (!pushed) {
            outcome = std::move(pushed);
            break;
        }
        if (batch->done) break;
    }
    if (outcome) {
        auto finishing = feed.finish();
        outcome = co_await std::move(finishing);
    }
    co_await connection.run(std::move(finalize));
    co_return outcome;
}

}  // namespace

boost::asio::awaitable<StreamOutcome> stream_statement(Connection &connection, std::string statement,
                                                       ExportSink &sink) {
    auto read_only = [](sqlite3 *db) { return execute_plain(db, "PRAGMA query_only = ON"); };
    auto switched = co_await connection.run(std::move(read_only));
    if (!switched) co_return StreamOutcome{std::move(switched), true};

    auto outcome = co_await pump_rows(connection, std::move(statement), sink);

    auto writable = [](sqlite3 *db) { return execute_plain(db, "PRAGMA query_only = OFF"); };
    auto restored = co_await connection.run(std::move(writable));
    co_return StreamOutcome{std::move(outcome), restored.ok()};
}

}  // namespace morvex::db::sqlite
