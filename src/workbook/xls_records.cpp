// Records and strings of an .xls workbook stream. Strings are decoded to UTF-8 here: a compressed
// string stores the low byte of each UTF-16 unit, an uncompressed one the whole unit.
#include "workbook/xls_records.hpp"

#include <bit>
#include <cstring>

#include "workbook/byte_cursor.hpp"
#include "workbook/utf16_text.hpp"

namespace morvex::workbook::xls {
namespace {

constexpr std::uint8_t high_byte_flag = 0x01;
constexpr std::uint8_t phonetic_flag = 0x04;
constexpr std::uint8_t rich_flag = 0x08;

}  // namespace

bool Record::read(std::byte *out, std::size_t count) {
    while (count > 0) {
        if (part_ >= parts.size()) {
            return false;
        }
        if (position_ >= parts[part_].size()) {
            ++part_;
            position_ = 0;
            continue;
        }
        auto available = std::min(count, parts[part_].size() - position_);
        std::memcpy(out, parts[part_].data() + position_, available);
        out += available;
        count -= available;
        position_ += available;
    }
    return true;
}

bool Record::skip(std::size_t count) {
    while (count > 0) {
        if (part_ >= parts.size()) {
            return false;
        }
        auto available = std::min(count, parts[part_].size() - position_);
        count -= available;
        position_ += available;
        if (count > 0) {
            ++part_;
            position_ = 0;
        }
    }
    return true;
}

std::size_t Record::remaining() const {
    std::size_t total = 0;
    for (auto part = part_; part < parts.size(); ++part) {
        total += parts[part].size() - (part == part_ ? std::min(position_, parts[part].size()) : 0);
    }
    return total;
}

std::optional<std::uint8_t> Record::u8() {
    std::byte raw;
    return read(&raw, 1) ? std::optional(static_cast<std::uint8_t>(raw)) : std::nullopt;
}

std::optional<std::uint16_t> Record::u16() {
    std::uint16_t value;
    return read(reinterpret_cast<std::byte *>(&value), sizeof value) ? std::optional(value) : std::nullopt;
}

std::optional<std::uint32_t> Record::u32() {
    std::uint32_t value;
    return read(reinterpret_cast<std::byte *>(&value), sizeof value) ? std::optional(value) : std::nullopt;
}

std::optional<double> Record::f64() {
    std::uint64_t value;
    if (!read(reinterpret_cast<std::byte *>(&value), sizeof value)) {
        return std::nullopt;
    }
    return std::bit_cast<double>(value);
}

std::optional<std::string> Record::characters(std::size_t count, std::uint8_t flags) {
    std::u16string units;
    bool wide = (flags & high_byte_flag) != 0;
    while (units.size() < count) {
        if (part_exhausted()) {
            // Characters that go on in the next part restate their width in its first byte.
            if (part_ + 1 >= parts.size()) {
                return std::nullopt;
            }
            ++part_;
            position_ = 0;
            auto flag = u8();
            if (!flag) {
                return std::nullopt;
            }
            wide = (*flag & high_byte_flag) != 0;
            continue;
        }
        auto part = parts[part_];
        if (wide) {
            if (part.size() - position_ < 2) {
                // Half a character at the end of a part: the file is damaged; drop the byte.
                position_ = part.size();
                continue;
            }
            units.push_back(static_cast<char16_t>(load_u16(part, position_)));
            position_ += 2;
        } else {
            units.push_back(static_cast<char16_t>(part[position_]));
            position_ += 1;
        }
    }
    return utf16_to_utf8(units);
}

std::optional<std::string> Record::flagged_characters(std::optional<std::size_t> count) {
    auto flags = count ? u8() : std::nullopt;
    if (!flags) {
        return std::nullopt;
    }
    return characters(*count, *flags);
}

std::optional<std::string> Record::unicode_string() { return flagged_characters(u16()); }

std::optional<std::string> Record::short_unicode_string() { return flagged_characters(u8()); }

std::optional<std::string> Record::rich_extended_string() {
    auto count = u16();
    auto flags = u8();
    if (!count || !flags) {
        return std::nullopt;
    }
    std::uint16_t runs = 0;
    std::uint32_t phonetic_size = 0;
    if ((*flags & rich_flag) != 0) {
        auto value = u16();
        if (!value) {
            return std::nullopt;
        }
        runs = *value;
    }
    if ((*flags & phonetic_flag) != 0) {
        auto value = u32();
        if (!value) {
            return std::nullopt;
        }
        phonetic_size = *value;
    }
    auto text = characters(*count, *flags);
    if (!text || !skip(std::size_t{runs} * 4) || !skip(phonetic_size)) {
        return std::nullopt;
    }
    return text;
}

std::optional<Record> RecordReader::next() {
    auto read_header = [this](std::uint16_t &type, std::size_t &size) {
        if (offset_ > stream_.size() || stream_.size() - offset_ < 4) {
            return false;
        }
        type = load_u16(stream_, offset_);
        size = load_u16(stream_, offset_ + 2);
        return true;
    };
    auto take_body = [this](std::size_t size) {
        auto start = offset_ + 4;
        auto length = std::min(size, stream_.size() - start);
        offset_ = start + length;
        return stream_.subspan(start, length);
    };

    Record record;
    std::size_t size = 0;
    record.offset = offset_;
    if (!read_header(record.type, size)) {
        return std::nullopt;
    }
    record.parts.push_back(take_body(size));
    std::uint16_t type = 0;
    while (read_header(type, size) && type == record_type::continuation) {
        record.parts.push_back(take_body(size));
    }
    return record;
}

}  // namespace morvex::workbook::xls
