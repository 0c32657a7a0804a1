// The host at its open-files limit: while connections it cannot accept wait in the listener's
// queue, it waits for descriptors instead of trying again at once, and serves the waiting
// connections once some are closed. Invariant: the host's limit is lowered from outside (prlimit),
// so the host runs as it always does until its descriptors run out.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;

struct Descriptors {
    std::size_t open = 0;
    std::size_t highest = 0;
};

Descriptors descriptors_of(pid_t pid) {
    Descriptors seen;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++seen.open;
        seen.highest = std::max<std::size_t>(seen.highest, std::stoul(entry.path().filename().string()));
    }
    return seen;
}

// User and system time the process has spent, from /proc/PID/stat (fields 14 and 15, after the
// parenthesised name, which may hold blanks).
std::chrono::duration<double> cpu_time_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), {}};
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    double user_ticks = 0;
    double system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    return std::chrono::duration<double>((user_ticks + system_ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

TEST(HostAtTheOpenFilesLimit, WaitsWithoutSpinningAndServesTheWaitingConnectionsOnceDescriptorsFree) {
    HostProcess host;
    // Room for a few descriptors above every one the host holds: each connection it accepts takes one.
    const auto before = descriptors_of(host.pid());
    const rlim_t limit = before.highest + 1 + 4;
    rlimit lowered{};
    ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &lowered), 0);
    lowered.rlim_cur = limit;
    ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    const std::size_t room = limit - before.open;

    // The listener's queue is first in, first out: the first `room` connections are the accepted ones.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<HostConnection>> connections;
    constexpr std::size_t waiting = 2;
    for (std::size_t made = 0; made < room + waiting; ++made)
        connections.push_back(std::make_unique<HostConnection>(io, host.port(), 30s));
    const auto give_up = std::chrono::steady_clock::now() + 30s;  // a hang guard only
    while (descriptors_of(host.pid()).open < limit && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(descriptors_of(host.pid()).open, limit) << "the host took every descriptor it may have";

    const auto window = 3s;
    const auto spent_before = cpu_time_of(host.pid());
    std::this_thread::sleep_for(window);
    const auto spent = cpu_time_of(host.pid()) - spent_before;
    EXPECT_LT(spent.count(), 0.3 * std::chrono::duration<double>(window).count())
        << "the host spent " << spent.count() << " s of processor time in " << window.count() << " s at the limit";

    connections.erase(connections.begin(), connections.begin() + static_cast<std::ptrdiff_t>(room));
    for (auto &connection : connections) {
        const auto health = run(io, connection->exchange(get_request("/health")));
        EXPECT_EQ(health.result(), http::status::ok);
    }
}

}  // namespace
}  // namespace morvex::test_host::blackbox
