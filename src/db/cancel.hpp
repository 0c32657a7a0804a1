// CancelRegistry (tokens of running requests by id, plus early cancels) and the routines that race
// work against a token, up to server-side cancel rounds. Invariant: the registry's mutex is never
// held across a co_await or a driver call, and an entry is removed however its request ends;
// race_with_cancel returns only once its work has ended, run_statement_or_cancel may leave its work
// running, so that work must own everything it uses.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/cancellation_token.hpp"
#include "runtime/on_strand.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The message by which the interface recognises a cancelled run.
inline constexpr const char *query_cancelled_message = "Query cancelled";
Error query_cancelled();

// The work's result, or query_cancelled() when the token fires before the work finishes; the
// abandoned work has ended by the time this returns. A token already cancelled never starts the work.
template <class T>
boost::asio::awaitable<Result<T>> race_with_cancel(runtime::CancellationToken token,
                                                   boost::asio::awaitable<Result<T>> work) {
    auto finished = co_await runtime::race_with_token(std::move(token), std::move(work));
    if (!finished) co_return query_cancelled();
    co_return std::move(*finished);
}

// The same, except that a token already cancelled refuses at once, without starting the work.
template <class T>
boost::asio::awaitable<Result<T>> await_unless_cancelled(runtime::CancellationToken token,
                                                         boost::asio::awaitable<Result<T>> work) {
    if (token.is_cancelled()) co_return query_cancelled();
    co_return co_await race_with_cancel(std::move(token), std::move(work));
}

// How hard a fired token pushes a running statement: this many rounds, each a server-side cancel
// request given at most `request_deadline`, then `wait` for the statement to end; then, as the
// last resort, the end of the session that runs it, given at most `end_deadline` (opening a
// connection of its own included), then at most `end_wait` for the statement work to notice.
struct CancelRounds {
    int attempts = 3;
    std::chrono::steady_clock::duration request_deadline = std::chrono::seconds(2);
    std::chrono::steady_clock::duration wait = std::chrono::seconds(1);
    std::chrono::steady_clock::duration end_deadline = std::chrono::seconds(5);
    std::chrono::steady_clock::duration end_wait = std::chrono::seconds(2);
};

// Asks the server to stop the running statement; its outcome is never looked at.
using CancelRequest = std::function<boost::asio::awaitable<void>()>;
// Ends the server session that runs the statement; true once the server has confirmed that the
// session is ending, so that its statement can commit nothing more.
using EndRequest = std::function<boost::asio::awaitable<bool>()>;

namespace detail {

// The statement work, started once and watched from the strand it runs on.
template <class T>
struct RunningWork {
    std::optional<Result<T>> result;
    std::exception_ptr failure;
    bool ended = false;
    runtime::CancellationToken done;  // a one-shot "ended" signal
    boost::asio::cancellation_signal stop;
};

// One cancel round: the request until it ends or its deadline passes, then the wait.
boost::asio::awaitable<void> cancel_round(CancelRequest request, CancelRounds rounds);
// The session's end until it is confirmed or refused, or its deadline passes (false then).
boost::asio::awaitable<bool> end_session(EndRequest request, CancelRounds rounds);

// Waits until the work has ended or `other` completed, whichever first; the loser is cancelled.
template <class T, class Other>
boost::asio::awaitable<void> until_ended_or(RunningWork<T> &work, Other other) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    co_await asio::experimental::make_parallel_group(work.done.async_wait(asio::bind_executor(strand, asio::deferred)),
                                                     std::move(other))
        .async_wait(asio::experimental::wait_for_one(), asio::deferred);
}

template <class T>
std::optional<Result<T>> outcome_of(RunningWork<T> &work) {
    if (work.failure) std::rethrow_exception(work.failure);
    return std::move(work.result);
}

template <class T>
bool succeeded(const RunningWork<T> &work) {
    return work.ended && !work.failure && work.result && work.result->ok();
}

// The last resort after the rounds. The request runs to its end even when the work ends meanwhile:
// killing a session drops its client's line at once, before the server has stopped the statement.
// Whether the work's end can be trusted: a success always (the statement completed), a failure
// only once the session's end was confirmed (until then it may be the dropped line alone).
template <class T>
boost::asio::awaitable<bool> ended_by_session_end(RunningWork<T> &work, EndRequest request, CancelRounds rounds) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    const bool confirmed = co_await end_session(std::move(request), rounds);
    if (confirmed && !work.ended) {
        asio::steady_timer noticed(strand, rounds.end_wait);
        co_await until_ended_or(work, noticed.async_wait(asio::bind_executor(strand, asio::deferred)));
    }
    co_return work.ended && (confirmed || succeeded(work));
}

template <class T>
boost::asio::awaitable<std::optional<Result<T>>> rounds_on_strand(boost::asio::awaitable<Result<T>> statement,
                                                                  runtime::CancellationToken token,
                                                                  CancelRequest request, EndRequest end_request,
                                                                  CancelRounds rounds) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    auto work = std::make_shared<RunningWork<T>>();
    auto finished = [work](const std::exception_ptr &failure, std::optional<Result<T>> result) {
        work->failure = failure;
        work->result = std::move(result);
        work->ended = true;
        work->done.cancel();
    };
    asio::co_spawn(strand, runtime::detail::as_optional(std::move(statement)),
                   asio::bind_cancellation_slot(work->stop.slot(), std::move(finished)));

    std::exception_ptr abandoned_from_outside;
    try {
        // The work is looked at first after every wake-up: a result beats a token that fired with it.
        auto fired = token.async_wait(asio::bind_executor(strand, asio::deferred));
        co_await until_ended_or(*work, std::move(fired));
        for (int round = 0; !work->ended && round < rounds.attempts; ++round) {
            auto attempt = asio::co_spawn(strand, cancel_round(request, rounds), asio::deferred);
            co_await until_ended_or(*work, std::move(attempt));
        }
        if (work->ended) co_return outcome_of(*work);
        if (end_request && co_await ended_by_session_end(*work, std::move(end_request), rounds))
            co_return outcome_of(*work);
    } catch (...) {
        abandoned_from_outside = std::current_exception();
    }
    // Abandoned, by the rounds running out or by our own caller. The work is asked to stop, but a
    // statement may not heed that (an engine asleep in its busy wait): waiting for it would make
    // the cancel as slow as the statement, so it is left to end on its own.
    if (!work->ended) work->stop.emit(asio::cancellation_type::terminal);
    if (abandoned_from_outside) std::rethrow_exception(abandoned_from_outside);
    co_return std::nullopt;
}

}  // namespace detail

// Races the statement work against the token; once the token has fired, runs up to
// `rounds.attempts` cancel rounds while the same work goes on, and then, when `end_request` is
// given, ends the statement's session. The work's result or error as soon as it ends (also in the
// middle of a round), or nullopt when the work was abandoned: still running after the last step,
// or failed after a session end that was not confirmed, so that its statement may still be running
// on the server. Abandoned work is cancelled per operation and may still run after this returns:
// it must own (share) everything it uses, and whoever gave it a connection decides what becomes of
// that connection once the work ends.
template <class T>
boost::asio::awaitable<std::optional<Result<T>>> run_statement_or_cancel(boost::asio::awaitable<Result<T>> work,
                                                                         runtime::CancellationToken token,
                                                                         CancelRequest request,
                                                                         CancelRounds rounds = {},
                                                                         EndRequest end_request = {}) {
    auto raced = detail::rounds_on_strand(std::move(work), std::move(token), std::move(request), std::move(end_request),
                                          rounds);
    co_return co_await runtime::on_strand(std::move(raced));
}

class CancelRegistry;

// Removes its request's entry from the registry when dropped.
class CancelGuard {
public:
    CancelGuard(std::shared_ptr<CancelRegistry> registry, std::string request_id);
    ~CancelGuard();
    CancelGuard(CancelGuard &&) noexcept;
    CancelGuard &operator=(CancelGuard &&) = delete;
    CancelGuard(const CancelGuard &) = delete;
    CancelGuard &operator=(const CancelGuard &) = delete;

private:
    std::shared_ptr<CancelRegistry> registry_;
    std::string request_id_;
};

class CancelRegistry : public std::enable_shared_from_this<CancelRegistry> {
public:
    static std::shared_ptr<CancelRegistry> create();

    // The token is already cancelled when the id was cancelled before it registered.
    std::pair<CancelGuard, runtime::CancellationToken> register_request(const std::string &request_id);
    // True when a running request of that id was found and cancelled; otherwise remembers the id.
    bool cancel(const std::string &request_id);

private:
    friend class CancelGuard;
    void remove(const std::string &request_id);
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace morvex::db
