// One SQLite connection and the worker thread that does all its blocking engine calls; the
// driver's operations only await run(). Invariant: the sqlite3 handle is touched only on the
// worker thread, except sqlite3_interrupt, which goes through the shared Handle so that a late
// interrupt after close is a no-op.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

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
    // Interrupts a statement still running, closes the handle on the worker and joins it.
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs call(sqlite3 *) on the worker. Cancelling the awaiting operation interrupts the running
    // statement; the coroutine still resumes only once the call has returned.
    template <class F>
    auto run(F call) {
        auto handle = handle_;
        auto on_worker = [handle, call = std::move(call)]() mutable { return call(handle->db); };
        auto interrupt = [handle] { handle->interrupt(); };
        return runtime::run_on(worker_.get_executor(), std::move(on_worker), std::move(interrupt));
    }

    // Makes the statement running now (if any) stop with SQLITE_INTERRUPT. Any thread.
    void interrupt() noexcept { handle_->interrupt(); }

    // While watched, a statement stops within 1000 engine instructions of the token firing.
    boost::asio::awaitable<Result<void>> watch(runtime::CancellationToken token);
    boost::asio::awaitable<Result<void>> unwatch();

private:
    struct Handle {
        std::mutex mutex;  // guards `db` against close while another thread interrupts
        sqlite3 *db = nullptr;
        // Read by the progress handler; set and cleared on the worker, where the handler runs.
        std::optional<runtime::CancellationToken> watched;
        void interrupt() noexcept;
        void close() noexcept;
    };
    std::shared_ptr<Handle> handle_;
    boost::asio::thread_pool worker_{1};
};

}  // namespace morvex::db::sqlite
