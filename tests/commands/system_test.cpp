// The resource usage command: rounding of its two figures, the process readings it rests on, and
// its answers for an idle process and for one with a busy thread (generous bounds, no tight timing).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <pthread.h>

#include "commands/command_fixture.hpp"
#include "commands/system.hpp"
#include "platform/process_usage.hpp"

namespace morvex::commands::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(ResourceUsageFrom, RoundsToOneDecimalWithHalvesAwayFromZero) {
    struct Case {
        const char *label;
        std::uint64_t bytes;
        nanoseconds cpu;
        nanoseconds wall;
        double memory_mb;
        float cpu_percent;
    };
    const Case cases[] = {
        {"412.30078125 MiB", 432'328'704, nanoseconds(0), milliseconds(200), 412.3, 0.0f},
        {"a quarter MiB rounds up", 262'144, nanoseconds(0), milliseconds(200), 0.3, 0.0f},
        {"half a core", 0, milliseconds(100), milliseconds(200), 0.0, 50.0f},
        {"one busy core", 0, milliseconds(200), milliseconds(200), 0.0, 100.0f},
        {"eight busy cores", 0, milliseconds(1600), milliseconds(200), 0.0, 800.0f},
        {"a quarter percent rounds up", 0, nanoseconds(500'000), milliseconds(200), 0.0, 0.3f},
        {"time did not advance", 0, milliseconds(5), nanoseconds(0), 0.0, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto usage = resource_usage_from(c.bytes, c.cpu, c.wall);
        EXPECT_EQ(usage.memory_mb, c.memory_mb);
        EXPECT_EQ(usage.cpu_percent, c.cpu_percent);
    }
}

TEST(ProcessUsage, ResidentMemoryGrowsWithTouchedPages) {
    const auto before = platform::resident_memory_bytes();
    ASSERT_TRUE(before.ok()) << before.message();
    constexpr std::size_t size = 64u << 20;
    std::vector<char> block(size);
    std::memset(block.data(), 1, block.size());
    const auto after = platform::resident_memory_bytes();
    ASSERT_TRUE(after.ok());
    EXPECT_GE(*after, *before + size / 2) << "touching 64 MiB must show in the resident set";
    EXPECT_EQ(block[size - 1], 1);
}

TEST(ProcessUsage, ProcessorTimeAdvancesWithWork) {
    const auto start = platform::process_cpu_time();
    ASSERT_TRUE(start.ok()) << start.message();
    auto now = start;
    // Ends by the amount of work done, not by the clock on the wall.
    while (now.ok() && *now - *start < milliseconds(20)) now = platform::process_cpu_time();
    ASSERT_TRUE(now.ok());
    EXPECT_GE(*now - *start, milliseconds(20));
}

class ResourceUsageCommandTest : public CommandTest {
protected:
    records::ResourceUsage usage(records::CommandPayload payload) {
        const auto answer = call("get_app_resource_usage", std::move(payload));
        EXPECT_TRUE(answer.ok()) << answer.message();
        const auto parsed = records::parse_json_text(answer.ok() ? answer.value() : "{}");
        // The answer's two keys, in this order and nothing else.
        EXPECT_TRUE(parsed.ok() && parsed->size() == 2 && parsed->contains("memory_mb") &&
                    parsed->contains("cpu_percent"))
            << (answer.ok() ? answer.value() : answer.message());
        if (!answer.ok() || !parsed.ok() || parsed->size() != 2) return records::ResourceUsage{-1, -1};
        EXPECT_LT(answer.value().find("memory_mb"), answer.value().find("cpu_percent"));
        return records::ResourceUsage{(*parsed)["memory_mb"].get<double>(), (*parsed)["cpu_percent"].get<float>()};
    }
};

TEST_F(ResourceUsageCommandTest, AnIdleProcessReadsNearZero) {
    // Any payload is accepted, raw bytes included: the command reads none.
    const auto idle = usage(records::CommandPayload{std::vector<std::uint8_t>{0xff}});
    EXPECT_GT(idle.memory_mb, 1.0);
    EXPECT_GE(idle.cpu_percent, 0.0f);
    EXPECT_LT(idle.cpu_percent, 30.0f);
}

TEST_F(ResourceUsageCommandTest, ABusyThreadIsSeenInTheReading) {
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    // On a loaded machine the busy thread gets less than a core, so the reading is compared with
    // the share it really had while the command ran.
    clockid_t busy_clock{};
    ASSERT_EQ(pthread_getcpuclockid(busy.native_handle(), &busy_clock), 0);
    const auto thread_time = [busy_clock] {
        timespec now{};
        clock_gettime(busy_clock, &now);
        return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
    };
    const auto wall_start = std::chrono::steady_clock::now();
    const auto busy_start = thread_time();
    const auto loaded = usage(records::CommandPayload{records::Json::object()});
    const auto busy_share = 100.0 * static_cast<double>((thread_time() - busy_start).count()) /
                            static_cast<double>((std::chrono::steady_clock::now() - wall_start).count());
    stop = true;
    busy.join();
    EXPECT_GT(loaded.cpu_percent, busy_share / 2) << "the busy thread had " << busy_share << "% of a core";
}

}  // namespace
}  // namespace morvex::commands::testing
