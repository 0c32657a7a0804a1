/*
 * Lifts the soft descriptor limit as far as an unprivileged process may, leaving the hard limit as
 * it was.
 */
#include "platform/open_files_limit.hpp"

#include <sys/resource.h>

namespace morvex::platform {

void raise_open_files_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace morvex::platform
