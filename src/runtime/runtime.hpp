// Runtime: the process's one multi-threaded io_context ("the runtime") plus the pool for blocking
// work, started on construction and stopped and joined on destruction.
// Invariant: at most one Runtime exists at a time; while it lives, blocking_pool() finds its pool,
// so code deep in a call chain can reach it without threading a reference through every layer.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace morvex::runtime {

struct RuntimeOptions {
    // Threads running the io_context; 0 means the hardware concurrency. Never fewer than two,
    // so a handler that blocks briefly cannot stall everything.
    std::size_t worker_threads = 0;
    // Sized generously: each thread may sit in a slow network call or a long file write.
    std::size_t blocking_threads = 64;
};

class Runtime {
public:
    // Throws std::logic_error when another Runtime is alive.
    explicit Runtime(RuntimeOptions options = {});
    // Stops the io_context without draining it: whatever is still suspended on it is destroyed,
    // not resumed. Blocking calls already running are waited for; queued ones never start.
    // Coroutines parked in a CancellationToken, lock or channel are not the io_context's to
    // destroy: drop those objects before the Runtime, since waking or destroying such a waiter
    // afterwards touches the dead io_context.
    ~Runtime();

    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    boost::asio::io_context::executor_type executor() noexcept { return io_.get_executor(); }
    boost::asio::thread_pool &blocking_pool() noexcept { return blocking_; }
    std::size_t worker_threads() const noexcept { return workers_.size(); }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    boost::asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
};

// The live Runtime's blocking pool, or nullptr when none is running.
boost::asio::thread_pool *blocking_pool() noexcept;

}  // namespace morvex::runtime
