// The logger is silent unless a sink is installed, and a capture sees each record with its target.
#include <gtest/gtest.h>

#include "util/log.hpp"

namespace morvex::util::log {
namespace {

TEST(Log, SilentByDefaultAndCapturedWithTarget) {
    EXPECT_FALSE(enabled());
    warn("morvex_lib::util::json_store", "lost {}", 1);  // no sink: goes nowhere, costs no formatting
    {
        ScopedCapture capture;
        EXPECT_TRUE(enabled());
        warn("morvex_lib::util::json_store", "skipped entry {} of {}", 2, "connections.json");
        error("morvex_lib::db::ssh_tunnel", "closed");
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, Level::Warn);
        EXPECT_EQ(records[0].target, "morvex_lib::util::json_store");
        EXPECT_EQ(records[0].message, "skipped entry 2 of connections.json");
        EXPECT_EQ(records[1].target, "morvex_lib::db::ssh_tunnel");
    }
    EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace morvex::util::log
