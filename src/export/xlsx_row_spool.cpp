// The row spool over a stream of our own (fopencookie), whose close hook tells the destructor
// whether the library has closed the file already.
#include "export/xlsx_row_spool.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

namespace morvex::exporting {

Result<std::unique_ptr<XlsxRowSpool>> XlsxRowSpool::create(const std::filesystem::path &directory) {
    std::string pattern = (directory / ".rows.XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return make_error(fmt::format("the worksheet's temporary file could not be created: {}", std::strerror(errno)));
    // Gone from the directory at once: the open descriptor alone keeps it.
    ::unlink(pattern.c_str());
    std::unique_ptr<XlsxRowSpool> spool(new XlsxRowSpool(fd));
    const cookie_io_functions_t functions{read, write, seek, close};
    spool->stream_ = ::fopencookie(spool.get(), "w+", functions);
    if (spool->stream_ == nullptr) return make_error("the worksheet's temporary file could not be created");
    return spool;
}

XlsxRowSpool::~XlsxRowSpool() {
    if (stream_ != nullptr) std::fclose(stream_);
    else if (fd_ >= 0) ::close(fd_);
}

ssize_t XlsxRowSpool::read(void *spool, char *buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(static_cast<XlsxRowSpool *>(spool)->fd_, buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

namespace {

constexpr std::string_view nan_placeholder = "<v>NAN</v>";
constexpr std::string_view empty_text = "<t></t>";

// Whether `bytes` may still grow into one of the placeholders.
bool begins_placeholder(std::string_view bytes) {
    return nan_placeholder.starts_with(bytes) || empty_text_placeholder.starts_with(bytes);
}

}  // namespace

bool XlsxRowSpool::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (write_error_ == 0) write_error_ = count < 0 ? errno : ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool XlsxRowSpool::release_held() { return write_all(std::exchange(held_, std::string())); }

ssize_t XlsxRowSpool::write(void *spool, const char *buffer, std::size_t size) {
    auto &self = *static_cast<XlsxRowSpool *>(spool);
    std::string &out = self.out_;
    std::string &held = self.held_;
    out.clear();
    for (std::size_t i = 0; i < size;) {
        if (held.empty()) {
            // Up to the next "<", which may begin a placeholder, the bytes go through as they are.
            const auto *next = static_cast<const char *>(std::memchr(buffer + i, '<', size - i));
            const std::size_t end = next == nullptr ? size : static_cast<std::size_t>(next - buffer);
            out.append(buffer + i, end - i);
            if ((i = end) == size) break;
        }
        held.push_back(buffer[i++]);
        if (held == nan_placeholder) {
            if (self.exact_numbers_.empty()) {
                out.append(nan_placeholder);
            } else {
                out.append("<v>").append(self.exact_numbers_.front()).append("</v>");
                self.exact_numbers_.pop_front();
            }
            held.clear();
        } else if (held == empty_text_placeholder) {
            out.append(empty_text);
            held.clear();
        } else if (!begins_placeholder(held)) {
            // Not a placeholder after all: its longest end that may still begin one stays held. That
            // end is shorter than either placeholder, so it is none yet.
            std::size_t start = 1;
            while (start < held.size() && !begins_placeholder(std::string_view(held).substr(start))) ++start;
            out.append(held, 0, start);
            held.erase(0, start);
        }
    }
    // The stream takes a short count as the error: a full disk ends the writing there.
    return self.write_all(out) ? static_cast<ssize_t>(size) : 0;
}

int XlsxRowSpool::seek(void *spool, off64_t *offset, int whence) {
    auto &self = *static_cast<XlsxRowSpool *>(spool);
    // The library seeks to read the rows back: everything written must be in the file by then.
    if (!self.release_held()) return -1;
    const off64_t at = ::lseek64(self.fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int XlsxRowSpool::close(void *spool) {
    auto &self = *static_cast<XlsxRowSpool *>(spool);
    self.stream_ = nullptr;
    self.release_held();
    return ::close(std::exchange(self.fd_, -1)) == 0 ? 0 : EOF;
}

}  // namespace morvex::exporting
