// Records of .xlsb parts: the type takes one or two bytes and the size one to four, seven bits per
// byte with the high bit saying another byte follows.
#include "workbook/xlsb_records.hpp"

#include "workbook/utf16_text.hpp"

namespace morvex::workbook::xlsb {
namespace {

// The lowest seven bits come first: the bytes 0x81 0x01 give 1 + (1 << 7) = 129. None comes back
// only when the bytes run out; after max_bytes the number ends even if the last byte's high bit is
// set. Four bytes fill at most 28 bits, so the value fits.
std::optional<std::uint32_t> variable_number(ByteCursor &cursor, int max_bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
        auto byte = cursor.u8();
        if (!byte) {
            return std::nullopt;
        }
        value |= std::uint32_t{*byte & 0x7Fu} << (7 * i);
        if ((*byte & 0x80) == 0) {
            break;
        }
    }
    return value;
}

}  // namespace

Result<std::optional<Record>> RecordReader::next() {
    if (cursor_.at_end()) {
        return std::optional<Record>{};
    }
    auto type = variable_number(cursor_, 2);
    // A missing type leaves the size empty too, so the one check below covers both.
    auto size = type ? variable_number(cursor_, 4) : std::nullopt;
    if (!size) {
        return make_error("A workbook part ends inside a record header");
    }
    auto body = cursor_.take(*size);
    if (!body) {
        return make_error("A workbook part ends inside a record");
    }
    return std::optional<Record>(Record{*type, *body});
}

namespace {

constexpr std::uint32_t null_string = 0xFFFFFFFF;

std::optional<std::string> units_of(ByteCursor &cursor, std::optional<std::uint32_t> count) {
    // Tested before the string is allocated, so a huge count costs nothing: 7 bytes left admit at
    // most 3 units.
    if (!count || *count > cursor.remaining() / 2) {
        return std::nullopt;
    }
    auto raw = cursor.take(std::size_t{*count} * 2);
    std::u16string units(*count, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(load_u16(*raw, i * 2));
    }
    return utf16_to_utf8(units);
}

}  // namespace

bool RecordReader::next_is_complete() const {
    // Reads from a copy, so the reader's own position stays put.
    ByteCursor probe = cursor_;
    auto type = variable_number(probe, 2);
    auto size = type ? variable_number(probe, 4) : std::nullopt;
    return size && probe.remaining() >= *size;
}

std::optional<std::string> wide_string(ByteCursor &cursor) { return units_of(cursor, cursor.u32()); }

std::optional<std::string> nullable_wide_string(ByteCursor &cursor) {
    auto count = cursor.u32();
    // A count cut short does not compare equal, so it goes on to units_of and gives none, not an
    // empty string.
    if (count == null_string) {
        return std::string();
    }
    return units_of(cursor, count);
}

}  // namespace morvex::workbook::xlsb
