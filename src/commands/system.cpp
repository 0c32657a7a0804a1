// get_app_resource_usage: resident memory now, and processor use over a 200 ms window measured
// as this process's processor time against wall time (percent of one core, so above 100 is possible).
// Invariant: the window is an asynchronous timer wait; no runtime thread sleeps.
#include "commands/system.hpp"

#include <cmath>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "dispatch/handler_frame.hpp"
#include "platform/process_usage.hpp"

namespace morvex::commands {

namespace {

constexpr auto sample_window = std::chrono::milliseconds(200);

// Processor time and wall time spent over the window; zero processor time when it cannot be read.
boost::asio::awaitable<std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds>> sample_processor() {
    const auto cpu_before = platform::process_cpu_time();
    if (!cpu_before) co_return std::pair{std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
    const auto wall_before = std::chrono::steady_clock::now();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, sample_window);
    co_await timer.async_wait(boost::asio::use_awaitable);
    const auto cpu_after = platform::process_cpu_time();
    const auto wall = std::chrono::steady_clock::now() - wall_before;
    if (!cpu_after) co_return std::pair{std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
    co_return std::pair{*cpu_after - *cpu_before, std::chrono::duration_cast<std::chrono::nanoseconds>(wall)};
}

boost::asio::awaitable<dispatch::Answer> get_app_resource_usage(dispatch::CommandContext) {
    const auto memory = platform::resident_memory_bytes();
    if (!memory) co_return memory.error();
    auto sampling = sample_processor();
    const auto processor = co_await std::move(sampling);
    co_return dispatch::to_answer(
        Result<records::ResourceUsage>(resource_usage_from(*memory, processor.first, processor.second)));
}

}  // namespace

records::ResourceUsage resource_usage_from(std::uint64_t resident_bytes, std::chrono::nanoseconds cpu_time,
                                           std::chrono::nanoseconds wall_time) {
    records::ResourceUsage usage;
    // std::round rounds halves away from zero, as the status bar's figures expect.
    usage.memory_mb = std::round(static_cast<double>(resident_bytes) / 1048576.0 * 10.0) / 10.0;
    if (wall_time.count() > 0 && cpu_time.count() > 0) {
        const float share = static_cast<float>(100.0 * static_cast<double>(cpu_time.count()) /
                                               static_cast<double>(wall_time.count()));
        usage.cpu_percent = std::round(share * 10.0f) / 10.0f;
    }
    return usage;
}

void register_system_commands(dispatch::CommandTable &table) {
    table.emplace("get_app_resource_usage", get_app_resource_usage);
}

}  // namespace morvex::commands
