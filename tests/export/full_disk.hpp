// A full disk for a test: the work runs in a child process that mounts a small file system of its
// own over a directory, so a write there fails with the system's "No space left on device" as on a
// real full disk. Invariant: the mount exists only in the child's own mount namespace and goes
// with the child; the test process and the machine never see it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvex::exporting::testing {

namespace detail {

// The child's own mount namespace (a user namespace of its own first, when not run as root).
inline bool enter_private_mounts() {
    const uid_t uid = ::geteuid();
    if (uid != 0) {
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace detail

// What `work` answered for a directory on a file system of `bytes` bytes, or none when this
// machine lets no process mount one (the caller skips then).
inline std::optional<std::string> on_full_disk(const std::filesystem::path &directory, std::size_t bytes,
                                               const std::function<std::string(const std::filesystem::path &)> &work) {
    int answer[2];
    if (::pipe(answer) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        std::string text = "\x01";  // no mount
        if (detail::enter_private_mounts() &&
            ::mount("tmpfs", directory.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0)
            text = work(directory);
        (void)::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, count);
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text == "\x01") return std::nullopt;
    return text;
}

}  // namespace morvex::exporting::testing
