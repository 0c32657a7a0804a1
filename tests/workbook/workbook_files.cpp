// The workbook tests' file helpers; see workbook_files.hpp. Compiled with the fixtures folder's path
// (MORVEX_WORKBOOK_FIXTURES) from the build.
#include "workbook/workbook_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <zip.h>

namespace morvex::workbook::testing {
namespace {

// A FilledEntry being written: the entry's bytes are produced piece by piece at `position`.
struct Filled {
    // The block holds whole copies of the filler, at least 65536 bytes of them: a 30-byte filler
    // is repeated 2185 times, to 65550 bytes. The filler must not be empty, even for a count of 0,
    // because the block would never grow and the loop would not end.
    explicit Filled(const FilledEntry &filled) : entry(filled) {
        while (block.size() < 65536) block += entry.filler;
    }

    // A reference, not a copy, so the caller's entry must outlive the closing of the archive.
    const FilledEntry &entry;
    std::string block;  // the filler repeated, so that long runs copy at once
    std::uint64_t position = 0;

    // The offset just past the last copy of the filler. With a count of 0 it equals the prefix's
    // length, and piece_at goes straight from the prefix to the suffix.
    std::uint64_t filler_end() const { return entry.prefix.size() + entry.filler.size() * entry.filler_count; }
    std::uint64_t size() const { return filler_end() + entry.suffix.size(); }

    // The bytes that follow on from `offset` in one piece.
    std::string_view piece_at(std::uint64_t offset) const {
        if (offset < entry.prefix.size()) return std::string_view(entry.prefix).substr(offset);
        if (offset >= filler_end()) return std::string_view(entry.suffix).substr(offset - filler_end());
        // How far `offset` lies into its copy of the filler. With a 10-byte prefix and a 4-byte
        // filler, offset 17 gives (17 - 10) % 4 = 3, the last byte of the second copy. Reading on
        // from byte 3 of the block is right because the block starts with a whole copy.
        const auto phase = (offset - entry.prefix.size()) % entry.filler.size();
        // The piece ends with the block or with the last filler byte, whichever comes first, so
        // filler never runs into the suffix. The phase is always below the block's size, so the
        // piece is not empty and `read` moves forward.
        return std::string_view(block).substr(phase,
                                              std::min<std::uint64_t>(block.size() - phase, filler_end() - offset));
    }

    // Copies the bytes at `position` onwards into `out`, at most `length`.
    std::uint64_t read(char *out, std::uint64_t length) {
        std::uint64_t written = 0;
        // One call may run from the prefix through several blocks into the suffix. Once the entry
        // is used up the result is 0, which tells libzip that the data has ended.
        while (written < length && position < size()) {
            const auto piece = piece_at(position);
            const auto count = std::min<std::uint64_t>(length - written, piece.size());
            std::memcpy(out + written, piece.data(), count);
            written += count;
            position += count;
        }
        return written;
    }
};

// libzip calls this while zip_close compresses the entry; `user` is the Filled given to
// zip_source_function.
zip_int64_t filled_source(void *user, void *data, zip_uint64_t length, zip_source_cmd_t command) {
    auto &filled = *static_cast<Filled *>(user);
    switch (command) {
    // Rewinding here makes each opening read the entry from its first byte.
    case ZIP_SOURCE_OPEN: filled.position = 0; return 0;
    case ZIP_SOURCE_READ: return static_cast<zip_int64_t>(filled.read(static_cast<char *>(data), length));
    // Nothing is released on close or free, since the deque in make_zip owns the Filled.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->size = filled.size();
        // libzip looks only at the fields flagged as valid, so the size counts only with this flag
        // set.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 0;
    // The list ends at -1. It names no seek command, so libzip can only read this source forwards.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

// Writes the archive into memory: `add` puts the entries in, then the whole zip is read back.
template <class Add>
std::string write_zip(Add add) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) throw std::runtime_error("zip source");
    // The archive takes over one reference to the target and drops it when it closes. This second
    // one keeps the buffer alive to be read back.
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip open");
    add(archive);
    // Closing is what reads and compresses the entries, so whatever their sources point to must
    // still exist here.
    if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip close: ") + zip_strerror(archive));
    std::string bytes;
    if (zip_source_open(target) != 0) throw std::runtime_error("zip reopen");
    char buffer[65536];
    for (zip_int64_t got; (got = zip_source_read(target, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    zip_source_close(target);
    // Gives back the reference kept above, which frees the buffer; the bytes have been copied by
    // now.
    zip_source_free(target);
    return bytes;
}

void add_entry(zip_t *archive, const std::string &name, zip_source_t *source) {
    // An entry of a name already in the archive replaces the earlier one instead of failing. On
    // success the archive owns `source`.
    const auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip add " + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
}

}  // namespace

std::string fixture_bytes(const std::string &name) {
    std::ifstream file(std::string(MORVEX_WORKBOOK_FIXTURES) + "/" + name, std::ios::binary);
    // A missing fixture fails the test but does not stop it: the caller goes on with an empty
    // string.
    EXPECT_TRUE(file) << "fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string make_zip(const std::vector<ZipEntry> &entries, const std::vector<FilledEntry> &filled) {
    // A deque leaves its elements in place as it grows at the end, so the pointers already given
    // to libzip stay valid.
    std::deque<Filled> sources;  // read while the archive closes, so kept until then
    return write_zip([&](zip_t *archive) {
        for (const auto &entry : entries) {
            // The last argument, 0, leaves the content with the caller: libzip reads it in place
            // and does not free it.
            zip_source_t *source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            add_entry(archive, entry.name, source);
        }
        for (const auto &entry : filled)
            add_entry(archive, entry.name,
                      zip_source_function(archive, filled_source, &sources.emplace_back(Filled{entry})));
    });
}

void repeat_before(std::vector<ZipEntry> &entries, std::vector<FilledEntry> &filled, const std::string &part,
                   const std::string &marker, const std::string &filler, std::uint64_t count) {
    // The part must be among the entries, as the result is used without a check.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry &e) { return e.name == part; });
    const auto at = entry->content.find(marker);
    // With content "<a></a>" and marker "</a>", the prefix is "<a>" and the suffix "</a>". A
    // marker that does not occur makes the second substr throw. The erase has to come after this
    // line, which still reads the entry.
    filled.push_back({part, entry->content.substr(0, at), filler, count, entry->content.substr(at)});
    entries.erase(entry);
}

std::string worksheet(const std::string &sheet_data) {
    // The content goes in as it is, without escaping, so the caller writes the row and cell
    // markup.
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           sheet_data + "</sheetData></worksheet>";
}

std::vector<ZipEntry> xlsx_entries(const XlsxParts &parts) {
    const std::string relationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string sheets, relationships;
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < parts.sheets.size(); ++i) {
        // One number, counted from 1, ties a sheet's name, id, relationship and part together: the
        // first is Sheet1, rId1 and sheet1.xml.
        const auto n = std::to_string(i + 1);
        sheets += R"(<sheet name="Sheet)" + n + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
        relationships += R"(<Relationship Id="rId)" + n + R"(" Type=")" + relationship +
                         R"(worksheet" Target="worksheets/sheet)" + n + R"(.xml"/>)";
        entries.push_back({"xl/worksheets/sheet" + n + ".xml", parts.sheets[i]});
    }
    if (!parts.shared_strings.empty()) {
        relationships += R"(<Relationship Id="rIdS" Type=")" + relationship +
                         R"(sharedStrings" Target="sharedStrings.xml"/>)";
        entries.push_back({"xl/sharedStrings.xml", parts.shared_strings});
    }
    if (!parts.styles.empty()) {
        // This target is an absolute path in the package, while the others are relative to their
        // source part, so a reader has to resolve both forms.
        relationships += R"(<Relationship Id="rIdY" Type=")" + relationship + R"(styles" Target="/xl/styles.xml"/>)";
        entries.push_back({"xl/styles.xml", parts.styles});
    }
    entries.push_back(
        {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Id="rId1" Type=")" +
                            relationship +
                            R"(officeDocument" Target="xl/workbook.xml"/>)"
                            "</Relationships>"});
    entries.push_back(
        {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                            R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
                                parts.workbook_properties + "<sheets>" + sheets + "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels",
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                           relationships + "</Relationships>"});
    return entries;
}

std::vector<ZipEntry> ods_entries(const std::string &body) {
    // The body is inserted unescaped and may use the table, text and calcext prefixes declared on
    // the root element.
    return {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", R"(<?xml version="1.0" encoding="UTF-8"?>)"
                        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
                        R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">)"
                        "<office:body><office:spreadsheet>" +
                            body + "</office:spreadsheet></office:body></office:document-content>"},
    };
}

}  // namespace morvex::workbook::testing
