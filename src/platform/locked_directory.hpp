// A private directory held by a lock for as long as its process runs (db-lib's configuration, a
// backup being staged), so that a later run can tell the directories of ended runs (a run ended by
// a signal never removes its own) from those of copies still running, and remove only the former.
// Invariant: a directory is removed only when it is the user's own, of the prefix's naming, not a
// link, and its lock file was taken here; a new directory's lock is held before its lock file
// has its name, so no sweep can ever take it first.
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::platform {

class LockedDirectory {
public:
    // Removes `parent`'s abandoned directories named `prefix` + six characters, then makes a new
    // one (mode 0700) and takes its lock. Fails with the system's text when it cannot be made.
    static Result<LockedDirectory> create(const std::filesystem::path &parent, std::string_view prefix);

    LockedDirectory(LockedDirectory &&other) noexcept;
    LockedDirectory &operator=(LockedDirectory &&) = delete;
    LockedDirectory(const LockedDirectory &) = delete;
    ~LockedDirectory();  // removes the directory, then lets its lock go

    const std::filesystem::path &path() const noexcept { return path_; }

private:
    LockedDirectory(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}

    std::filesystem::path path_;
    int lock_ = -1;
};

// The lock file's name in each directory.
inline constexpr std::string_view directory_lock_name = "lock";

}  // namespace morvex::platform
