#include "db/sqlite/export_stream.hpp"

#include <optional>
#include <string_view>

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/pragma_guard.hpp"
#include "db/sqlite/session_state.hpp"
#include "db/sqlite/values.hpp"
#include "util/ascii.hpp"

namespace morvex::db::sqlite {
namespace {

// A PRAGMA with an argument sets a value, unless the argument only names what it reads (a table, an
// index, how many problems to list): the syntax is the same, only the name tells them apart.
constexpr std::string_view reading_with_argument[] = {
    "TABLE_INFO",  "TABLE_XINFO",      "TABLE_LIST",        "INDEX_LIST",      "INDEX_INFO",
    "INDEX_XINFO", "FOREIGN_KEY_LIST", "FOREIGN_KEY_CHECK", "INTEGRITY_CHECK", "QUICK_CHECK",
};

// Why an export does not run the PRAGMA `name` with `argument` (null when it has none); nothing when
// it only reads. A checkpoint writes into the file without a write transaction, so query_only does
// not stop it, and it needs no argument to.
std::optional<std::string> refusal_of(std::string_view name, const char *argument) {
    if (util::ascii_iequals(name, "WAL_CHECKPOINT")) {
        return "An export only reads, so it does not run PRAGMA wal_checkpoint, which copies the write-ahead log "
               "into the database file.";
    }
    if (argument == nullptr || pragma_named_in(name, reading_with_argument)) return std::nullopt;
    return "An export only reads, so it does not run PRAGMA " + util::ascii_lower(name) +
           " with a value, which can set something in the database file, on the connection or for the whole "
           "program.";
}

// Installed on the worker for each call that compiles or steps the export's statement: a PRAGMA's
// table-valued form compiles its PRAGMA only once it is stepped. Denies what refusal_of refuses,
// before the PRAGMA does anything, and keeps the first reason for the failure's text. Putting it in
// place marks compiled statements to be compiled again before they start (one that runs goes on), so
// the first step compiles the statement once more, under it too.
class ReadingPragmasOnly {
public:
    ReadingPragmasOnly(sqlite3 *db, std::optional<std::string> &refusal) : db_(db), refusal_(refusal) {
        sqlite3_set_authorizer(db_, &ReadingPragmasOnly::authorize, this);
    }
    ~ReadingPragmasOnly() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    ReadingPragmasOnly(const ReadingPragmasOnly &) = delete;
    ReadingPragmasOnly &operator=(const ReadingPragmasOnly &) = delete;

    // The engine's "not authorized" becomes the reason; any other failure stays as it is.
    Error explained(Error error) const { return refusal_ ? make_error(*refusal_) : std::move(error); }

private:
    static int authorize(void *self, int action, const char *name, const char *argument, const char *, const char *) {
        if (action != SQLITE_PRAGMA || name == nullptr) return SQLITE_OK;
        auto refusal = refusal_of(name, argument);
        if (!refusal) return SQLITE_OK;
        auto &guard = *static_cast<ReadingPragmasOnly *>(self);
        if (!guard.refusal_) guard.refusal_ = std::move(refusal);
        return SQLITE_DENY;
    }
    sqlite3 *db_;
    std::optional<std::string> &refusal_;
};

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
    std::optional<std::string> refusal;  // of a PRAGMA the export does not run
};

records::ResultRows empty_batch(std::size_t width) {
    records::ResultRows rows(width);
    rows.reserve(export_batch_rows);
    return rows;
}

Result<Batch> read_batch(sqlite3 *db, Cursor &cursor) {
    const ReadingPragmasOnly guard(db, cursor.refusal);
    Batch batch;
    if (cursor.reader) batch.rows = empty_batch(cursor.width);
    while (batch.rows.size() < export_batch_rows) {
        const int rc = sqlite3_step(cursor.statement.get());
        if (rc == SQLITE_DONE) {
            if (!cursor.reader) batch.names = column_names(cursor.statement.get());
            batch.done = true;
            break;
        }
        if (rc != SQLITE_ROW) return guard.explained(make_error(last_error(db)));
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
        const ReadingPragmasOnly guard(db, cursor->refusal);
        auto compiled = prepare(db, statement);
        if (!compiled) return guard.explained(std::move(compiled).error());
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
    auto before = co_await session_state_of(connection);

    auto read_only = [](sqlite3 *db) { return execute_plain(db, "PRAGMA query_only = ON"); };
    auto switched = co_await connection.run(std::move(read_only));
    if (!switched) co_return StreamOutcome{std::move(switched), true};

    auto outcome = co_await pump_rows(connection, std::move(statement), sink);

    auto writable = [](sqlite3 *db) { return execute_plain(db, "PRAGMA query_only = OFF"); };
    auto restored = co_await connection.run(std::move(writable));
    // Read after query_only is off again, so that it is compared too.
    auto after = co_await session_state_of(connection);
    const bool unchanged = restored && before && after && !session_changed(*before, *after);
    co_return StreamOutcome{std::move(outcome), unchanged};
}

}  // namespace morvex::db::sqlite
