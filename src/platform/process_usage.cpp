// Linux sources of the process's own usage: /proc/self/statm for memory, CLOCK_PROCESS_CPUTIME_ID
// for processor time.
// Invariant: failures come back as values naming the source, never as exceptions.
#include "platform/process_usage.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace morvex::platform {

Result<std::uint64_t> resident_memory_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size_pages = 0;
    std::uint64_t resident_pages = 0;
    // The second field is the resident set, in pages.
    if (!(statm >> size_pages >> resident_pages)) {
        return make_error("the process's memory use could not be read from /proc/self/statm");
    }
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return make_error("the system's memory page size could not be read");
    return resident_pages * static_cast<std::uint64_t>(page_size);
}

Result<std::chrono::nanoseconds> process_cpu_time() {
    timespec now{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) {
        return make_error(fmt::format("the process's processor time could not be read: {}", std::strerror(errno)));
    }
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace morvex::platform
