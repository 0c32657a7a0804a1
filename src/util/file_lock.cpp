// flock on a lock file; see file_lock.hpp. Closing the descriptor drops the lock.
#include "util/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvex::util {

namespace {

Error last_error() { return make_error(std::error_code(errno, std::generic_category()).message()); }

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path &lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return last_error();
    }
    return lock;
}

void FileLock::release() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace morvex::util
