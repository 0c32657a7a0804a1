// Reading a file descriptor until a buffer is full, across the short reads and interruptions a
// single read(2) may give. Invariant: only a read error stops it short of the buffer or the end.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace morvex::util {

// Reads until `buffer` is full or the file ends; the count read, or -1 on a read error (errno set).
ssize_t read_fully(int fd, char *buffer, std::size_t size);

}  // namespace morvex::util
