// The zip reader over libzip's in-memory source. Invariant: every handle libzip gives is owned by
// one RAII holder, and the inflate budget is charged before a piece is handed on.
#include "workbook/zip_archive.hpp"

#include <array>
#include <string>

#include <fmt/format.h>
#include <zip.h>

namespace morvex::workbook {
namespace {

// Reads zip entries out of a caller's byte buffer. Opening first looks at the leading signature,
// then turns the bytes into a libzip source and that source into an archive handle. Reading a
// whole entry goes through the same streaming loop as piecewise reading, so both draw on one
// counter of inflated bytes kept in the object. That counter is not reset between entries, and
// reading an entry twice charges it twice.
struct CloseFile {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

std::string libzip_text(zip_error_t &error) {
    // The message belongs to the error object, so it is copied before that object is finished; the
    // caller must not use the error again.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool starts_like_zip(std::string_view bytes) { return bytes.starts_with(std::string_view("PK\x03\x04", 4)); }

}  // namespace

void ZipArchive::Discard::operator()(zip *archive) const { zip_discard(archive); }

Result<std::optional<ZipArchive>> ZipArchive::open(std::string_view bytes) {
    if (!starts_like_zip(bytes)) return std::optional<ZipArchive>{};
    zip_error_t error;
    zip_error_init(&error);
    // The 0 keeps libzip from freeing the buffer, which stays the caller's.
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) return make_error("Cannot read the zip archive: " + libzip_text(error));
    zip *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller, whereas a successful one hands it to
        // the archive; freeing it after success would free it twice.
        zip_source_free(source);
        return make_error("Cannot read the zip archive: " + libzip_text(error));
    }
    zip_error_fini(&error);
    return std::optional<ZipArchive>{ZipArchive(archive)};
}

bool ZipArchive::contains(std::string_view entry) const {
    return zip_name_locate(archive_.get(), std::string(entry).c_str(), ZIP_FL_NOCASE) >= 0;
}

Result<std::string> ZipArchive::read(std::string_view entry) {
    std::string whole;
    auto read = stream(entry, [&whole](std::string_view piece) {
        whole.append(piece);
        return runtime::ok();
    });
    if (!read) return std::move(read).error();
    return whole;
}

Result<void> ZipArchive::stream(std::string_view entry, const std::function<Result<void>(std::string_view)> &consume) {
    // A string_view need not end in a null byte, which libzip's name lookup requires.
    const std::string name(entry);
    const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return make_error(fmt::format("The archive has no part '{}'", name));
    std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return make_error(fmt::format("Cannot read part '{}': {}", name, zip_strerror(archive_.get())));
    std::array<char, std::size_t{64} * 1024> buffer;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) return make_error(fmt::format("Cannot read part '{}': {}", name, zip_file_strerror(file.get())));
        if (count == 0) return runtime::ok();
        inflated_ += static_cast<std::uint64_t>(count);
        // Exactly 536870912 bytes still pass; one more fails, and the message shows the limit
        // shifted right by 20 bits, as 512.
        if (inflated_ > max_inflated_bytes)
            return make_error(fmt::format("The archive inflates to more than {} MiB", max_inflated_bytes >> 20));
        auto consumed = consume(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (!consumed) return consumed;
    }
}

}  // namespace morvex::workbook
