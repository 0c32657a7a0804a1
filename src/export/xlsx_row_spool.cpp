// The row spool over a stream of our own (fopencookie), whose close hook tells the destructor
// whether the library has closed the file already.
#include "export/xlsx_row_spool.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

namespace morvex::exporting {

Result<std::unique_ptr<XlsxRowSpool>> XlsxRowSpool::create(const std::filesystem::path &directory) {
    std::string pattern = (directory / ".rows.XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return make_error(fmt::format("the worksheet's temporary file could not be created: {}", std::strerror(errno)));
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

ssize_t XlsxRowSpool::write(void *spool, const char *buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(static_cast<XlsxRowSpool *>(spool)->fd_, buffer + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        // The stream takes a short count as the error: a full disk ends the writing there.
        if (count <= 0) break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

int XlsxRowSpool::seek(void *spool, off64_t *offset, int whence) {
    const off64_t at = ::lseek64(static_cast<XlsxRowSpool *>(spool)->fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int XlsxRowSpool::close(void *spool) {
    auto &self = *static_cast<XlsxRowSpool *>(spool);
    self.stream_ = nullptr;
    return ::close(std::exchange(self.fd_, -1)) == 0 ? 0 : EOF;
}

}  // namespace morvex::exporting
