// Session: one MySQL-family connection and the worker thread that makes every one of its blocking
// client calls; the driver's operations only await run(). Abandoning a call (cancelling the
// awaiting operation) cuts the socket off, so a call blocked on the server returns at once instead
// of draining the rest of a result, the server's side ends with the close, and the session is
// broken from then on.
// Invariant: the client handle is touched only on the worker thread and closed there; from other
// threads only the socket is shut down, under the mutex that the close takes too.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "db/mysql_common/connect_params.hpp"
#include "db/mysql_common/connection.hpp"
#include "runtime/result.hpp"
#include "runtime/run_on.hpp"

namespace morvex::db::mysql_common {

// Shuts `socket` down so that a call blocked on it returns at once, and makes its close a reset.
// Linux still hands the client what the server had queued, but without reopening the server's
// window: a server blocked writing into that full window would otherwise wait, its session open,
// for its write time-out after an orderly close.
void cut_off_socket(int socket) noexcept;

class Session {
public:
    // Connects on a new worker thread; fails with the client's message.
    static boost::asio::awaitable<Result<std::unique_ptr<Session>>> open(ConnectParams params);

    Session();
    // Closes the connection on the worker and joins it; a call still running is abandoned first.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs call(Connection &) on the worker and gives its result. Cancelling the awaiting operation
    // abandons the call: the socket is shut down and the session counts as broken. The coroutine
    // still resumes only once the call has returned.
    template <class F>
    auto run(F call) {
        auto state = state_;
        auto on_worker = [state, call = std::move(call)]() mutable {
            state->busy.store(true);
            auto result = call(*state->connection);
            state->note_status();
            state->busy.store(false);
            return result;
        };
        auto interrupt = [state] { state->abandon(); };
        return runtime::run_on(worker_.get_executor(), std::move(on_worker), std::move(interrupt));
    }

    // Safe from any thread: whether a call was abandoned or the server lost, and whether the server
    // reported an open transaction after the last call.
    bool broken() const noexcept { return state_->broken.load(); }
    bool in_transaction() const noexcept;

private:
    struct State {
        std::mutex mutex;  // guards `socket` against the close
        int socket = -1;
        std::optional<Connection> connection;  // worker only
        std::atomic<bool> broken{false};
        std::atomic<bool> busy{false};
        std::atomic<unsigned> status{0};
        void note_status() noexcept;
        void abandon() noexcept;
        void close() noexcept;
    };
    std::shared_ptr<State> state_;
    boost::asio::thread_pool worker_{1};
};

}  // namespace morvex::db::mysql_common
