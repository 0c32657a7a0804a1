// The file a streamed XLSX sheet keeps its rows in until the workbook is saved, owned here rather
// than by the library. The library closes that file only once it has copied the sheet into the
// workbook, so a workbook freed unsaved, or one whose saving failed before that step, left it open
// (deleted, yet holding its disk space) until the program ended. Invariant: the file is closed
// exactly once, by the library or by the spool's destructor, whichever comes first.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "runtime/result.hpp"

namespace morvex::exporting {

class XlsxRowSpool {
public:
    // A deleted file in `directory`, open for reading and writing through stream().
    static Result<std::unique_ptr<XlsxRowSpool>> create(const std::filesystem::path &directory);
    ~XlsxRowSpool();
    XlsxRowSpool(const XlsxRowSpool &) = delete;
    XlsxRowSpool &operator=(const XlsxRowSpool &) = delete;

    // Whoever closes the stream (with fclose) closes the file; after that the pointer is dangling.
    FILE *stream() const { return stream_; }

private:
    explicit XlsxRowSpool(int fd) : fd_(fd) {}
    static ssize_t read(void *spool, char *buffer, std::size_t size);
    static ssize_t write(void *spool, const char *buffer, std::size_t size);
    static int seek(void *spool, off64_t *offset, int whence);
    static int close(void *spool);

    int fd_;
    FILE *stream_ = nullptr;
};

}  // namespace morvex::exporting
