// Start-up, shutdown and registration of the Runtime. Invariant: the registration is taken before
// any worker starts and dropped only after every worker has been joined.
#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace morvex::runtime {

namespace {

std::atomic<Runtime *> current_runtime{nullptr};

std::size_t worker_count(std::size_t requested) {
    const std::size_t wanted = requested != 0 ? requested : std::thread::hardware_concurrency();
    return std::max<std::size_t>(wanted, 2);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : io_(static_cast<int>(worker_count(options.worker_threads))),
      keep_running_(io_.get_executor()),
      blocking_(std::max<std::size_t>(options.blocking_threads, 1)) {
    Runtime *expected = nullptr;
    if (!current_runtime.compare_exchange_strong(expected, this, std::memory_order_acq_rel))
        throw std::logic_error("a Runtime is already running");
    const std::size_t count = worker_count(options.worker_threads);
    workers_.reserve(count);
    // A handler that throws is a bug (no exception may cross a task boundary); letting it end the
    // process beats running on with a task silently lost.
    for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    io_.stop();
    for (auto &worker : workers_) worker.join();
    blocking_.stop();
    blocking_.join();
    current_runtime.store(nullptr, std::memory_order_release);
}

boost::asio::thread_pool *blocking_pool() noexcept {
    Runtime *runtime = current_runtime.load(std::memory_order_acquire);
    return runtime != nullptr ? &runtime->blocking_pool() : nullptr;
}

}  // namespace morvex::runtime
