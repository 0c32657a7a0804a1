// The cancel registry's bookkeeping: running requests' tokens and the bounded set of early cancels;
// one server-side cancel round, and the bounded end of a session. Invariant: every registry member
// is touched only under the one mutex, and nothing under it waits or calls out, apart from marking
// a token cancelled (which only queues its waiters).
#include "db/cancel.hpp"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/within_limit.hpp"

namespace morvex::db {

namespace {
// Cancels for ids that never register must not grow memory without limit.
constexpr std::size_t max_early_cancels = 256;
}  // namespace

Error query_cancelled() { return make_error(query_cancelled_message); }

namespace detail {

boost::asio::awaitable<void> cancel_round(CancelRequest request, CancelRounds rounds) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    // The request's own failure and its deadline only end this part of the round early.
    asio::steady_timer deadline(executor, rounds.request_deadline);
    auto sent = asio::co_spawn(executor, request(), asio::deferred);
    auto expired = deadline.async_wait(asio::deferred);
    co_await asio::experimental::make_parallel_group(std::move(sent), std::move(expired))
        .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    asio::steady_timer pause(executor, rounds.wait);
    co_await pause.async_wait(asio::use_awaitable);
}

boost::asio::awaitable<bool> end_session(EndRequest request, CancelRounds rounds) {
    auto ending = runtime::within_limit(rounds.end_deadline, request());
    auto confirmed = co_await std::move(ending);
    co_return confirmed.value_or(false);
}

}  // namespace detail

struct CancelRegistry::State {
    std::mutex mutex;
    std::unordered_map<std::string, runtime::CancellationToken> tokens;
    std::unordered_set<std::string> early_cancels;
};

std::shared_ptr<CancelRegistry> CancelRegistry::create() {
    auto registry = std::shared_ptr<CancelRegistry>(new CancelRegistry());
    registry->state_ = std::make_shared<State>();
    return registry;
}

std::pair<CancelGuard, runtime::CancellationToken> CancelRegistry::register_request(const std::string &request_id) {
    runtime::CancellationToken token;
    {
        std::lock_guard lock(state_->mutex);
        // An early cancel is consumed by exactly one registration.
        if (state_->early_cancels.erase(request_id) > 0) token.cancel();
        // A previous request under the same id keeps running but is no longer reachable.
        state_->tokens.insert_or_assign(request_id, token);
    }
    return {CancelGuard(shared_from_this(), request_id), std::move(token)};
}

bool CancelRegistry::cancel(const std::string &request_id) {
    std::lock_guard lock(state_->mutex);
    if (const auto found = state_->tokens.find(request_id); found != state_->tokens.end()) {
        found->second.cancel();
        return true;
    }
    // Emptied whole at the bound, before inserting and whether or not the id is already there.
    if (state_->early_cancels.size() >= max_early_cancels) state_->early_cancels.clear();
    state_->early_cancels.insert(request_id);
    return false;
}

void CancelRegistry::remove(const std::string &request_id) {
    runtime::CancellationToken removed;
    std::lock_guard lock(state_->mutex);
    if (const auto found = state_->tokens.find(request_id); found != state_->tokens.end()) {
        removed = std::move(found->second);
        state_->tokens.erase(found);
    }
}

CancelGuard::CancelGuard(std::shared_ptr<CancelRegistry> registry, std::string request_id)
    : registry_(std::move(registry)), request_id_(std::move(request_id)) {}

CancelGuard::CancelGuard(CancelGuard &&other) noexcept
    : registry_(std::move(other.registry_)), request_id_(std::move(other.request_id_)) {}

CancelGuard::~CancelGuard() {
    if (registry_) registry_->remove(request_id_);
}

}  // namespace morvex::db
