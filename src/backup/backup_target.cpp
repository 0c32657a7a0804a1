// Where a backup goes and whether it may go there; see backup_target.hpp.
#include "backup/backup_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "backup/backup.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;

constexpr int most_links = 40;  // the kernel's own limit on the links of one path

Error refused(const std::string &output_path, std::errc why) {
    return backup_write_failed(output_path, std::make_error_code(why).message());
}

// A sticky directory that anyone may write to (such as /tmp) is where another user can plant a
// link that sends a write elsewhere: its links are followed only when the user or the directory's
// owner owns them, as fs.protected_symlinks has the kernel do.
bool may_follow(const struct stat &link, const std::string &directory) {
    struct stat parent {};
    if (::stat(directory.c_str(), &parent) != 0) return true;  // the write that follows fails by itself
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == parent.st_uid;
}

// Whether the user may put a new file or directory in the place of `existing`. A rename needs no
// write permission on what it replaces, so the tool's own judgement (opening it for writing) is
// made here; a file nobody may write is refused to root too, which would otherwise pass over it.
// In a sticky directory only the owner of the file or of the directory may replace it.
bool may_replace(const std::string &path, const struct stat &existing) {
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    struct stat parent {};
    if (::stat(staging_directory_of(path).c_str(), &parent) != 0) return true;
    return (parent.st_mode & S_ISVTX) == 0 || existing.st_uid == ::geteuid() || parent.st_uid == ::geteuid();
}

// The names of a path, without its root, the empty names and "." that change nothing.
std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    for (const auto &part : fs::path(path)) {
        if (part.has_filename() && part != ".") names.push_back(part.string());
    }
    return names;
}

std::string joined(const std::string &directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    return directory.ends_with('/') ? directory + std::string(name) : directory + "/" + std::string(name);
}

// The parent of a path that holds no link, so that its last name can be dropped: the kernel's
// ".." of the directory it names. A relative path climbs past where it starts with "..".
std::string parent_of(const std::string &resolved) {
    if (resolved == "/") return resolved;
    if (resolved.empty() || resolved == ".." || resolved.ends_with("/..")) return joined(resolved, "..");
    const auto slash = resolved.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : resolved.substr(0, slash);
}

}  // namespace

Error backup_write_failed(const std::string &output_path, std::string_view why) {
    return make_error(fmt::format("Failed to write backup {}: {}", output_path, why));
}

Result<BackupTarget> resolve_backup_target(const std::string &output_path) {
    // Walked one name at a time, as the kernel resolves a path, so that a link met anywhere (a
    // directory of the path, or inside another link's text) is judged where it lies.
    std::string resolved = output_path.starts_with('/') ? "/" : "";
    std::deque<std::string> pending = names_of(output_path);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            resolved = parent_of(resolved);
            continue;
        }
        std::string candidate = joined(resolved, name);
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0) {
            // Nothing further can be resolved; the write that follows fails by itself if it must.
            for (const auto &rest : pending) candidate = joined(candidate, rest);
            resolved = std::move(candidate);
            break;
        }
        if (!S_ISLNK(status.st_mode)) {
            resolved = std::move(candidate);
            continue;
        }
        if (++links > most_links) return refused(output_path, std::errc::too_many_symbolic_link_levels);
        if (!may_follow(status, resolved.empty() ? "." : resolved))
            return backup_write_failed(output_path,
                                       "Permission denied: it goes through a symbolic link that another user owns, "
                                       "in a directory that anyone may write to, and such a link is not followed");
        std::error_code error;
        const std::string named = fs::read_symlink(candidate, error).string();
        if (error) return backup_write_failed(output_path, error.message());
        auto inner = names_of(named);
        pending.insert(pending.begin(), inner.begin(), inner.end());
        if (named.starts_with('/')) resolved = "/";
    }
    // Links among the directories alone lead the tool's writes through the path as given to the same
    // place, which is kept so that a backup's claim on it is not taken twice under two names.
    struct stat last {};
    if (::lstat(output_path.c_str(), &last) != 0 || !S_ISLNK(last.st_mode))
        return BackupTarget{output_path, output_path};
    return BackupTarget{output_path, resolved.empty() ? "." : resolved};
}

Result<void> check_backup_target(const BackupTarget &target, bool directory) {
    struct stat existing {};
    if (::lstat(target.written_path.c_str(), &existing) != 0) return runtime::ok();  // made new
    if (S_ISDIR(existing.st_mode) && !directory) return refused(target.output_path, std::errc::is_a_directory);
    if (directory) {
        // pg_dump writes into an empty directory and refuses anything else that is in the way.
        if (!S_ISDIR(existing.st_mode)) return refused(target.output_path, std::errc::file_exists);
        std::error_code error;
        const bool empty = fs::is_empty(target.written_path, error);
        if (error) return backup_write_failed(target.output_path, error.message());
        if (!empty) return refused(target.output_path, std::errc::file_exists);
    }
    if (!may_replace(target.written_path, existing)) return refused(target.output_path, std::errc::permission_denied);
    return runtime::ok();
}

}  // namespace morvex::backup
