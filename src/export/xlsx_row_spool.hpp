// The file a streamed XLSX sheet keeps its rows in until the workbook is saved, owned here rather
// than by the library. The library closes that file only once it has copied the sheet into the
// workbook, so a workbook freed unsaved, or one whose saving failed before that step, left it open
// (deleted, yet holding its disk space) until the program ended. Invariant: the file is closed
// exactly once, by the library or by the spool's destructor, whichever comes first.
// The spool also mends the library's numbers: it writes a number with 16 significant digits, which
// for some doubles reads back as another one (the largest as an infinity). Such a number goes in as
// a NaN, which the library writes <v>NAN</v> and nothing else in a sheet does (a text's "<" is
// escaped), and the spool writes the number's own shortest exact text in that place. Nor can the
// library write an empty text cell (it writes none, as for a null): such a cell goes in as the text
// U+FFFF, which no other text in a sheet holds (xml_safe_text escapes it), and the spool empties it.
#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::exporting {

// The text to write for an empty text cell, and what the library makes of it in the sheet.
inline constexpr std::string_view empty_text_cell = "\xEF\xBF\xBF";
inline constexpr std::string_view empty_text_placeholder = "<t>\xEF\xBF\xBF</t>";

class XlsxRowSpool {
public:
    // A deleted file in `directory`, open for reading and writing through stream().
    static Result<std::unique_ptr<XlsxRowSpool>> create(const std::filesystem::path &directory);
    ~XlsxRowSpool();
    XlsxRowSpool(const XlsxRowSpool &) = delete;
    XlsxRowSpool &operator=(const XlsxRowSpool &) = delete;

    // Whoever closes the stream (with fclose) closes the file; after that the pointer is dangling.
    FILE *stream() const { return stream_; }

    // The text of the next number cell that was written as a NaN, in the order of the sheet.
    void replace_next_nan(std::string exact_text) { exact_numbers_.push_back(std::move(exact_text)); }
    // The system's error number of the first write that failed, or 0.
    int write_error() const { return write_error_; }

private:
    explicit XlsxRowSpool(int fd) : fd_(fd) {}
    static ssize_t read(void *spool, char *buffer, std::size_t size);
    static ssize_t write(void *spool, const char *buffer, std::size_t size);
    static int seek(void *spool, off64_t *offset, int whence);
    static int close(void *spool);
    // Writes the held start of a placeholder that turned out to be none.
    bool release_held();
    bool write_all(std::string_view bytes);

    int fd_;
    FILE *stream_ = nullptr;
    std::deque<std::string> exact_numbers_;
    std::string held_;  // the bytes of a possible placeholder seen at the end of the last write
    std::string out_;   // reused room for the bytes of one write
    int write_error_ = 0;
};

}  // namespace morvex::exporting
