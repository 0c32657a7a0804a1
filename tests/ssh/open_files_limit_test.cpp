// The open-files limit at start: each tunnel connection holds a descriptor, so the soft limit goes
// up to the hard one, and a limit already there stays as it is.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/open_files_limit.hpp"

namespace morvex::platform {
namespace {

TEST(OpenFilesLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const rlim_t soft : {saved.rlim_max / 2, saved.rlim_max}) {
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        raise_open_files_limit();
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, saved.rlim_max) << "from " << soft;
        EXPECT_EQ(now.rlim_max, saved.rlim_max);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace morvex::platform
