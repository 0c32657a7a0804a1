// One SQLite connection and the worker thread that does all its blocking engine calls; the
// driver's operations only await run(). Invariant: the sqlite3 handle is touched only on the
// worker thread, except sqlite3_interrupt, which goes through the shared Handle so that a late
// interrupt after close is a no-op; a call asked to stop waits for no lock any more.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "db/sqlite/lock_wait.hpp"
#include "db/sqlite/open_target.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"
#include "runtime/run_on.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// How long a statement waits for another connection's lock before failing with SQLITE_BUSY.
inline constexpr int busy_timeout_ms = 5000;

class Connection {
public:
    // Opens the database on a new worker thread; fails with the engine's message.
    static boost::asio::awaitable<Result<std::unique_ptr<Connection>>> open(OpenTarget target);

    Connection();
    // Interrupts a statement still running and ends any lock wait, closes the handle on the worker
    // and joins it.
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs call(sqlite3 *) on the worker. Cancelling the awaiting operation interrupts the running
    // statement and ends the call's lock waits, also when it comes before the call has started;
    // the coroutine still resumes only once the call has returned.
    template <class F>
    auto run(F call) {
        auto handle = handle_;
        // The engine forgets an interrupt that lands while no statement runs (between two of them,
        // or while one is still being compiled); the call's own flag is kept.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto on_worker = [handle, stop, call = std::move(call)]() mutable {
            handle->begin_call(std::move(stop));
            return call(handle->db);
        };
        auto interrupt = [handle, stop] {
            stop->store(true);
            handle->interrupt();
        };
        return runtime::run_on(worker_.get_executor(), std::move(on_worker), std::move(interrupt));
    }

    // While watched, a statement stops within 1000 engine instructions of the token firing, and a
    // wait for another connection's lock ends within one sleep of the busy handler.
    boost::asio::awaitable<Result<void>> watch(runtime::CancellationToken token);
    boost::asio::awaitable<Result<void>> unwatch();

    // How the connection waits for locks: for use inside a call, on the worker.
    LockWait &lock_wait() { return handle_->lock_wait; }

private:
    struct Handle {
        Handle();
        std::mutex mutex;  // guards `db` against close while another thread interrupts
        sqlite3 *db = nullptr;
        // Read by the progress and busy handlers, on the worker, where they run; the first two are
        // set there too, `closing` by the destructor.
        std::optional<runtime::CancellationToken> watched;
        std::shared_ptr<const std::atomic<bool>> call_stopped;  // the running call's
        std::atomic<bool> closing{false};
        LockWait lock_wait;
        // A new call starts with the connection's own busy handler, whatever the last one did.
        void begin_call(std::shared_ptr<const std::atomic<bool>> stop);
        bool stop_requested() const noexcept;
        void interrupt() noexcept;
        void close() noexcept;
    };
    std::shared_ptr<Handle> handle_;
    boost::asio::thread_pool worker_{1};
};

}  // namespace morvex::db::sqlite
