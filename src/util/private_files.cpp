// Private directories and atomic whole-file replacement; see private_files.hpp.
#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace morvex::util {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::string random_suffix() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(6, ' ');
    for (char &c : suffix) c = alphabet[pick(generator)];
    return suffix;
}

// The temporary file of one write: removed when it goes out of scope unless it took the target's place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // O_EXCL makes the name ours alone; a clash just draws another name.
    std::error_code create(const fs::path &directory) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = directory / (".tmp" + random_suffix());
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                path_ = std::move(candidate);
                return {};
            }
            if (errno != EEXIST) return last_error();
        }
        return std::make_error_code(std::errc::file_exists);
    }

    std::error_code write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    std::error_code flush_and_close() {
        if (::fsync(fd_) != 0) return last_error();
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return last_error();
        return {};
    }

    std::error_code rename_to(const fs::path &target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
        path_.clear();
        return {};
    }

private:
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    fs::path path_;
    int fd_ = -1;
};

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

std::error_code replace(const fs::path &target, std::string_view bytes) {
    fs::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    if (auto error = create_private_directories(directory)) return error;
    TemporaryFile temporary;
    if (auto error = temporary.create(directory)) return error;
    if (auto error = temporary.write_all(bytes)) return error;
    if (auto error = temporary.flush_and_close()) return error;
    if (auto error = temporary.rename_to(target)) return error;
    return flush_directory(directory);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (failed_at != nullptr) *failed_at = ReadStage::Opening;
        return last_error();
    }
    if (failed_at != nullptr) *failed_at = ReadStage::Reading;
    std::error_code error;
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
    if (auto error = replace(target, bytes)) return make_error(error.message());
    return runtime::ok();
}

}  // namespace morvex::util
