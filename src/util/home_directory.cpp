// The home directory from the environment or the password database; see home_directory.hpp.
#include "util/home_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace morvex::util {

std::optional<std::string> home_directory() {
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // ERANGE means the entry did not fit, so the lookup runs again with double the room, 16384
    // then 32768; a failure or an unknown user ends the loop with `found` null.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    // pw_dir points into `buffer`, so the text is copied before that goes.
    return std::string(found->pw_dir);
}

std::string expand_tilde(std::string_view path) {
    if (path == "~") return home_directory().value_or(std::string(path));
    if (path.starts_with("~/") || path.starts_with("~\\")) {
        const auto home = home_directory();
        if (!home) return std::string(path);
        // With the home "/home/u", "~/a/b" loses its first two characters and gives "/home/u/a/b".
        return (std::filesystem::path(*home) / std::filesystem::path(path.substr(2))).string();
    }
    return std::string(path);
}

}  // namespace morvex::util
