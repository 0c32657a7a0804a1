// Connection: one libpq connection in non-blocking mode, driven from the runtime's reactor by
// waiting on its socket; the statements of every PostgreSQL-family operation run through it.
// Invariant: one operation at a time (a pool lends a connection to one user). An operation that
// does not read its replies to the end (cancelled, abandoned, a reply handler that failed, a broken
// line) leaves the connection unusable: every later operation fails at once and ping() says no, so
// the pool closes it instead of lending it out again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <libpq-fe.h>

#include "db/pg_common/connect_params.hpp"
#include "db/pg_common/result.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

struct ConnectionDeleter {
    void operator()(PGconn *connection) const noexcept { PQfinish(connection); }
};
using ConnectionHandle = std::unique_ptr<PGconn, ConnectionDeleter>;

// libpq's key for cancelling what a session runs: it reaches the server over a socket of its own,
// needs nothing of the session's connection once taken, and may be used from any thread.
using CancelKey = std::shared_ptr<PGcancel>;

// Sees one reply of a simple query; a failure stops the query there (the connection is then left
// unusable) and becomes the query's result.
using ReplyHandler = std::function<Result<void>(const PGresult &reply)>;
// A stream's replies, taken one by one as they are read: `take` answers whether the rows it holds
// must be handed on first, and the next reply is read only once `hand_over` has finished; while it
// waits, the rows stay with the server (the stream's back-pressure). A failure of either stops the
// query there. Taking a row needs no suspension, which a result of a million rows would pay each time.
struct PacedReplies {
    std::function<Result<bool>(const PGresult &reply)> take;
    std::function<boost::asio::awaitable<Result<void>>()> hand_over;
};

// The data of a COPY ... FROM STDIN, a piece at a time: the next piece, or nullopt once all is given.
using CopySource = std::function<std::optional<std::string>()>;

// Parameters of an extended-protocol statement, sent as text; nullopt is NULL.
using Parameters = std::vector<std::optional<std::string>>;

// The server's refusal of a statement: its primary message alone, where it found the fault (a
// 1-based index in characters into the text as sent) when it says, and its SQLSTATE.
struct StatementRefusal {
    std::string message;
    std::optional<std::uint64_t> position;
    std::string sqlstate;
};

// Every operation takes its texts by view but copies them before it returns its awaitable, so the
// caller's strings need not outlive the call. Each honours per-operation cancellation (terminal):
// it stops waiting at once and leaves the connection unusable. A statement or parameter holding
// U+0000 is refused before anything is sent, and the connection stays usable.
class Connection {
public:
    // Opens a session with the keywords (name resolution runs on the blocking pool, everything else
    // on the reactor): notices dropped, errors in their short form. Fails with one of the four
    // error forms of errors.hpp, the password hidden in it.
    static boost::asio::awaitable<Result<std::unique_ptr<Connection>>> connect(ConnectParams params);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Simple query protocol (the text may hold several statements), in single-row mode. `on_reply`
    // sees every non-error reply in arrival order: each PGRES_SINGLE_TUPLE row, the PGRES_TUPLES_OK
    // that ends a set (no rows, column names and types only), each PGRES_COMMAND_OK completion and
    // PGRES_EMPTY_QUERY for an empty statement. An error reply ends the query with the mapped error
    // once the remaining replies are drained. COPY data is never exchanged: COPY FROM STDIN is
    // refused to the server, COPY TO STDOUT's data is dropped.
    boost::asio::awaitable<Result<void>> simple_query(std::string_view sql, ReplyHandler on_reply);

    // Extended query protocol (one statement only), no parameters, single-row mode, every reply
    // dropped as it arrives: memory stays bounded however many rows the statement returns.
    boost::asio::awaitable<Result<void>> execute_discarding(std::string_view sql);

    // Extended query protocol (one statement only), no parameters, text values, single-row mode:
    // `replies` sees each row and the reply that ends the set, as for simple_query. A text that
    // holds two statements is refused by the server, however the caller counted them.
    boost::asio::awaitable<Result<void>> stream_rows(std::string_view sql, PacedReplies replies);

    // Extended query protocol with text parameters ($1 ...), every row at once.
    boost::asio::awaitable<Result<Rows>> query(std::string_view sql, Parameters params = {});

    // COPY ... FROM STDIN over the extended protocol (one statement only): every piece `next` gives,
    // each sent before the next is asked for (so at most one piece is held), then the end of the
    // data; answers the rows the server copied. The server's refusal, also of a row, comes once all
    // is sent. A piece may hold U+0000 only as the text format's escape: it is sent as it is.
    // `refusal`, when given, is filled with the server's own verdict when the server refused.
    boost::asio::awaitable<Result<std::uint64_t>> copy_in(std::string_view sql, CopySource next,
                                                          std::optional<StatementRefusal> *refusal = nullptr);

    // The result column names of the statement (an unnamed prepare and its describe), without
    // executing it; none for a statement that returns no rows.
    boost::asio::awaitable<Result<std::vector<std::string>>> describe_columns(std::string_view sql);

    // Has the server parse and analyse `sql` (an unnamed prepare and its describe) without running
    // it: nothing when it accepts the statement, its refusal when it does not. Only a failure that
    // is not the server's verdict (a lost line, an unusable connection) is an error.
    boost::asio::awaitable<Result<std::optional<StatementRefusal>>> check_statement(std::string_view sql);

    // The pool's liveness check: usable, idle outside a transaction, and an empty statement's round
    // trip answered.
    boost::asio::awaitable<bool> ping();

    PGTransactionStatusType transaction_status() const { return PQtransactionStatus(handle_.get()); }
    // Whether a setting that later statements and the value conversion rely on (time zone, date
    // style, encoding, string escapes) now differs from what the server reported at opening. The
    // server reports these however they were changed, also from inside a routine.
    bool reported_settings_changed() const;
    // A setting the server reports to the client (standard_conforming_strings, server_version ...).
    std::optional<std::string> parameter_status(const char *name) const;
    int backend_pid() const { return PQbackendPID(handle_.get()); }
    // None when libpq cannot make one (the connection is not open).
    CancelKey cancel_key() const;
    bool usable() const { return usable_; }
    // While set, a wait for the server's next bytes that lasts longer than `limit` ends the
    // operation with "the server sent nothing for {}s" and leaves the connection unusable:
    // a server that has stopped answering (a stalled backend) is noticed by the silence alone,
    // since its host still acknowledges every packet.
    void limit_silence(std::optional<std::chrono::seconds> limit) { silence_limit_ = limit; }

private:
    struct Request;
    using ReplySink = std::function<Result<void>(Reply reply)>;
    // Sends a COPY FROM STDIN's data and its end, once the server asks for it.
    using CopyFeeder = std::function<boost::asio::awaitable<Result<void>>()>;

    Connection(ConnectionHandle handle, const boost::asio::any_io_executor &executor);

    static boost::asio::awaitable<Result<std::unique_ptr<Connection>>> open_session(ConnectParams params);

    static int send_request(PGconn *connection, const Request &request);

    boost::asio::awaitable<Result<void>> establish();
    Result<void> attach_socket();
    boost::asio::awaitable<Result<void>> exchange(Request request, ReplySink sink, PacedReplies paced = {},
                                                  CopyFeeder feed = {});
    boost::asio::awaitable<Result<Rows>> exchange_for_rows(Request request);
    boost::asio::awaitable<Result<std::vector<std::string>>> prepare_and_describe(std::string sql);
    boost::asio::awaitable<Result<void>> flush();
    boost::asio::awaitable<Result<Reply>> next_reply();
    // The end of COPY FROM STDIN's data: a good end for no refusal, else the copy fails with it.
    boost::asio::awaitable<Result<void>> end_copy_in(const char *refusal);
    boost::asio::awaitable<Result<void>> put_copy_data(std::string_view piece);
    boost::asio::awaitable<Result<void>> drop_copy_out();
    // False when the silence limit passed first.
    boost::asio::awaitable<bool> wait_readable();
    boost::asio::awaitable<bool> wait_for_input();
    Error silence_error() const;
    bool input_pending() const;
    boost::asio::awaitable<void> wait_writable();
    boost::asio::awaitable<void> wait_readable_or_writable();
    Error broken();

    std::vector<std::string> reported_settings() const;

    ConnectionHandle handle_;
    std::vector<std::string> settings_as_opened_;
    boost::asio::posix::stream_descriptor socket_;  // libpq's socket, never closed through it
    bool usable_ = true;
    std::chrono::steady_clock::time_point last_pause_;  // when a read last let other work run
    std::optional<std::chrono::seconds> silence_limit_;
};

}  // namespace morvex::db::pg_common
