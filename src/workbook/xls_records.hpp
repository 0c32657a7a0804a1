// The record layer of an .xls workbook stream: records of a type and a body, each joined with the
// continuation records that follow it, and the string forms stored in them. Invariant: a record's
// parts are views into the stream and every read checks the parts' remaining length, so a short or
// corrupt record reads as missing data, never past the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvex::workbook::xls {

namespace record_type {
inline constexpr std::uint16_t formula = 0x0006;
inline constexpr std::uint16_t end_of_substream = 0x000A;
inline constexpr std::uint16_t date_mode = 0x0022;
inline constexpr std::uint16_t continuation = 0x003C;
inline constexpr std::uint16_t sheet = 0x0085;
inline constexpr std::uint16_t mul_rk = 0x00BD;
inline constexpr std::uint16_t mul_blank = 0x00BE;
inline constexpr std::uint16_t rich_label = 0x00D6;
inline constexpr std::uint16_t extended_format = 0x00E0;
inline constexpr std::uint16_t shared_strings = 0x00FC;
inline constexpr std::uint16_t label_sst = 0x00FD;
inline constexpr std::uint16_t blank = 0x0201;
inline constexpr std::uint16_t number = 0x0203;
inline constexpr std::uint16_t label = 0x0204;
inline constexpr std::uint16_t bool_or_error = 0x0205;
inline constexpr std::uint16_t formula_string = 0x0207;
inline constexpr std::uint16_t rk = 0x027E;
inline constexpr std::uint16_t number_format = 0x041E;
inline constexpr std::uint16_t beginning_of_file = 0x0809;
}  // namespace record_type

// One record and its continuations, read as one run of bytes except where a string's characters
// cross from one part into the next: there the next part starts with a fresh width flag.
class Record {
public:
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the record's header in the stream
    std::vector<std::span<const std::byte>> parts;

    std::optional<std::uint8_t> u8();
    std::optional<std::uint16_t> u16();
    std::optional<std::uint32_t> u32();
    std::optional<double> f64();
    bool skip(std::size_t count);
    // The bytes not yet read, continuations included.
    std::size_t remaining() const;

    // XLUnicodeString: a 16-bit character count, a flags byte and the characters.
    std::optional<std::string> unicode_string();
    // ShortXLUnicodeString: the same with an 8-bit count.
    std::optional<std::string> short_unicode_string();
    // XLUnicodeRichExtendedString as the shared string table stores it: formatting runs and
    // phonetic data after the characters are skipped.
    std::optional<std::string> rich_extended_string();

private:
    bool read(std::byte *out, std::size_t count);
    std::optional<std::string> characters(std::size_t count, std::uint8_t flags);
    // A flags byte and `count` characters, after a count already read.
    std::optional<std::string> flagged_characters(std::optional<std::size_t> count);
    bool part_exhausted() const { return part_ >= parts.size() || position_ >= parts[part_].size(); }

    std::size_t part_ = 0;
    std::size_t position_ = 0;
};

// Walks the records of a stream from an offset. next() gives nothing at the stream's end and at a
// header cut short; a body longer than the rest of the stream is cut to what is there.
class RecordReader {
public:
    RecordReader(std::span<const std::byte> stream, std::size_t offset) : stream_(stream), offset_(offset) {}

    std::optional<Record> next();

private:
    std::span<const std::byte> stream_;
    std::size_t offset_;
};

}  // namespace morvex::workbook::xls
