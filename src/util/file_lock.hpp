// An advisory lock (flock) on a lock file, held for one read-modify-write so that two instances of
// the program never interleave theirs. Invariant: the lock is held exactly as long as the object
// owns its descriptor; a default-constructed FileLock holds nothing.
#pragma once

#include <filesystem>
#include <utility>

#include "runtime/result.hpp"

namespace morvex::util {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock &operator=(FileLock &&other) noexcept {
        if (this != &other) {
            release();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }

    // Opens (creating with mode 0600) `lock_file` and waits until the exclusive lock is ours; the
    // failure text is the operating system's.
    static Result<FileLock> acquire(const std::filesystem::path &lock_file);

    bool holds_lock() const noexcept { return fd_ >= 0; }

private:
    explicit FileLock(int fd) noexcept : fd_(fd) {}
    void release() noexcept;

    int fd_ = -1;
};

}  // namespace morvex::util
