// The resource usage command: rounding of its two figures, the process readings it rests on, and
// its answers for an idle process and for one with a busy thread (generous bounds, no tight timing).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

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

TEST_F(ResourceUsageCommandTest, ABusyThreadReadsAboutOneCore) {
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    const auto loaded = usage(records::CommandPayload{records::Json::object()});
    stop = true;
    busy.join();
    EXPECT_GT(loaded.cpu_percent, 50.0f);
}

}  // namespace
}  // namespace morvex::commands::testing
