// MssqlClient: one open client connection to a SQL Server session, as the driver and the batch
// helpers see it. The real one is TdsConnection (db-lib on a worker thread of its own); tests put
// their own behind the driver's client slot.
// Invariant: the calls of one client never overlap (the driver's client lock, or a sole owner,
// serialises them); releasing the client closes its connection, which ends the server session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mssql/cell.hpp"
#include "db/mssql/client_error.hpp"

namespace morvex::db::mssql {

// The server session of one connection: its @@SPID and its login time as CONVERT(varchar(33),
// login_time, 126) renders it, kept as received and only ever compared as text.
struct SessionIdentity {
    std::int16_t spid = 0;
    std::string login_time;

    friend bool operator==(const SessionIdentity &, const SessionIdentity &) = default;
};

// Which result sets of a batch's reply are kept; the rest are read to their end and dropped.
enum class KeptResults { none, first };

struct BatchReply {
    // The first result set with its rows when kept, else nothing; a reply without any result set
    // gives an empty one when the first is kept.
    std::optional<MssqlResultSet> first;
};

// The rows that one read of a streamed reply brings, all of one result set; a batch never spans
// two sets.
struct RowBatch {
    std::vector<std::string> columns;  // the set's column names; empty when the batch holds no set
    std::vector<MssqlRow> rows;
    bool set_ended = false;    // these are the set's last rows: another set or the end follows
    bool reply_ended = false;  // the reply has nothing more
};

// One result set of a reply with only its first rows kept, and the count of all its rows.
struct CappedResultSet {
    MssqlResultSet kept;
    std::uint64_t total_rows = 0;
};

class MssqlClient {
public:
    virtual ~MssqlClient() = default;

    // Sends `sql` as one plain SQL batch (never a parameterised call) and reads the whole reply.
    // The first message above severity 10 fails the call, even after complete result sets.
    // A text holding U+0000 is refused unsent (kind Other), and so is every text once the server
    // has sent data that no request asked for (kind Protocol: the connection is closed). The kept
    // first result set holds at most the reply-row limit of rows; a reply with more is stopped
    // with the TDS attention and fails the call (kind Other while the connection stays in step).
    // The call ends within the request limit: at it the attention goes out, and the connection is
    // cut when the server has not acknowledged it within the attention limit (kind Io either way).
    // Cancelling the awaiting operation sends the attention too; the call then fails with "Query
    // cancelled" (kind Cancelled) once the server acknowledged it, or with kind Io when the
    // connection was cut first; the connection is closed either way. A reply that was read to its
    // end before the cancel is the answer.
    virtual boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) = 0;

    // Sends `sql` as one plain batch and gives the sum of the row counts the server reported for
    // its statements, 0 when none. Refusal, limits, failure and cancellation as run_batch.
    virtual boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) = 0;

    // Sends `sql` as one plain batch and keeps every result set the server describes, in order,
    // each with at most `row_cap` rows; the rows beyond are counted and skipped unread. A result
    // set is there exactly when the server describes columns, also when no row follows. Refusal,
    // failure and cancellation as run_batch, without its request limit: a statement of the console
    // runs until it ends or is cancelled.
    virtual boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> run_collecting(
        std::string sql, std::uint64_t row_cap) = 0;

    // Sends `sql` as one plain batch and reads the reply a batch of at most `max_rows` rows at a
    // time, so that no more than that is ever held: stream_batch gives the first batch, next_rows
    // each further one, until a batch ends the reply. A result set without rows gives one batch
    // with its columns and none of rows. Until the reply has ended, no other call may be made on
    // the client; one that is dropped with its reply unread just closes. A failure reported
    // anywhere in the reply fails the read that meets it. No request limit; a cancel as run_batch.
    virtual boost::asio::awaitable<ClientResult<RowBatch>> stream_batch(std::string sql, std::size_t max_rows) = 0;
    virtual boost::asio::awaitable<ClientResult<RowBatch>> next_rows(std::size_t max_rows) = 0;
    // Sends `statement` as the @stmt of a call of sp_executesql, a wide text (nvarchar(max)), and
    // reads the whole reply, dropping it. The text runs in the procedure's scope, so a setting it
    // changes ends with the call, whatever the text does to the rest of it. Refusal, limits,
    // failure and cancellation as run_batch.
    virtual boost::asio::awaitable<ClientResult<void>> run_executesql(std::string statement) = 0;
};

using ClientHandle = std::unique_ptr<MssqlClient>;

// An open client with the identity of its session (none when the probe failed or found nothing).
struct OpenedClient {
    ClientHandle client;
    std::optional<SessionIdentity> session;
};

}  // namespace morvex::db::mssql
