#include "db/mssql/tds_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "db/mssql/cells.hpp"
#include "db/mssql/dblib.hpp"
#include "db/mssql/encryption_probe.hpp"
#include "db/mssql/handshake_bound.hpp"
#include "db/mssql/login_answers.hpp"
#include "db/mssql/login_route.hpp"
#include "db/mssql/reply_budget.hpp"
#include "db/mssql/socket_cutoff.hpp"
#include "db/mssql/unread_packet.hpp"
#include "records/json_writer.hpp"
#include "runtime/run_on.hpp"
#include "util/ascii.hpp"

namespace morvex::db::mssql {

namespace {

constexpr std::string_view nul_refusal =
    "The text holds a NUL character (U+0000), which a SQL Server batch cannot carry; remove it and try again";
constexpr std::string_view invalid_utf8_refusal =
    "The text is not valid UTF-8, and a SQL Server batch would carry it only up to the first invalid byte; "
    "nothing was sent";
constexpr std::string_view cancelled_text = "Query cancelled";
constexpr std::string_view closed_text = "The connection was closed after a cancelled or broken exchange";
constexpr std::string_view out_of_step_text =
    "SQL Server sent data when no request was out, which the next reply would be read as: the connection was left "
    "out of sync with the server and was closed";
constexpr std::string_view out_of_order_text =
    "The server's reply was malformed: its tokens came out of the protocol's order (such as a row before its "
    "columns, or an acknowledgement of a cancel never sent): the connection was left out of sync with the server "
    "and was closed";
constexpr std::string_view unreadable_text =
    "The server's reply was malformed: it holds what no SQL Server sends (such as a value of a type that does not "
    "exist, a column description out of its type's bounds, or a packet of an impossible length), which the client "
    "could not read past: the connection was left out of sync with the server and was closed";
constexpr std::string_view refused_value_suffix =
    ": the reply was malformed, so the connection was left out of sync with the server and was closed";
// db-lib's limit for each text of a login record, in bytes.
constexpr std::size_t longest_login_field = 128;

struct LoginDeleter {
    void operator()(LOGINREC *login) const noexcept { dbloginfree(login); }
};

using Clock = std::chrono::steady_clock;

// Which result sets of a reply one exchange keeps, and how many rows of each; the rows beyond are
// skipped, or stop the reply when `stop_beyond` is set.
struct Keeping {
    std::size_t sets = 0;
    std::uint64_t rows_per_set = std::numeric_limits<std::uint64_t>::max();
    bool stop_beyond = false;
};

// Why a call stopped reading its reply before the end.
enum class Stop { None, Cancelled, Expired, Capped };

// Whether a call waits for its reply as long as it takes, or at most the request limit.
enum class Limit { None, Request };

// How a text reaches the server: as a plain batch, or as the statement of a call of sp_executesql.
enum class Carrier { Batch, ExecuteSql };

struct Request {
    std::string text;
    Carrier carrier = Carrier::Batch;
};

constexpr Keeping keeping_none{};

// What one exchange read: the kept result sets, and the row counts the server reported.
struct Outcome {
    std::vector<CappedResultSet> sets;
    std::uint64_t row_count = 0;
};

bool valid_utf8(std::string_view text) { return records::scan_text(text) != records::TextShape::invalid_utf8; }

// db-lib names the configuration section in some of its texts, as " (morvex1)"; that name means
// nothing to the user.
std::string without_server_name(std::string text, std::string_view server_name) {
    const auto suffix = fmt::format(" ({})", server_name);
    if (!server_name.empty() && text.size() >= suffix.size() && text.ends_with(suffix)) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

// db-lib's bare "connection failed" for a login that required encryption, with what the server's
// own pre-login answer says of the reason.
std::string encryption_failure_text(const ClientConfig &config, const std::string &text) {
    switch (probe_server_encryption(config)) {
    case ServerEncryption::NotSupported:
        return "the server does not support encryption, which the connection's SSL setting requires";
    case ServerEncryption::Offered:
        if (!config.validate_certificate) return fmt::format("the encrypted connection could not be set up ({})", text);
        return fmt::format("the encrypted connection could not be set up: the server's certificate may not be "
                           "trusted by the system's certificate store, or not name the host ({})",
                           text);
    case ServerEncryption::Unknown: break;
    }
    return text;
}

// "64 MiB", or the bytes when they are no whole number of MiB.
std::string byte_count_text(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
    if (bytes % mebibyte == 0) return fmt::format("{} MiB", bytes / mebibyte);
    return fmt::format("{} bytes", bytes);
}

Error handshake_expiry(std::chrono::seconds bound) {
    return make_error(fmt::format(
        "SQL Server login failed: the connection handshake (prelogin, TLS negotiation and login) did not complete "
        "within {}s; the server accepted the TCP connection but did not finish the handshake in time (it may have "
        "stalled, or be responding too slowly for the configured bound); the bound is the handshake bound of the "
        "client configuration.",
        bound.count()));
}

}  // namespace

struct TdsConnection::State {
    DBPROCESS *process = nullptr;  // worker only
    std::string server_name;       // worker only
    ClientLimits limits;           // set by the login, only read after it
    Diagnostics diagnostics;       // worker only; attached to `process`
    SocketCutoff cutoff;
    std::atomic<std::uint64_t> jobs{0};
    std::atomic<std::uint64_t> cancelled_job{0};
    std::uint64_t running_job = 0;             // worker only
    std::optional<Clock::time_point> expires;  // worker only: when the running job's time is up
    bool reading_reply = false;                // worker only: the request is out, db-lib waits for the reply
    bool attention_sent = false;               // worker only
    Stop stop = Stop::None;                    // worker only: why the running job stopped reading
    std::optional<ClientError> malformed;      // worker only: the running job's reply held a value it refused

    bool cancel_requested() const noexcept { return cancelled_job.load() == running_job; }
    // Whether the running job is to stop reading: its cancel came, or its time is up; the first
    // reason found is kept.
    bool stop_due() {
        if (stop == Stop::None && cancel_requested()) stop = Stop::Cancelled;
        if (stop == Stop::None && expires && Clock::now() >= *expires) stop = Stop::Expired;
        return stop != Stop::None;
    }
    // Any thread: `job` is to stop, and its connection is cut at `cut` if it has not by then.
    void cancel(std::uint64_t job, Clock::time_point cut) {
        cancelled_job.store(job);
        cutoff.cut_at(job, cut);
    }

    void close() noexcept {
        cutoff.forget();
        if (process != nullptr) dbclose(process);
        process = nullptr;
    }

    // The columns of the result set a streamed reply is in; none between sets.
    std::optional<std::vector<std::string>> streamed_set;  // worker only

    Result<void> login(const ClientConfig &config);
    ClientResult<Outcome> exchange(const Request &request, Keeping keeping);
    void read_results(Keeping keeping, Outcome &outcome);
    ClientResult<RowBatch> start_stream(const std::string &sql, std::size_t max_rows);
    ClientResult<RowBatch> continue_stream(std::size_t max_rows);
    void read_stream_batch(std::size_t max_rows, RowBatch &batch);
    // The current row's cells; none when one of them is refused (then in `malformed`).
    std::optional<MssqlRow> read_row(int columns);
    // Whether `sql` may go out on this connection: the refusal otherwise. A connection that
    // received data no request asked for is closed here.
    std::optional<ClientError> refusal_of(const std::string &sql);
    std::optional<ClientError> stray_input() const;
    // Sends the request and waits for the reply to begin; false when there is nothing to read: it
    // could not go out (a failure is then in the diagnostics) or its cancel came first.
    bool send(const Request &request);
    bool put_out(const Request &request);
    // What the reply read so far leaves the call with: a stop or a dead connection (both close it,
    // except a row cap the server acknowledged), or the first failure the server reported; nothing
    // when all went well.
    std::optional<ClientError> failure_after_reading();
    ClientError stopped_failure();
    // A stop noticed between two reads: the attention, once, and the reply drained to its end (the
    // cut bounds the drain).
    void stop_reply();
    ClientError failure_of(ClientError error) const {
        if (error.kind != ClientErrorKind::Server)
            error.message = without_server_name(std::move(error.message), server_name);
        return error;
    }
};

namespace {

// The state whose job runs on this worker thread; db-lib's interrupt check reads it.
thread_local TdsConnection::State *running_state = nullptr;

// Called by db-lib about once a second while it waits for the server; TRUE makes db-lib give the
// wait up and report a time-out. While the request is still being sent that closes the connection
// (an attention then would cut the request). Once it is out, the time-out is answered so that
// db-lib sends the attention and reads on to the server's acknowledgement, as long as the cut set
// for the job lets it.
int check_interrupt(void *) {
    auto *state = running_state;
    if (state == nullptr || !state->stop_due()) return FALSE;
    if (!state->reading_reply) return TRUE;
    if (state->attention_sent) return FALSE;
    state->attention_sent = true;
    state->diagnostics.attention_wanted = true;
    return TRUE;
}

int handle_interrupt(void *) { return INT_CANCEL; }

class RunningJob {
public:
    RunningJob(TdsConnection::State &state, std::uint64_t job, Limit limit)
        : state_(state), job_(job), previous_(running_state) {
        state.running_job = job;
        state.reading_reply = false;
        state.attention_sent = false;
        state.stop = Stop::None;
        state.malformed.reset();
        state.expires.reset();
        state.cutoff.job_started(job);
        if (limit == Limit::Request) {
            state.expires = Clock::now() + state.limits.request;
            state.cutoff.cut_at(job, *state.expires + state.limits.attention);
            if (state.process != nullptr) budget_.emplace(dbiordesc(state.process), state.limits.reply_bytes);
        }
        running_state = &state;
    }
    ~RunningJob() {
        state_.cutoff.job_ended(job_);
        running_state = previous_;
    }
    RunningJob(const RunningJob &) = delete;
    RunningJob &operator=(const RunningJob &) = delete;

private:
    TdsConnection::State &state_;
    std::uint64_t job_;
    TdsConnection::State *previous_;
    std::optional<ReplyBudget> budget_;
};

template <class T>
ClientResult<T> unwrap(Result<ClientResult<T>> outcome) {
    if (!outcome) return ClientError{ClientErrorKind::Other, outcome.message()};
    return std::move(outcome).value();
}

}  // namespace

namespace {

// One call as a job on the connection's worker; cancelling the awaiting operation interrupts it.
template <class Call>
auto run_job(std::shared_ptr<TdsConnection::State> state, boost::asio::thread_pool &worker, Limit limit, Call call)
    -> boost::asio::awaitable<std::invoke_result_t<Call &>> {
    using Answer = std::invoke_result_t<Call &>;
    const auto job = state->jobs.fetch_add(1) + 1;
    auto on_worker = [state, job, limit, call = std::move(call)]() mutable -> Answer {
        RunningJob running(*state, job, limit);
        return call();
    };
    auto interrupt = [state, job] { state->cancel(job, Clock::now() + state->limits.attention); };
    co_return unwrap(co_await runtime::run_on(worker.get_executor(), std::move(on_worker), std::move(interrupt)));
}

boost::asio::awaitable<ClientResult<Outcome>> run_exchange(std::shared_ptr<TdsConnection::State> state,
                                                           boost::asio::thread_pool &worker, std::string text,
                                                           Carrier carrier, Keeping keeping, Limit limit) {
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    auto call = [state, request = Request{std::move(text), carrier}, keeping] {
        return state->exchange(request, keeping);
    };
    auto job = run_job(state, worker, limit, std::move(call));
    co_return co_await std::move(job);
}

}  // namespace

Result<void> TdsConnection::State::login(const ClientConfig &config) {
    limits = config.limits;
    if (config.port == 0) return make_error("TCP connect failed: port 0 is not a port a server can listen on");
    if (util::holds_nul(config.user) || util::holds_nul(config.password) || util::holds_nul(config.login_database)) {
        return make_error("SQL Server login failed: the user name, password or database holds a NUL character "
                          "(U+0000), which a login cannot carry");
    }
    if (!valid_utf8(config.user) || !valid_utf8(config.password) || !valid_utf8(config.login_database)) {
        return make_error("SQL Server login failed: the user name, password or database is not valid UTF-8, "
                          "which a login cannot carry");
    }
    // db-lib treats an empty login name as a request for Windows (Kerberos) authentication.
    if (config.user.empty()) {
        return make_error("SQL Server login failed: a user name is required for SQL Server authentication");
    }
    auto name = freetds_server_name(config);
    if (!name) return std::move(name).error();
    server_name = std::move(name).value();
    std::unique_ptr<LOGINREC, LoginDeleter> login(dblogin());
    if (!login) return make_error("SQL Server login failed: db-lib could not allocate a login record");
    // db-lib refuses a field longer than it can send and leaves it empty; logging in without it
    // would try Kerberos, send no password or land in the login's default database.
    const struct {
        std::string_view what;
        const std::string &value;
        int field;
    } fields[] = {{"user name", config.user, DBSETUSER},
                  {"password", config.password, DBSETPWD},
                  {"database name", config.login_database, DBSETDBNAME}};
    for (const auto &each : fields) {
        if (dbsetlname(login.get(), each.value.c_str(), each.field) == FAIL) {
            return make_error(
                fmt::format("SQL Server login failed: the {} is longer than the {} bytes a login can carry", each.what,
                            longest_login_field));
        }
    }
    DBSETLAPP(login.get(), std::string(mssql_application_name).c_str());
    // The section says the same; the login's own values cannot be overridden by a stray setting.
    DBSETLCHARSET(login.get(), "UTF-8");
    DBSETLVERSION(login.get(), DBVERSION_74);
    Diagnostics reports;
    RefusedLoginRoute route;
    LoginAnswers answers;
    HandshakeBound bound(cutoff, jobs.fetch_add(1) + 1, config.handshake_bound);
    {
        // Until dbopen returns there is no DBPROCESS to attach the reports to.
        DiagnosticsScope scope(reports);
        process = dbopen(login.get(), server_name.c_str());
    }
    const bool expired = bound.end();
    // db-lib has closed the routing server's connection; nothing went to the address it named.
    if (auto elsewhere = route.address()) {
        close();
        return make_error(fmt::format(
            "SQL Server login failed: Server requested a connection to an alternative address: `{}`", *elsewhere));
    }
    // The answers cut a login they refuse, and whatever db-lib made of it is no reason of its own.
    if (auto refusal = answers.refusal_reason()) {
        close();
        return make_error(fmt::format("SQL Server login failed: {}", *refusal));
    }
    // Also a login db-lib accepted just as the bound passed: the handshake did not end within it.
    if (expired) {
        close();
        return handshake_expiry(config.handshake_bound);
    }
    if (process == nullptr) {
        if (reports.connect_failure) return make_error(fmt::format("TCP connect failed: {}", *reports.connect_failure));
        if (reports.timed_out) return handshake_expiry(config.handshake_bound);
        if (reports.failure && reports.failure->kind != ClientErrorKind::Server) {
            if (auto reason = answers.failure_reason(config.encrypt))
                return make_error(fmt::format("SQL Server login failed: {}", *reason));
        }
        if (reports.failure) {
            auto text = failure_of(*reports.failure).message;
            if (config.encrypt && reports.failure_code == SYBEFCON) text = encryption_failure_text(config, text);
            return make_error(fmt::format("SQL Server login failed: {}", text));
        }
        if (auto reason = answers.failure_reason(config.encrypt))
            return make_error(fmt::format("SQL Server login failed: {}", *reason));
        return make_error("SQL Server login failed: the server ended the connection during the login");
    }
    attach_diagnostics(*process, diagnostics);
    dbsetinterrupt(process, check_interrupt, handle_interrupt);
    cutoff.watch(dbiordesc(process));
    return runtime::ok();
}

std::optional<ClientError> TdsConnection::State::refusal_of(const std::string &sql) {
    if (process == nullptr) return ClientError{ClientErrorKind::Io, std::string(closed_text)};
    if (auto stray = stray_input()) {
        close();
        return stray;
    }
    if (util::holds_nul(sql)) return ClientError{ClientErrorKind::Other, std::string(nul_refusal)};
    // db-lib sends a text up to its first byte it cannot convert, as if that were the whole batch.
    if (!valid_utf8(sql)) return ClientError{ClientErrorKind::Other, std::string(invalid_utf8_refusal)};
    return std::nullopt;
}

std::optional<ClientError> TdsConnection::State::stray_input() const {
    // Between two exchanges the server has nothing to send: neither in the packet of the last
    // reply's final DONE nor on the socket.
    if (unread_packet_bytes(process).value_or(0) > 0) {
        return ClientError{ClientErrorKind::Protocol, std::string(out_of_step_text)};
    }
    const int socket = dbiordesc(process);
    pollfd readable{socket, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0) return std::nullopt;
    char byte = 0;
    const auto peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) return ClientError{ClientErrorKind::Protocol, std::string(out_of_step_text)};
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
    return ClientError{ClientErrorKind::Io, "The server closed the connection"};
}

bool TdsConnection::State::put_out(const Request &request) {
    if (request.carrier == Carrier::Batch) {
        return dbcmd(process, request.text.c_str()) == SUCCEED && dbsqlsend(process) == SUCCEED;
    }
    if (request.text.size() > static_cast<std::size_t>(std::numeric_limits<DBINT>::max())) return false;
    // SYBNTEXT goes out as nvarchar(max) from TDS 7.2 on, converted from the client's UTF-8; a
    // narrow type would lose what the server's code page lacks, and nvarchar(4000) would cut the text.
    auto *value = reinterpret_cast<BYTE *>(const_cast<char *>(request.text.data()));
    const bool sent = dbrpcinit(process, "sp_executesql", 0) == SUCCEED &&
                      dbrpcparam(process, "@stmt", 0, SYBNTEXT, -1, static_cast<DBINT>(request.text.size()), value) ==
                          SUCCEED &&
                      dbrpcsend(process) == SUCCEED;
    // A call that was set up but not sent would make the next dbrpcinit fail.
    if (!sent) dbrpcinit(process, "", DBRPCRESET);
    return sent;
}

bool TdsConnection::State::send(const Request &request) {
    diagnostics.clear();
    if (stop_due()) return false;
    if (!put_out(request)) {
        // db-lib refused the request without a report of its own: nothing was sent, nothing succeeded.
        if (!diagnostics.failure)
            diagnostics.failure = ClientError{ClientErrorKind::Other, "db-lib could not send the request"};
        return false;
    }
    reading_reply = true;
    // A failure of the first statement is in the diagnostics; the later ones still run and are read.
    dbsqlok(process);
    return true;
}

std::optional<ClientError> TdsConnection::State::failure_after_reading() {
    if (ReplyBudget::spent_here()) {
        close();
        return ClientError{ClientErrorKind::Io,
                           fmt::format("The server's answer holds more than {}, more than Morvex reads for it; the "
                                       "rest was not read and the connection was closed",
                                       byte_count_text(limits.reply_bytes))};
    }
    if (malformed) {
        // The rest of the reply is not read: nothing after a value of the wrong size can be trusted.
        close();
        return std::move(*malformed);
    }
    // db-lib met a token it cannot read, or read one past the end of its message (taking what came
    // next, such as the answer to an attention, for its rest): whatever stopped the reading, it was
    // the reply that could not be read.
    if (diagnostics.failure_code == SYBEBTOK || diagnostics.failure_code == SYBESYNC) {
        close();
        return ClientError{ClientErrorKind::Protocol, std::string(unreadable_text)};
    }
    if (stop != Stop::None) return stopped_failure();
    // Every reply is read to its end, so results still pending mean db-lib lost its place in this one.
    if (diagnostics.failure_code == SYBERPND) {
        close();
        return ClientError{ClientErrorKind::Protocol, std::string(out_of_order_text)};
    }
    if (dbdead(process)) {
        // The cut of a stop that no read had noticed yet.
        if (stop_due()) return stopped_failure();
        // db-lib drops a connection whose reply it cannot read without a report of its own; the
        // end of the stream it does report.
        auto error = diagnostics.failure.value_or(ClientError{ClientErrorKind::Protocol, std::string(unreadable_text)});
        if (diagnostics.failure_code == SYBESEOF) error.message = "The server closed the connection";
        if (error.kind != ClientErrorKind::Protocol) error.kind = ClientErrorKind::Io;
        close();
        return failure_of(std::move(error));
    }
    if (diagnostics.failure) return failure_of(*diagnostics.failure);
    return std::nullopt;
}

ClientError TdsConnection::State::stopped_failure() {
    // A connection still alive had the attention acknowledged, or sent none: nothing of the
    // request goes on. One the cut (or db-lib) gave up on may still be running it.
    const bool acknowledged = !dbdead(process);
    const auto capped = fmt::format("The server's answer holds more than {} rows, more than Morvex reads for it; the "
                                    "rest was not read",
                                    limits.reply_rows);
    if (stop == Stop::Capped && acknowledged) return ClientError{ClientErrorKind::Other, capped};
    close();
    switch (stop) {
    case Stop::Cancelled:
        if (acknowledged) return ClientError{ClientErrorKind::Cancelled, std::string(cancelled_text)};
        return ClientError{ClientErrorKind::Io,
                           fmt::format("SQL Server did not acknowledge the cancel within {}; the connection was closed",
                                       limit_text(limits.attention))};
    case Stop::Expired:
        if (acknowledged) {
            return ClientError{ClientErrorKind::Io,
                               fmt::format("SQL Server did not answer within {}; the request was stopped and the "
                                           "connection closed",
                                           limit_text(limits.request))};
        }
        return ClientError{ClientErrorKind::Io,
                           fmt::format("SQL Server did not answer within {}, nor stop the request within {} when "
                                       "asked; the connection was closed, and what the request started may still "
                                       "complete on the server",
                                       limit_text(limits.request), limit_text(limits.attention))};
    case Stop::Capped:
    case Stop::None: break;
    }
    return ClientError{ClientErrorKind::Io, capped + "; the server did not stop sending, so the connection was closed"};
}

ClientResult<Outcome> TdsConnection::State::exchange(const Request &request, Keeping keeping) {
    if (auto refusal = refusal_of(request.text)) return std::move(*refusal);
    Outcome outcome;
    if (send(request)) read_results(keeping, outcome);
    if (auto failure = failure_after_reading()) return std::move(*failure);
    return outcome;
}

ClientResult<RowBatch> TdsConnection::State::start_stream(const std::string &sql, std::size_t max_rows) {
    if (auto refusal = refusal_of(sql)) return std::move(*refusal);
    RowBatch batch;
    streamed_set.reset();
    if (send(Request{sql})) read_stream_batch(max_rows, batch);
    if (auto failure = failure_after_reading()) return std::move(*failure);
    return batch;
}

ClientResult<RowBatch> TdsConnection::State::continue_stream(std::size_t max_rows) {
    if (process == nullptr) return ClientError{ClientErrorKind::Io, std::string(closed_text)};
    RowBatch batch;
    if (!stop_due()) read_stream_batch(max_rows, batch);
    if (auto failure = failure_after_reading()) return std::move(*failure);
    return batch;
}

void TdsConnection::State::read_stream_batch(std::size_t max_rows, RowBatch &batch) {
    while (!dbdead(process)) {
        if (!streamed_set) {
            const RETCODE status = dbresults(process);
            if (status == NO_MORE_RESULTS) {
                batch.reply_ended = true;
                return;
            }
            if (stop_due()) {
                stop_reply();
                return;
            }
            // A failure ends the stream at the next check; a result without columns is only a count.
            if (status != SUCCEED || diagnostics.failure) return;
            const int columns = dbnumcols(process);
            if (columns <= 0) continue;
            auto &names = streamed_set.emplace();
            for (int column = 1; column <= columns; ++column) names.emplace_back(dbcolname(process, column));
            batch.columns = names;
        }
        const int columns = static_cast<int>(streamed_set->size());
        for (;;) {
            const STATUS row = dbnextrow(process);
            if (row == NO_MORE_ROWS || row == FAIL || row == BUF_FULL) {
                batch.columns = std::move(*streamed_set);
                streamed_set.reset();
                batch.set_ended = true;
                return;
            }
            if (stop_due()) {
                stop_reply();
                return;
            }
            if (row != REG_ROW) continue;
            auto cells = read_row(columns);
            if (!cells) return;
            batch.rows.push_back(std::move(*cells));
            if (batch.rows.size() >= max_rows) {
                batch.columns = *streamed_set;
                return;
            }
        }
    }
}

void TdsConnection::State::read_results(Keeping keeping, Outcome &outcome) {
    while (!dbdead(process)) {
        const RETCODE status = dbresults(process);
        if (status == NO_MORE_RESULTS) return;
        if (stop_due()) {
            stop_reply();
            return;
        }
        if (status != SUCCEED) {
            // A statement the server refused: the reply goes on with the next one, unless db-lib
            // lost its place in the stream.
            if (diagnostics.failure && diagnostics.failure->kind == ClientErrorKind::Protocol) return;
            continue;
        }
        const int columns = dbnumcols(process);
        CappedResultSet *set = nullptr;
        if (columns > 0 && outcome.sets.size() < keeping.sets) {
            set = &outcome.sets.emplace_back();
            for (int column = 1; column <= columns; ++column)
                set->kept.columns.emplace_back(dbcolname(process, column));
        }
        for (;;) {
            const STATUS row = dbnextrow(process);
            if (row == NO_MORE_ROWS || row == FAIL || row == BUF_FULL) break;
            if (stop_due()) {
                stop_reply();
                return;
            }
            if (set == nullptr || row != REG_ROW) continue;
            ++set->total_rows;
            if (set->kept.rows.size() >= keeping.rows_per_set) {
                if (!keeping.stop_beyond) continue;
                stop = Stop::Capped;
                stop_reply();
                return;
            }
            auto cells = read_row(columns);
            if (!cells) return;
            set->kept.rows.push_back(std::move(*cells));
        }
        if (dbiscount(process)) {
            const DBINT count = dbcount(process);
            if (count > 0) outcome.row_count += static_cast<std::uint64_t>(count);
        }
    }
}

std::optional<MssqlRow> TdsConnection::State::read_row(int columns) {
    MssqlRow cells;
    cells.reserve(static_cast<std::size_t>(columns));
    for (int column = 1; column <= columns; ++column) {
        auto cell = read_cell(*process, column);
        if (!cell) {
            malformed = ClientError{ClientErrorKind::Protocol, cell.message() + std::string(refused_value_suffix)};
            return std::nullopt;
        }
        cells.push_back(std::move(cell).value());
    }
    return cells;
}

void TdsConnection::State::stop_reply() {
    if (attention_sent) return;
    attention_sent = true;
    // A cancel or an expiry has set its cut already; the earlier one stays.
    cutoff.cut_at(running_job, Clock::now() + limits.attention);
    dbcancel(process);
}

TdsConnection::TdsConnection() : state_(std::make_shared<State>()) {}

TdsConnection::~TdsConnection() {
    // A job still running stops at once, its connection cut; the close below runs after it, on the worker.
    state_->cancel(state_->jobs.load(), Clock::now());
    boost::asio::post(worker_, [state = state_] { state->close(); });
    worker_.join();
}

boost::asio::awaitable<Result<std::unique_ptr<TdsConnection>>> TdsConnection::open(const ClientConfig &config) {
    auto connection = std::make_unique<TdsConnection>();
    auto opening = [state = connection->state_, config]() -> Result<void> { return state->login(config); };
    // The handshake bound ends the login; until it returns there is nothing to interrupt.
    auto nothing_to_interrupt = [] {};
    auto opened = co_await runtime::run_on(connection->worker_.get_executor(), std::move(opening),
                                           std::move(nothing_to_interrupt));
    if (!opened) co_return std::move(opened).error();
    co_return std::move(connection);
}

boost::asio::awaitable<ClientResult<BatchReply>> TdsConnection::run_batch(std::string sql, KeptResults kept) {
    const Keeping first{.sets = 1, .rows_per_set = state_->limits.reply_rows, .stop_beyond = true};
    auto outcome = co_await run_exchange(state_, worker_, std::move(sql), Carrier::Batch,
                                         kept == KeptResults::first ? first : keeping_none, Limit::Request);
    if (!outcome) co_return std::move(outcome).error();
    BatchReply reply;
    if (kept == KeptResults::first) {
        auto &sets = outcome.value().sets;
        reply.first = sets.empty() ? MssqlResultSet{} : std::move(sets.front().kept);
    }
    co_return reply;
}

boost::asio::awaitable<ClientResult<std::uint64_t>> TdsConnection::execute_counted(std::string sql) {
    auto outcome = co_await run_exchange(state_, worker_, std::move(sql), Carrier::Batch, keeping_none, Limit::Request);
    if (!outcome) co_return std::move(outcome).error();
    co_return outcome.value().row_count;
}

boost::asio::awaitable<ClientResult<void>> TdsConnection::run_executesql(std::string statement) {
    auto outcome = co_await run_exchange(state_, worker_, std::move(statement), Carrier::ExecuteSql, keeping_none,
                                         Limit::Request);
    if (!outcome) co_return std::move(outcome).error();
    co_return ClientResult<void>{};
}

boost::asio::awaitable<ClientResult<RowBatch>> TdsConnection::stream_batch(std::string sql, std::size_t max_rows) {
    auto call = [state = state_, sql = std::move(sql), max_rows] { return state->start_stream(sql, max_rows); };
    auto job = run_job(state_, worker_, Limit::None, std::move(call));
    co_return co_await std::move(job);
}

boost::asio::awaitable<ClientResult<RowBatch>> TdsConnection::next_rows(std::size_t max_rows) {
    auto call = [state = state_, max_rows] { return state->continue_stream(max_rows); };
    auto job = run_job(state_, worker_, Limit::None, std::move(call));
    co_return co_await std::move(job);
}

boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> TdsConnection::run_collecting(
    std::string sql, std::uint64_t row_cap) {
    const Keeping every_set{.sets = std::numeric_limits<std::size_t>::max(), .rows_per_set = row_cap};
    auto outcome = co_await run_exchange(state_, worker_, std::move(sql), Carrier::Batch, every_set, Limit::None);
    if (!outcome) co_return std::move(outcome).error();
    co_return std::move(outcome).value().sets;
}

}  // namespace morvex::db::mssql
