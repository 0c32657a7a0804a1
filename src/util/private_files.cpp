// Private directories and atomic whole-file replacement; see private_files.hpp.
#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "util/temporary_file.hpp"

namespace morvex::util {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

// A pipe, a socket or a device: reading one may wait for a writer forever or never reach an end.
class NotRegularFileCategory : public std::error_category {
public:
    const char *name() const noexcept override { return "morvex.file_kind"; }
    std::string message(int) const override { return "not a regular file"; }
};

std::error_code not_a_regular_file() {
    static const NotRegularFileCategory category;
    return {1, category};
}

// Why a file opened for reading is not read, if it is not a regular file.
std::error_code unreadable_kind(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file();
    return {};
}

// Makes the rename itself durable. A file system that cannot flush a directory (EINVAL) has nothing
// more to offer, so only a real failure is reported.
std::error_code flush_directory(const fs::path &directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code error;
    if (::fsync(fd) != 0 && errno != EINVAL) error = last_error();
    ::close(fd);
    return error;
}

Result<void> failure(std::error_code error) { return make_error(error.message()); }

// The directory that holds `path`: its parent, or the current directory for a bare name.
fs::path directory_of(const fs::path &path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Anyone may plant a link in a sticky directory that everyone may write to (like /tmp), and only
// the link's owner or the directory's owner can take one away: a link there is followed only when
// this user or the directory's owner owns it. The kernel has the same rule (protected_symlinks),
// but it can be switched off.
Result<void> refuse_planted_link(const fs::path &link, const struct stat &link_info) {
    struct stat directory_info {};
    if (::stat(directory_of(link).c_str(), &directory_info) != 0) return failure(last_error());
    const bool shared = (directory_info.st_mode & S_ISVTX) != 0 && (directory_info.st_mode & S_IWOTH) != 0;
    if (!shared || link_info.st_uid == ::geteuid() || link_info.st_uid == directory_info.st_uid) return runtime::ok();
    return make_error(fmt::format("Refusing to follow the symbolic link {}: it lies in a directory that everyone "
                                  "may write to, and neither this user nor the directory's owner owns it",
                                  link.string()));
}

// `path` with every symbolic link on it resolved, those naming directories included, each one
// checked by refuse_planted_link before it is followed: the kernel would follow a planted link to a
// directory as readily as one to the file. The names from the first one that does not exist (or
// cannot be looked at) on are kept as they are, for the write to create or to fail on.
Result<fs::path> resolve_trusted_links(const fs::path &path) {
    // As many links as the system itself follows in one path (Linux's MAXSYMLINKS).
    constexpr int most_links = 40;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return make_error(error.message());
    const fs::path names = absolute.relative_path();
    std::deque<fs::path> left(names.begin(), names.end());
    fs::path resolved = absolute.root_path();
    int followed = 0;
    while (!left.empty()) {
        const fs::path name = std::move(left.front());
        left.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path candidate = resolved / name;
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            resolved = candidate;
            for (const fs::path &rest : left) resolved /= rest;
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++followed > most_links)
            return make_error(std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
        if (auto trusted = refuse_planted_link(candidate, info); !trusted) return std::move(trusted).error();
        const fs::path next = fs::read_symlink(candidate, error);
        if (error) return make_error(error.message());
        if (next.is_absolute()) resolved = next.root_path();
        const fs::path next_names = next.relative_path();
        left.insert(left.begin(), next_names.begin(), next_names.end());
    }
    return resolved;
}

}  // namespace

std::error_code create_private_directories(const fs::path &directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
    }
    if (errno != ENOENT) return last_error();
    const auto parent = directory.parent_path();
    if (!parent.empty() && parent != directory) {
        if (auto error = create_private_directories(parent)) return error;
    }
    if (::mkdir(directory.c_str(), 0700) == 0) return {};
    // Another process may have made it meanwhile; what counts is that a directory is there.
    if (errno == EEXIST && ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return last_error();
}

std::error_code read_whole_file(const fs::path &path, std::string &out, ReadStage *failed_at) {
    // O_NONBLOCK: opening a pipe must not wait for a writer (it is refused below); a regular
    // file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (failed_at != nullptr) *failed_at = ReadStage::Opening;
        return last_error();
    }
    if (failed_at != nullptr) *failed_at = ReadStage::Reading;
    std::error_code error = unreadable_kind(fd);
    if (error) {
        ::close(fd);
        return error;
    }
    char buffer[65536];
    for (;;) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        out.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return error;
}

Result<void> write_file_atomic(const fs::path &target, std::string_view bytes) {
    const fs::path directory = directory_of(target);
    if (auto error = create_private_directories(directory)) return failure(error);
    auto created = TemporaryFile::create(directory, atomic_write_prefix);
    if (!created) return std::move(created).error();
    TemporaryFile temporary = std::move(created).value();
    if (auto error = temporary.write_all(bytes)) return failure(error);
    if (auto error = temporary.flush()) return failure(error);
    if (auto error = temporary.close()) return failure(error);
    if (auto error = temporary.rename_to(target)) return failure(error);
    if (auto error = flush_directory(directory)) return failure(error);
    return runtime::ok();
}

Result<void> write_file_atomic_through_links(const fs::path &path, std::string_view bytes) {
    auto target = resolve_trusted_links(path);
    if (!target) return std::move(target).error();
    return write_file_atomic(*target, bytes);
}

}  // namespace morvex::util
