// read_fully; see read_fully.hpp.
#include "util/read_fully.hpp"

#include <unistd.h>

#include <cerrno>

namespace morvex::util {

// Repeats read(2) behind the bytes already stored, so reads of 3 and 5 bytes fill an 8-byte
// buffer.
ssize_t read_fully(int fd, char *buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t count = ::read(fd, buffer + total, size - total);
        if (count < 0 && errno == EINTR) continue;
        // The count of bytes read before the error is lost to the caller.
        if (count < 0) return -1;
        if (count == 0) break;
        total += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace morvex::util
