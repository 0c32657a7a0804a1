#include "platform/locked_directory.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace morvex::platform {
namespace {

constexpr std::size_t unique_characters = 6;  // what mkdtemp puts in place of "XXXXXX"
constexpr std::string_view unnamed_lock = "lock.new";

bool named_like(const std::string &name, std::string_view prefix) {
    return name.size() == prefix.size() + unique_characters && name.starts_with(prefix);
}

// The user's own directory, not a link to one.
bool own_directory(const std::filesystem::path &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Removes `directory` when its lock can be taken: its process is gone. A directory without a lock
// file is being made (or is not ours to judge) and stays.
void remove_if_abandoned(const std::filesystem::path &directory) {
    const auto lock_path = directory / directory_lock_name;
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) return;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    ::close(lock);
}

void remove_abandoned(const std::filesystem::path &parent, std::string_view prefix) {
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(parent, failed)) {
        if (named_like(entry.path().filename().string(), prefix) && own_directory(entry.path()))
            remove_if_abandoned(entry.path());
    }
}

Error system_error(std::string_view what) { return make_error(fmt::format("{}: {}", what, std::strerror(errno))); }

}  // namespace

Result<LockedDirectory> LockedDirectory::create(const std::filesystem::path &parent, std::string_view prefix) {
    remove_abandoned(parent, prefix);
    auto pattern = (parent / (std::string(prefix) + std::string(unique_characters, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr) return make_error(std::strerror(errno));  // 0700
    std::filesystem::path directory = pattern;
    // Locked under another name first: a sweep opens only the final name, which appears locked.
    const auto unnamed = directory / unnamed_lock;
    const int lock = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(unnamed.c_str(), (directory / directory_lock_name).c_str()) != 0) {
        auto error = system_error("the directory's lock could not be taken");
        if (lock >= 0) ::close(lock);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return error;
    }
    return LockedDirectory(std::move(directory), lock);
}

LockedDirectory::LockedDirectory(LockedDirectory &&other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)) {
    other.path_.clear();
}

LockedDirectory::~LockedDirectory() {
    if (lock_ < 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    ::close(lock_);
}

}  // namespace morvex::platform
