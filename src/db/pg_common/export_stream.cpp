// See export_stream.hpp. Invariant: rows are copied one at a time into a batch of at most 1000, left
// for the writer to convert, and the next reply is read only once a full batch is in the sink.
#include "db/pg_common/export_stream.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/export_column_kind.hpp"
#include "db/pg_common/client_copy.hpp"
#include "db/pg_common/paging.hpp"
#include "db/pg_common/read_only.hpp"
#include "db/pg_common/result_collector.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/text_rows.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db::pg_common {
namespace {

namespace asio = boost::asio;

std::vector<std::string> column_names(const PGresult &reply) {
    std::vector<std::string> names;
    const int columns = PQnfields(&reply);
    names.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) names.emplace_back(PQfname(&reply, column));
    return names;
}

// The kinds of the reply's columns: dates and timestamps, whose long years the SQL export writes
// as PostgreSQL reads them, as a table's export knows them by their types.
std::vector<std::uint8_t> column_kinds(const PGresult &reply) {
    constexpr Oid date_oid = 1082, timestamp_oid = 1114, timestamptz_oid = 1184;
    std::vector<std::uint8_t> kinds;
    const int columns = PQnfields(&reply);
    kinds.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        const Oid type = PQftype(&reply, column);
        const bool datetime = type == date_oid || type == timestamp_oid || type == timestamptz_oid;
        kinds.push_back(static_cast<std::uint8_t>(datetime ? ExportColumnKind::DateTime : ExportColumnKind::Text));
    }
    return kinds;
}

// The rows of the next batch as the server sent them: the writer's thread converts them, so reading
// the replies, which sets the server's pace, costs no more than a copy per value. Each batch reserves
// the bytes its predecessor held.
class PendingBatch {
public:
    explicit PendingBatch(std::size_t width = 0) : rows_(std::make_shared<ServerTextRows>(width, 0)) {}

    void append(const PGresult &reply) { rows_->append(reply); }
    std::size_t size() const { return rows_->size(); }
    // The batch, with a new empty one of the same width in its place.
    std::shared_ptr<const UnconvertedRows> take(std::size_t width) {
        auto next = std::make_shared<ServerTextRows>(width, rows_->value_bytes());
        return std::exchange(rows_, std::move(next));
    }

private:
    std::shared_ptr<ServerTextRows> rows_;
};

// The replies of the query, turned into the sink's result sets: a row opens a set when none is
// open, and the reply that ends a set hands its last rows over.
class ReplyFeed {
public:
    explicit ReplyFeed(ExportSink &sink) : feed_(sink) {}

    // Whether the batch must be handed over before the next reply.
    Result<bool> take(const PGresult &reply) {
        switch (PQresultStatus(&reply)) {
        case PGRES_SINGLE_TUPLE:
            if (!open_) {
                names_ = column_names(reply);
                kinds_ = column_kinds(reply);
                batch_ = PendingBatch(names_.size());
                open_ = true;
            }
            batch_.append(reply);
            return batch_.size() >= export_batch_rows;
        case PGRES_COMMAND_OK:
            if (!open_) return false;
            [[fallthrough]];
        case PGRES_TUPLES_OK:
            // A set without rows still hands over its (empty) batch: it carries the columns.
            if (!open_) {
                names_ = column_names(reply);
                batch_ = PendingBatch(names_.size());
            }
            set_ended_ = true;
            return true;
        default: return false;
        }
    }

    asio::awaitable<Result<void>> hand_over() {
        ExportRows rows{records::ResultRows(), batch_.take(names_.size())};
        auto pushing = feed_.push(names_, std::move(rows), kinds_);
        auto handed = co_await std::move(pushing);
        if (set_ended_) {
            set_ended_ = false;
            open_ = false;
            feed_.end_result_set();
        }
        co_return handed;
    }

    // After the last reply: the header of a result without rows.
    asio::awaitable<Result<void>> finish() { return feed_.finish(); }

private:
    ResultSetFeed feed_;
    std::vector<std::string> names_;
    std::vector<std::uint8_t> kinds_;
    PendingBatch batch_;
    bool open_ = false;
    bool set_ended_ = false;
};

// The silence limit on a lent connection while an export reads from it: the pool's next user gets
// the connection without it.
class SilenceLimit {
public:
    SilenceLimit(Connection &connection, std::chrono::seconds limit) : connection_(connection) {
        connection_.limit_silence(limit);
    }
    ~SilenceLimit() { connection_.limit_silence(std::nullopt); }
    SilenceLimit(const SilenceLimit &) = delete;
    SilenceLimit &operator=(const SilenceLimit &) = delete;

private:
    Connection &connection_;
};

// A table's rows into the sink under the request's header: it goes out with the first reply, so a
// statement the server refuses leaves the sink untouched.
class TableFeed {
public:
    TableFeed(const ExportColumns &header, ExportSink &sink)
        : header_(header), sink_(sink), batch_(header.names.size()) {}

    // Whether the header or the batch must be handed over before the next reply.
    Result<bool> take(const PGresult &reply) {
        const auto status = PQresultStatus(&reply);
        if (status == PGRES_SINGLE_TUPLE) batch_.append(reply);
        else if (status == PGRES_TUPLES_OK) ended_ = true;
        else return false;
        return !header_sent_ || ended_ || batch_.size() >= export_batch_rows;
    }

    asio::awaitable<Result<void>> hand_over() {
        if (!header_sent_) {
            auto starting = sink_.start_result_set(header_.names, header_.kinds);
            if (auto started = co_await std::move(starting); !started) co_return started;
            header_sent_ = true;
        }
        if (!ended_ && batch_.size() < export_batch_rows) co_return runtime::ok();
        auto pushing = sink_.push_unconverted(batch_.take(header_.names.size()));
        co_return co_await std::move(pushing);
    }

private:
    const ExportColumns &header_;
    ExportSink &sink_;
    PendingBatch batch_;
    bool header_sent_ = false;
    bool ended_ = false;
};

// Either feed as the connection takes a stream's replies.
template <class Feed>
PacedReplies replies_into(Feed &feed) {
    return {[&feed](const PGresult &reply) { return feed.take(reply); }, [&feed] { return feed.hand_over(); }};
}

// `sql`'s replies into `take` inside a read-only transaction that is never committed, so that a
// routine the statement calls cannot write; the rows are all with the reader once it ends.
asio::awaitable<Result<void>> stream_read_only(PooledConnection &connection, std::string sql, PacedReplies take) {
    return read_only_transaction(connection, [sql = std::move(sql), take = std::move(take)](Connection &reading) {
        return reading.stream_rows(sql, take);
    });
}

}  // namespace

asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string sql, ExportSink &sink, PgSessionKind server,
                                           std::chrono::seconds silence_limit) {
    auto statement = single_export_query(sql, util::sql::SqlDialect::PostgreSql, row_returning_by_keyword);
    if (!statement) co_return std::move(statement).error();
    if (auto refused = refuse_client_copy({*statement}); !refused) co_return refused;

    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    PooledConnection connection = std::move(lease).value();
    const SilenceLimit limit(*connection, silence_limit);
    ReplyFeed feed(sink);
    auto streaming = stream_read_only(connection, *statement, replies_into(feed));
    if (auto streamed = co_await std::move(streaming); !streamed) co_return streamed;
    // What a rollback does not undo (a session-level advisory lock, a setting changed for good)
    // must not reach the pool's next user.
    if (util::sql::changes_session_state({*statement}) || connection->reported_settings_changed())
        connection.mark_for_close();
    else if (server == PgSessionKind::Postgres) co_await close_if_session_changed(connection);
    auto finishing = feed.finish();
    co_return co_await std::move(finishing);
}

asio::awaitable<Result<void>> stream_table(const Pool &pool, const TableRowsRequest &request, ExportSink &sink,
                                           PgSessionKind server, std::chrono::seconds silence_limit) {
    auto select = table_select(request.schema, request.table, request.columns, request.sort, request.filter);
    if (!select) co_return std::move(select).error();
    std::string sql = select->rows_sql();
    if (request.limit) sql += fmt::format(" LIMIT {}", *request.limit);

    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    PooledConnection connection = std::move(lease).value();
    const SilenceLimit limit(*connection, silence_limit);
    auto judging = read_needs_session_check(*connection, request.schema, request.table, select->filtered, server);
    const bool check_session = co_await std::move(judging);
    TableFeed feed(request.header, sink);
    auto streaming = stream_read_only(connection, sql, replies_into(feed));
    if (auto streamed = co_await std::move(streaming); !streamed) co_return streamed;
    if (check_session) co_await close_if_session_changed(connection);
    co_return runtime::ok();
}

}  // namespace morvex::db::pg_common
