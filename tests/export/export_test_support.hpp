// Helpers of the export suites beyond the shared file helpers: an umask set for one test.
#pragma once

#include <sys/stat.h>

#include "platform/test_files.hpp"

namespace morvex::exporting::testing {

using morvex::testing::names_in;
using morvex::testing::read_bytes;
using morvex::testing::TempDir;
using morvex::testing::write_bytes;

// The process's umask for the life of the object.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask) : before_(::umask(mask)) {}
    ~UmaskOverride() { ::umask(before_); }
    UmaskOverride(const UmaskOverride &) = delete;
    UmaskOverride &operator=(const UmaskOverride &) = delete;

private:
    mode_t before_;
};

}  // namespace morvex::exporting::testing
