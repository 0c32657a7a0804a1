// Connection: one Connector/C session to a MySQL-family server, opened with the settings every
// statement of the family relies on (TCP only, utf8mb4, found-rows counts, several results on,
// several statements per text off, no LOCAL INFILE, no silent reconnect, no clear-text password),
// and with TCP keepalive, so that a server that vanished mid-statement ends the call with an error.
// Invariant: every call blocks, so it runs on a worker thread, and the handle is closed only on the
// thread that made the last call on it (closing it from elsewhere while a call runs is a use-after-free).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mysql.h>

#include "db/mysql_common/connect_params.hpp"
#include "db/mysql_common/rows.hpp"
#include "db/mysql_common/values.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

struct HandleDeleter {
    void operator()(MYSQL *handle) const noexcept { mysql_close(handle); }
};
using Handle = std::unique_ptr<MYSQL, HandleDeleter>;

struct ResultDeleter {
    void operator()(MYSQL_RES *result) const noexcept { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultDeleter>;

struct StatementDeleter {
    void operator()(MYSQL_STMT *statement) const noexcept { mysql_stmt_close(statement); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementDeleter>;

// The name and definition of every column of a result (or of a prepared statement's metadata).
std::vector<ResultColumn> result_columns(MYSQL_RES &result);

// Receives a statement's response item by item, in the server's order.
class ResponseReader {
public:
    virtual ~ResponseReader() = default;
    // Before the rows of each result set, also of one that has no rows.
    virtual void result_set(std::span<const ResultColumn> columns) = 0;
    virtual void row(const RowCells &cells) = 0;
    // After each result set (0 rows affected) and for each reply without one.
    virtual void end_of_result(std::uint64_t affected_rows) = 0;
};

// The time Connector/C may spend reaching the server, well inside the pool's 30-second wait.
inline constexpr unsigned connect_timeout_seconds = 20;

class Connection {
public:
    // Connects with `params` (a REQUIRED or VERIFY_IDENTITY session that ended up without TLS is
    // refused). Fails with the forms of errors.hpp.
    static Result<Connection> open(const ConnectParams &params);

    // Runs `sql` (sent with its length, so a NUL does not cut it) and reads every result to its end.
    Result<void> execute(std::string_view sql);
    // The first column of the first row of `sql`'s first result (none when NULL or when there is
    // no row); any further rows and results are read and dropped.
    Result<std::optional<std::string>> query_value(std::string_view sql);

    // Sends `sql` as one plain text query and reports every result set, row and end of result to
    // `reader`; the first failure ends the call (what was reported stays reported).
    Result<void> read_response(std::string_view sql, ResponseReader &reader);
    // The first result set of `sql`, read whole (later ones are read and dropped). Without
    // parameters a plain text query; with them a prepared statement, each "?" bound to one text,
    // or, while the server refuses to prepare one more (max_prepared_stmt_count), a plain text
    // query with each "?" written as the literal of its text.
    Result<Rows> query(std::string_view sql, const std::vector<std::string> &text_params = {});
    // The names of the result columns of `sql`, prepared on the server and never executed.
    Result<std::vector<std::string>> prepared_column_names(std::string_view sql);
    // `sql` prepared on the server, to be run with execute_prepared (the handle is closed before
    // the connection is).
    Result<StatementHandle> prepare_statement(std::string_view sql);
    // Whether the server runs a prepared statement for an array of parameter sets (MariaDB since 10.2).
    bool takes_bulk_executions() const;
    // Runs a prepared statement that yields no rows for `rows` sets of parameters at once (MariaDB's
    // bulk execution), each of `params` (one per placeholder) bound to an array of `rows` values;
    // answers the rows it affected.
    Result<std::uint64_t> execute_prepared(MYSQL_STMT &statement, std::span<MYSQL_BIND> params, unsigned rows);

    // Whether the server still answers (a round trip, no statement).
    Result<void> ping();
    // Puts the session back as a new one finds it (COM_RESET_CONNECTION: variables, temporary
    // tables, user variables, named locks, prepared statements), then its character set again.
    Result<void> reset_session();

    // The server's version as its greeting gave it.
    std::string_view server_version_text() const;
    // What the session check compares with: read once right after connecting, none when unreadable.
    const std::optional<std::string> &session_baseline() const { return session_baseline_; }
    void keep_session_baseline(std::optional<std::string> baseline) { session_baseline_ = std::move(baseline); }

    // The TLS cipher of the session, none when it runs in plain text.
    std::optional<std::string> tls_cipher() const;
    // The server's status flags of its last reply (SERVER_STATUS_*).
    unsigned server_status() const;
    // The client's socket, for shutting it down from another thread; -1 once closed (Connector/C
    // closes it itself when it loses the server).
    int socket_descriptor() const;

private:
    explicit Connection(Handle handle) : handle_(std::move(handle)) {}

    Result<Rows> query_prepared(std::string_view sql, const std::vector<std::string> &text_params);

    // Reads the current result to its end, dropping its rows.
    Result<void> discard_result();
    // Reads every result after the current one to its end: the session takes no new statement before.
    Result<void> discard_following_results();

    Handle handle_;
    std::optional<std::string> session_baseline_;
};

}  // namespace morvex::db::mysql_common
