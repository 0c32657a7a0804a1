#include "db/pg_common/connection.hpp"

#include <poll.h>

#include <array>
#include <charconv>
#include <utility>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "db/pg_common/errors.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/runtime.hpp"
#include "util/ascii.hpp"
#include "util/redact.hpp"

namespace morvex::db::pg_common {

namespace asio = boost::asio;
using asio::posix::descriptor_base;

struct Connection::Request {
    enum class Kind { Simple, Extended, Prepare, Describe };
    Kind kind;
    std::string sql;
    Parameters params;
    bool single_row = false;
    std::optional<StatementRefusal> *refusal = nullptr;  // filled from the server's error, when given
};

namespace {

constexpr auto longest_run_without_pause = std::chrono::milliseconds(1);
constexpr const char *copy_in_refusal = "COPY FROM STDIN is not supported here";

void ignore_notice(void *, const PGresult *) {}

std::function<Result<void>(Reply)> dropping_replies() {
    return [](Reply) { return runtime::ok(); };
}

// The verdict of the server itself, which every error it sends marks with a SQLSTATE; an internal
// position (into a query the server generated) is no place in the caller's text.
std::optional<StatementRefusal> server_refusal(const PGresult &reply) {
    if (PQresultErrorField(&reply, PG_DIAG_SQLSTATE) == nullptr) return std::nullopt;
    const char *primary = PQresultErrorField(&reply, PG_DIAG_MESSAGE_PRIMARY);
    StatementRefusal refusal{primary == nullptr ? "" : primary, std::nullopt,
                             PQresultErrorField(&reply, PG_DIAG_SQLSTATE)};
    if (const char *position = PQresultErrorField(&reply, PG_DIAG_STATEMENT_POSITION)) {
        std::uint64_t value = 0;
        const std::string_view text(position);
        const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (failed == std::errc{} && end == text.data() + text.size()) refusal.position = value;
    }
    return refusal;
}

Error unusable_error() {
    return communication_error("the connection was left in an unknown state by an operation that did not finish");
}

ConnectionHandle start_connection(const ConnectParams &params) {
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    for (const auto &[keyword, value] : params.keywords) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: a database name holding "=" or a URI prefix stays a name.
    return ConnectionHandle(PQconnectStartParams(keywords.data(), values.data(), 0));
}

// The part of a connection start that may block: libpq resolves the host name inside
// PQconnectStartParams. It runs on the blocking pool; a caller cancelled meanwhile resumes at once,
// and the connection the pool thread made later is finished by whichever side lets go last.
asio::awaitable<Result<ConnectionHandle>> start_off_reactor(ConnectParams params) {
    struct Pending {
        ConnectionHandle handle;
        runtime::CancellationToken done;
    };
    asio::thread_pool *pool = runtime::blocking_pool();
    if (pool == nullptr) co_return make_error("the runtime is not running");
    auto pending = std::make_shared<Pending>();
    asio::post(*pool, [pending, params = std::move(params)] {
        pending->handle = start_connection(params);
        pending->done.cancel();
    });
    co_await pending->done.cancelled();
    if (!pending->handle) co_return communication_error("out of memory");
    co_return std::move(pending->handle);
}

// A refused login or a missing database is quoted back by name, and a name may hold the password.
std::string_view password_of(const ConnectParams &params) {
    for (const auto &[keyword, value] : params.keywords)
        if (keyword == "password") return value;
    return {};
}

}  // namespace

Connection::Connection(ConnectionHandle handle, const asio::any_io_executor &executor)
    : handle_(std::move(handle)), socket_(executor) {}

Connection::~Connection() {
    // The socket is libpq's to close; the descriptor only stops watching it.
    if (socket_.is_open()) socket_.release();
}

asio::awaitable<Result<std::unique_ptr<Connection>>> Connection::connect(ConnectParams params) {
    const std::string password(password_of(params));
    auto opening = open_session(std::move(params));
    auto opened = co_await std::move(opening);
    if (!opened) co_return make_error(util::redact_password(opened.message(), password));
    co_return std::move(opened).value();
}

asio::awaitable<Result<std::unique_ptr<Connection>>> Connection::open_session(ConnectParams params) {
    auto starting = start_off_reactor(std::move(params));
    auto started = co_await std::move(starting);
    if (!started) co_return std::move(started).error();
    ConnectionHandle handle = std::move(started).value();
    if (PQstatus(handle.get()) == CONNECTION_BAD) co_return connect_error(*handle, CONNECTION_NEEDED);
    PQsetNoticeReceiver(handle.get(), ignore_notice, nullptr);
    // The short form keeps a login refusal to "FATAL:  message", without detail lines.
    PQsetErrorVerbosity(handle.get(), PQERRORS_TERSE);
    auto executor = co_await asio::this_coro::executor;
    std::unique_ptr<Connection> connection(new Connection(std::move(handle), executor));
    auto established = co_await connection->establish();
    if (!established) co_return std::move(established).error();
    co_return connection;
}

asio::awaitable<Result<void>> Connection::establish() {
    PGconn *connection = handle_.get();
    usable_ = false;
    auto polling = PGRES_POLLING_WRITING;
    for (;;) {
        // libpq may have moved to another socket (the next address, or a retry without TLS).
        if (auto attached = attach_socket(); !attached) co_return std::move(attached).error();
        if (polling == PGRES_POLLING_OK) break;
        if (polling == PGRES_POLLING_READING) co_await wait_readable();
        else co_await wait_writable();
        const ConnStatusType stage = PQstatus(connection);
        polling = PQconnectPoll(connection);
        if (polling == PGRES_POLLING_FAILED) co_return connect_error(*connection, stage);
    }
    if (PQsetnonblocking(connection, 1) != 0) co_return client_error(*connection);
    settings_as_opened_ = reported_settings();
    usable_ = true;
    co_return runtime::ok();
}

std::vector<std::string> Connection::reported_settings() const {
    static constexpr std::array<const char *, 5> watched = {"TimeZone", "DateStyle", "IntervalStyle", "client_encoding",
                                                            "standard_conforming_strings"};
    std::vector<std::string> values;
    values.reserve(watched.size());
    for (const char *name : watched) {
        const char *value = PQparameterStatus(handle_.get(), name);
        values.emplace_back(value ? value : "");
    }
    return values;
}

std::optional<std::string> Connection::parameter_status(const char *name) const {
    const char *value = PQparameterStatus(handle_.get(), name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool Connection::reported_settings_changed() const { return reported_settings() != settings_as_opened_; }

CancelKey Connection::cancel_key() const {
    PGcancel *key = PQgetCancel(handle_.get());
    if (key == nullptr) return nullptr;
    return CancelKey(key, PQfreeCancel);
}

Result<void> Connection::attach_socket() {
    if (socket_.is_open()) socket_.release();
    const int descriptor = PQsocket(handle_.get());
    if (descriptor < 0) return client_error(*handle_);
    boost::system::error_code error;
    socket_.assign(descriptor, error);
    if (error) return communication_error(error.message());
    return runtime::ok();
}

asio::awaitable<Result<void>> Connection::simple_query(std::string_view sql, ReplyHandler on_reply) {
    auto sink = [on_reply = std::move(on_reply)](Reply reply) { return on_reply(*reply); };
    return exchange(Request{Request::Kind::Simple, std::string(sql), {}, true}, std::move(sink));
}

asio::awaitable<Result<void>> Connection::execute_discarding(std::string_view sql) {
    return exchange(Request{Request::Kind::Extended, std::string(sql), {}, true}, dropping_replies());
}

asio::awaitable<Result<void>> Connection::stream_rows(std::string_view sql, PacedReplies replies) {
    return exchange(Request{Request::Kind::Extended, std::string(sql), {}, true}, dropping_replies(),
                    std::move(replies));
}

asio::awaitable<Result<Rows>> Connection::query(std::string_view sql, Parameters params) {
    return exchange_for_rows(Request{Request::Kind::Extended, std::string(sql), std::move(params), false});
}

asio::awaitable<Result<std::uint64_t>> Connection::copy_in(std::string_view sql, CopySource next,
                                                           std::optional<StatementRefusal> *refusal) {
    std::uint64_t copied = 0;
    bool copying = false;
    // The pieces go once the server has said that it reads them; its completion comes after the end.
    auto sink = [&](Reply reply) -> Result<void> {
        if (PQresultStatus(reply.get()) == PGRES_COMMAND_OK) copied = affected_count(PQcmdTuples(reply.get()));
        return runtime::ok();
    };
    auto exchanging = exchange(Request{Request::Kind::Extended, std::string(sql), {}, false, refusal}, std::move(sink),
                               {}, [&]() -> asio::awaitable<Result<void>> {
                                   copying = true;
                                   while (auto piece = next()) {
                                       auto put = co_await put_copy_data(*piece);
                                       if (!put) co_return put;
                                   }
                                   co_return co_await end_copy_in(nullptr);
                               });
    auto exchanged = co_await std::move(exchanging);
    if (!exchanged) co_return std::move(exchanged).error();
    if (!copying) co_return communication_error("the statement was no COPY FROM STDIN");
    co_return copied;
}

asio::awaitable<Result<std::vector<std::string>>> Connection::describe_columns(std::string_view sql) {
    return prepare_and_describe(std::string(sql));
}

asio::awaitable<Result<std::vector<std::string>>> Connection::prepare_and_describe(std::string sql) {
    // g++ 12 destroys arguments built inside a co_await expression twice: each call is named first.
    auto preparing = exchange(Request{Request::Kind::Prepare, std::move(sql), {}, false}, dropping_replies());
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return std::move(prepared).error();
    auto describing = exchange_for_rows(Request{Request::Kind::Describe, {}, {}, false});
    auto described = co_await std::move(describing);
    if (!described) co_return std::move(described).error();
    co_return described->column_names();
}

asio::awaitable<Result<std::optional<StatementRefusal>>> Connection::check_statement(std::string_view sql) {
    std::optional<StatementRefusal> refusal;
    Request preparing{Request::Kind::Prepare, std::string(sql), {}, false, &refusal};
    auto exchanging = exchange(std::move(preparing), dropping_replies());
    auto prepared = co_await std::move(exchanging);
    if (refusal) co_return refusal;
    if (!prepared) co_return std::move(prepared).error();
    // The describe is where the server finishes its analysis of some statements.
    Request describing{Request::Kind::Describe, {}, {}, false, &refusal};
    auto asking = exchange(std::move(describing), dropping_replies());
    auto described = co_await std::move(asking);
    if (refusal) co_return refusal;
    if (!described) co_return std::move(described).error();
    co_return std::nullopt;
}

asio::awaitable<bool> Connection::ping() {
    if (!usable_ || PQstatus(handle_.get()) != CONNECTION_OK || transaction_status() != PQTRANS_IDLE) co_return false;
    auto asking = exchange(Request{Request::Kind::Simple, {}, {}, false}, dropping_replies());
    auto answered = co_await std::move(asking);
    co_return answered.ok();
}

asio::awaitable<Result<Rows>> Connection::exchange_for_rows(Request request) {
    Reply kept;
    auto keep = [&kept](Reply reply) {
        const auto status = PQresultStatus(reply.get());
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) kept = std::move(reply);
        return runtime::ok();
    };
    auto exchanging = exchange(std::move(request), keep);
    auto exchanged = co_await std::move(exchanging);
    if (!exchanged) co_return std::move(exchanged).error();
    if (!kept) co_return communication_error("the server sent no result");
    co_return Rows(std::move(kept));
}

asio::awaitable<Result<void>> Connection::exchange(Request request, ReplySink sink, PacedReplies paced,
                                                   CopyFeeder feed) {
    if (!usable_) co_return unusable_error();
    if (util::holds_nul(request.sql)) co_return nul_character_refused("statement");
    for (const auto &param : request.params)
        if (param && util::holds_nul(*param)) co_return nul_character_refused("parameter");

#ifdef MORVEX_STATEMENT_TRACE
    // The liveness check's empty text and a describe (which has no text) are no statements.
    if (!request.sql.empty()) {
        const auto protocol = request.kind == Request::Kind::Simple     ? TracedProtocol::Simple
                              : request.kind == Request::Kind::Extended ? TracedProtocol::Extended
                                                                        : TracedProtocol::PrepareOnly;
        // send_request declares no parameter types: the server infers each from where it stands.
        trace_statement({request.sql, protocol, std::vector<Oid>(request.params.size(), 0), request.params});
    }
#endif
    PGconn *connection = handle_.get();
    usable_ = false;  // until every reply has been read
    if (send_request(connection, request) == 0) co_return broken();
    // Rows then arrive one by one, for every result set of the text, instead of piling up.
    if (request.single_row && PQsetSingleRowMode(connection) == 0) co_return broken();
    if (auto flushed = co_await flush(); !flushed) co_return std::move(flushed).error();

    std::optional<Error> failure;
    for (;;) {
        // A reply that is in already is taken without a suspension: single-row mode makes one per row.
        Reply reply;
        if (PQisBusy(connection) == 0) {
            reply = Reply(PQgetResult(connection));
        } else {
            auto next = co_await next_reply();
            if (!next) co_return std::move(next).error();
            reply = std::move(next).value();
        }
        if (!reply) break;
        switch (PQresultStatus(reply.get())) {
        case PGRES_FATAL_ERROR:
        case PGRES_NONFATAL_ERROR:
        case PGRES_BAD_RESPONSE:
            if (!failure) {
                failure = reply_error(*reply, *connection);
                if (request.refusal) *request.refusal = server_refusal(*reply);
            }
            break;
        case PGRES_COPY_IN: {
            auto feeding = feed ? feed() : end_copy_in(copy_in_refusal);
            if (auto fed = co_await std::move(feeding); !fed) co_return std::move(fed).error();
            break;
        }
        case PGRES_COPY_OUT:
            if (auto dropped = co_await drop_copy_out(); !dropped) co_return std::move(dropped).error();
            break;
        case PGRES_COPY_BOTH:
        case PGRES_PIPELINE_SYNC:
        case PGRES_PIPELINE_ABORTED:
            co_return communication_error("the server started an exchange this client does not take part in");
        default:
            if (failure) break;  // the server ends a text at its first error; nothing follows it
            if (paced.take) {
                auto taken = paced.take(*reply);
                if (!taken) co_return std::move(taken).error();
                if (*taken) {
                    auto handing = paced.hand_over();
                    if (auto handed = co_await std::move(handing); !handed) co_return std::move(handed).error();
                }
            } else if (auto taken = sink(std::move(reply)); !taken) {
                co_return std::move(taken).error();
            }
        }
    }
    usable_ = PQstatus(connection) == CONNECTION_OK;
    if (failure) co_return std::move(*failure);
    co_return runtime::ok();
}

asio::awaitable<Result<void>> Connection::flush() {
    PGconn *connection = handle_.get();
    for (;;) {
        const int pending = PQflush(connection);
        if (pending == 0) co_return runtime::ok();
        if (pending < 0) co_return broken();
        // Reading too keeps a server that is itself blocked on sending from stalling us both.
        co_await wait_readable_or_writable();
        if (PQconsumeInput(connection) == 0) co_return broken();
    }
}

asio::awaitable<Result<Reply>> Connection::next_reply() {
    PGconn *connection = handle_.get();
    while (PQisBusy(connection) != 0) {
        const bool heard = co_await wait_readable();
        if (!heard) co_return silence_error();
        if (PQconsumeInput(connection) == 0) co_return broken();
    }
    co_return Reply(PQgetResult(connection));
}

asio::awaitable<Result<void>> Connection::put_copy_data(std::string_view piece) {
    // libpq grows its buffer rather than refuse a piece; the flush keeps it to one piece.
    if (PQputCopyData(handle_.get(), piece.data(), static_cast<int>(piece.size())) != 1) co_return broken();
    co_return co_await flush();
}

asio::awaitable<Result<void>> Connection::end_copy_in(const char *refusal) {
    for (;;) {
        const int queued = PQputCopyEnd(handle_.get(), refusal);
        if (queued > 0) break;
        if (queued < 0) co_return broken();
        co_await wait_writable();
    }
    co_return co_await flush();
}

asio::awaitable<Result<void>> Connection::drop_copy_out() {
    PGconn *connection = handle_.get();
    for (;;) {
        char *data = nullptr;
        const int size = PQgetCopyData(connection, &data, 1);
        if (size > 0) {
            PQfreemem(data);
        } else if (size == 0) {
            const bool heard = co_await wait_readable();
            if (!heard) co_return silence_error();
            if (PQconsumeInput(connection) == 0) co_return broken();
        } else if (size == -1) {
            co_return runtime::ok();  // the copy ended; its completion is the next reply
        } else {
            co_return broken();
        }
    }
}

asio::awaitable<bool> Connection::wait_readable() {
    // Bytes that have arrived already are read at once: a wait on the reactor hands the coroutine
    // to another thread, which costs more than the read, and a streamed result makes thousands.
    if (!input_pending()) {
        const bool heard = co_await wait_for_input();
        last_pause_ = std::chrono::steady_clock::now();
        co_return heard;
    }
    // Reading on without a pause would hold back a cancel (and whatever else shares the strand)
    // until the server stops sending.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pause_ >= longest_run_without_pause) {
        last_pause_ = now;
        auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
    }
    co_return true;
}

asio::awaitable<bool> Connection::wait_for_input() {
    if (!silence_limit_) {
        co_await socket_.async_wait(descriptor_base::wait_read, asio::use_awaitable);
        co_return true;
    }
    asio::steady_timer silence(socket_.get_executor(), *silence_limit_);
    auto [order, read_error, timer_error] = co_await asio::experimental::make_parallel_group(
                                                socket_.async_wait(descriptor_base::wait_read, asio::deferred),
                                                silence.async_wait(asio::deferred))
                                                .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // Whichever came first decides; an error there means the operation itself was cancelled.
    const auto &first_error = order[0] == 0 ? read_error : timer_error;
    if (first_error) throw boost::system::system_error(first_error);
    co_return order[0] == 0;
}

Error Connection::silence_error() const { return server_silence_error(*silence_limit_); }

bool Connection::input_pending() const {
    // TLS may hold decrypted bytes that libpq has not taken yet; the socket then stays quiet.
    auto *tls = static_cast<SSL *>(PQsslStruct(handle_.get(), "OpenSSL"));
    if (tls != nullptr && SSL_pending(tls) > 0) return true;
    pollfd readable{PQsocket(handle_.get()), POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
}

asio::awaitable<void> Connection::wait_writable() {
    co_await socket_.async_wait(descriptor_base::wait_write, asio::use_awaitable);
}

asio::awaitable<void> Connection::wait_readable_or_writable() {
    auto [order, read_error, write_error] = co_await asio::experimental::make_parallel_group(
                                                socket_.async_wait(descriptor_base::wait_read, asio::deferred),
                                                socket_.async_wait(descriptor_base::wait_write, asio::deferred))
                                                .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // The one that did not finish first was only stopped; both failing means we were cancelled.
    if (read_error && write_error) throw boost::system::system_error(read_error);
}

Error Connection::broken() {
    usable_ = false;
    return client_error(*handle_);
}

int Connection::send_request(PGconn *connection, const Request &request) {
    switch (request.kind) {
    case Request::Kind::Simple: return PQsendQuery(connection, request.sql.c_str());
    case Request::Kind::Extended: {
        std::vector<const char *> values;
        values.reserve(request.params.size());
        for (const auto &param : request.params) values.push_back(param ? param->c_str() : nullptr);
        return PQsendQueryParams(connection, request.sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    }
    case Request::Kind::Prepare: return PQsendPrepare(connection, "", request.sql.c_str(), 0, nullptr);
    case Request::Kind::Describe: return PQsendDescribePrepared(connection, "");
    }
    return 0;
}

}  // namespace morvex::db::pg_common
