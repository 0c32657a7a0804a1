// Temporary files created under a random name; see temporary_file.hpp.
#include "util/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace morvex::util {
namespace {

namespace fs = std::filesystem;

// Creates a file under an unused random name and owns both its descriptor and its path. A
// descriptor of -1 means closed, and an empty path means nothing is left to delete; moves, close()
// and rename_to() set these marks and release() obeys them. To replace a file durably, call
// write_all, flush and then rename_to, so the contents reach the device before the target name
// points at them.
std::error_code last_error() { return {errno, std::generic_category()}; }

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_length = 6;

std::string random_suffix() {
    // One generator per thread, so concurrent callers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(suffix_length, ' ');
    for (char &c : suffix) c = alphabet[pick(generator)];
    return suffix;
}

}  // namespace

bool TemporaryFile::is_name_of_form(std::string_view file_name, std::string_view prefix) {
    // The exact length check comes first, so the rest after the prefix is just the suffix.
    if (file_name.size() != prefix.size() + suffix_length || !file_name.starts_with(prefix)) return false;
    return file_name.substr(prefix.size()).find_first_not_of(alphabet) == std::string_view::npos;
}

Result<TemporaryFile> TemporaryFile::create(const fs::path &directory, std::string_view prefix) {
    // O_EXCL makes the name ours alone; a clash just draws another name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = directory / (std::string(prefix) + random_suffix());
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TemporaryFile(std::move(candidate), fd);
        // Only a name clash is worth another draw; a missing directory, say, would fail every
        // time.
        if (errno != EEXIST) return make_error(last_error().message());
    }
    return make_error(std::make_error_code(std::errc::file_exists).message());
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

TemporaryFile &TemporaryFile::operator=(TemporaryFile &&other) noexcept {
    if (this != &other) {
        // Closes and deletes the file held so far, hence the self-assignment test above.
        release();
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { release(); }

void TemporaryFile::release() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::error_code TemporaryFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // A write may take only part of the bytes; the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code TemporaryFile::flush() {
    if (::fsync(fd_) != 0) return last_error();
    return {};
}

std::error_code TemporaryFile::close() {
    if (fd_ < 0) return {};
    // The descriptor is given up even when closing fails, so release() never closes it twice.
    if (::close(std::exchange(fd_, -1)) != 0) return last_error();
    return {};
}

std::error_code TemporaryFile::rename_to(const fs::path &target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
    // After a failed rename the path stays set, so the file is still deleted on release.
    path_.clear();
    return {};
}

}  // namespace morvex::util
