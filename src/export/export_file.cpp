// The temporary file of an export, its text output behind a 256 KiB buffer, and the final rename.
// Invariant: a temporary file is always created with O_EXCL|O_NOFOLLOW, so a file or link planted
// under its name is never opened, emptied or followed; a clash draws a new name.
#include "export/export_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "export/text_writer.hpp"
#include "export/xlsx_values.hpp"
#include "export/xlsx_writer.hpp"

namespace morvex::exporting {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t write_buffer_bytes = std::size_t{256} * 1024;
constexpr int name_attempts = 16;

std::string system_error_text(int error) { return std::strerror(error); }
Error write_failure(int error) { return make_error(fmt::format("Failed to write file: {}", system_error_text(error))); }

std::string random_hex8() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return fmt::format("{:08x}", generator());
}

std::string target_name(const fs::path &target) {
    const std::string name = target.filename().string();
    return name.empty() ? "export" : name;
}

// The process's umask, read without changing it (umask() cannot be read without a write, which
// would race with other threads creating files).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}
mode_t new_file_mode() { return 0666 & ~current_umask(); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    // Closes now and reports what close() said.
    int close_checked() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    int fd_;
};

// The text output of an export file: whole writes of up to 256 KiB.
class FileOutput final : public TextOutput {
public:
    explicit FileOutput(FileDescriptor fd) : fd_(std::move(fd)) { buffer_.reserve(write_buffer_bytes); }

    Result<void> append(std::string_view text) override {
        if (buffer_.size() + text.size() > write_buffer_bytes) {
            if (auto flushed = flush(); !flushed) return flushed;
            if (text.size() >= write_buffer_bytes) return write_all(text);
        }
        buffer_.append(text);
        return runtime::ok();
    }

    Result<void> flush() {
        auto written = write_all(buffer_);
        buffer_.clear();
        return written;
    }

    // Releases the buffer, then closes the file with the final mode.
    Result<void> close(mode_t mode) {
        std::string().swap(buffer_);
        if (::fchmod(fd_.get(), mode) != 0) return write_failure(errno);
        if (const int error = fd_.close_checked(); error != 0) return write_failure(error);
        return runtime::ok();
    }

private:
    Result<void> write_all(std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(fd_.get(), text.data(), text.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return make_error(system_error_text(errno));
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return runtime::ok();
    }

    FileDescriptor fd_;
    std::string buffer_;
};

}  // namespace

std::string temp_file_name(const fs::path &target) {
    return fmt::format(".{}.{}.part", target_name(target), random_hex8());
}

struct ExportFile::Parts {
    // Dropped last: removes what the writers below left behind unless the rename happened.
    struct Guard {
        fs::path temp_path;
        fs::path private_directory;  // the XLSX writer's, empty for text
        bool committed = false;
        ~Guard() {
            std::error_code ignored;
            if (!committed && !temp_path.empty()) fs::remove(temp_path, ignored);
            if (!private_directory.empty()) fs::remove_all(private_directory, ignored);
        }
    } guard;
    fs::path target;
    std::unique_ptr<FileOutput> output;
    std::unique_ptr<TextRowWriter> text;
    std::unique_ptr<XlsxExportWriter> xlsx;
};

ExportFile::ExportFile(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ExportFile::ExportFile(ExportFile &&) noexcept = default;
ExportFile &ExportFile::operator=(ExportFile &&) noexcept = default;
ExportFile::~ExportFile() = default;

const fs::path &ExportFile::temp_path() const { return parts_->guard.temp_path; }

ExportRowWriter &ExportFile::writer() {
    if (parts_->xlsx) return *parts_->xlsx;
    return *parts_->text;
}

Result<ExportFile> ExportFile::open(const ExportFormat &format, const fs::path &target,
                                    const TempNameSource &next_name) {
    // The final rename would put a regular file in the place of a device, a pipe or a socket, and
    // what the user meant to feed would receive nothing.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        return make_error("Failed to write file: the target exists and is not a regular file");
    auto parts = std::make_unique<Parts>();
    parts->target = target;
    const fs::path directory = target.parent_path();
    if (const auto *xlsx = std::get_if<XlsxFormat>(&format)) {
        std::string pattern = (directory / fmt::format(".{}.XXXXXX", target_name(target))).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return make_error(fmt::format("xlsx encoding failed: {}", system_error_text(errno)));
        parts->guard.private_directory = pattern;
        parts->guard.temp_path = parts->guard.private_directory / next_name(target);
        auto writer = XlsxExportWriter::create(xlsx->sheet_name, parts->guard.temp_path,
                                               parts->guard.private_directory);
        if (!writer) writer = XlsxExportWriter::create(xlsx->sheet_name, parts->guard.temp_path, std::nullopt);
        if (!writer) return std::move(writer).error();
        parts->xlsx = std::move(*writer);
        return ExportFile(std::move(parts));
    }
    for (int attempt = 0;; ++attempt) {
        fs::path temp_path = directory / next_name(target);
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            parts->guard.temp_path = std::move(temp_path);
            parts->output = std::make_unique<FileOutput>(FileDescriptor(fd));
            break;
        }
        if (errno != EEXIST || attempt + 1 == name_attempts) return write_failure(errno);
    }
    parts->text = std::make_unique<TextRowWriter>(format, *parts->output);
    return ExportFile(std::move(parts));
}

Result<std::optional<std::string>> ExportFile::finish(ExportFile file) {
    Parts &parts = *file.parts_;
    std::optional<std::string> notice;
    if (parts.xlsx) {
        auto saved = parts.xlsx->save();
        if (!saved) return make_error(fmt::format("xlsx encoding failed: {}", saved.message()));
        if (::chmod(parts.guard.temp_path.c_str(), new_file_mode()) != 0) return write_failure(errno);
        if (*saved > 0) notice = truncation_notice(*saved);
    } else {
        if (auto closed = parts.text->close(); !closed) return closed.error();
        if (auto flushed = parts.output->flush(); !flushed) return flushed.error();
        if (auto closed = parts.output->close(new_file_mode()); !closed) return closed.error();
    }
    if (::rename(parts.guard.temp_path.c_str(), parts.target.c_str()) != 0) return write_failure(errno);
    parts.guard.committed = true;
    return notice;
}

}  // namespace morvex::exporting
