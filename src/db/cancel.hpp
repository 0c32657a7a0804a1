// CancelRegistry: cancellation tokens of running requests by request id, plus the ids cancelled
// before their request registered (at most 256 kept). Invariant: the registry's mutex is never held
// across a co_await or a driver call, and a request's entry is removed however the request ends.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/cancellation_token.hpp"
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
