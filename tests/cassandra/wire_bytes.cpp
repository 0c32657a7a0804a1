/*
 * Builds big-endian CQL protocol bodies for tests to feed to the decoder. WireBytes appends to one
 * vector and returns itself, so calls chain in wire order; the free functions fill a fresh
 * WireBytes and return a copy of its bytes. Type options nest by being embedded raw, and the
 * result builders place them in the metadata ahead of the cells. response_frame then puts a header
 * before a finished body. Nothing compares a cell with its column's type, so a test can write a
 * malformed one on purpose.
 */
#include "cassandra/wire_bytes.hpp"

#include <stdexcept>

namespace morvex::testing::cql {

Bytes hex(std::string_view digits) {
    Bytes bytes;
    // The first digit of a pair waits here, -1 meaning none. Spaces are skipped even between the
    // two digits of one byte.
    int high = -1;
    for (const char c : digits) {
        if (c == ' ') continue;
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        if (nibble < 0) throw std::invalid_argument("not a hexadecimal digit in the test's bytes");
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    // A digit still waiting has no partner: "000" throws instead of losing its last digit.
    if (high >= 0) throw std::invalid_argument("an odd number of hexadecimal digits in the test's bytes");
    return bytes;
}

WireBytes &WireBytes::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

WireBytes &WireBytes::u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

WireBytes &WireBytes::i32(std::int32_t value) {
    // Shifting the unsigned bit pattern makes a negative value come out in two's complement: -1 is
    // FF FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
    return *this;
}

WireBytes &WireBytes::i64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
    return *this;
}

WireBytes &WireBytes::string(std::string_view text) {
    // The length counts bytes, not characters, and has 16 bits, so the text must be at most 65535
    // bytes long.
    u16(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

WireBytes &WireBytes::long_string(std::string_view text) {
    i32(static_cast<std::int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

WireBytes &WireBytes::bytes(const Bytes &value) {
    // An empty value writes length 0 and nothing more, which keeps it distinct from null_bytes and
    // its length of -1.
    i32(static_cast<std::int32_t>(value.size()));
    return raw(value);
}

WireBytes &WireBytes::null_bytes() { return i32(-1); }

WireBytes &WireBytes::raw(const Bytes &value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

Bytes option(std::uint16_t id) { return WireBytes().u16(id); }

Bytes custom_option(std::string_view class_name) { return WireBytes().u16(0x0000).string(class_name); }

// For list<int> this gives 00 20 00 09: the element's option follows with no length before it.
Bytes list_option(const Bytes &element) { return WireBytes().u16(0x0020).raw(element); }

Bytes set_option(const Bytes &element) { return WireBytes().u16(0x0022).raw(element); }

Bytes map_option(const Bytes &key, const Bytes &value) { return WireBytes().u16(0x0021).raw(key).raw(value); }

Bytes tuple_option(std::initializer_list<Bytes> components) {
    WireBytes bytes;
    bytes.u16(0x0031).u16(static_cast<std::uint16_t>(components.size()));
    for (const Bytes &component : components) bytes.raw(component);
    return bytes;
}

Bytes udt_option(std::string_view keyspace, std::string_view name,
                 std::initializer_list<std::pair<std::string_view, Bytes>> fields) {
    WireBytes bytes;
    bytes.u16(0x0030).string(keyspace).string(name).u16(static_cast<std::uint16_t>(fields.size()));
    for (const auto &[field, type] : fields) bytes.string(field).raw(type);
    return bytes;
}

Bytes void_result() { return WireBytes().i32(1); }

Bytes set_keyspace_result(std::string_view keyspace) { return WireBytes().i32(3).string(keyspace); }

Bytes rows_result(const std::vector<Column> &columns, const std::vector<std::vector<Cell>> &rows,
                  const std::optional<Bytes> &paging_state) {
    WireBytes bytes;
    // Kind 2, then the flags: 1 for the global table spec, 3 when a paging state is present as
    // well. The paging state must come after the column count and before the table names.
    bytes.i32(2).i32(0x0001 | (paging_state ? 0x0002 : 0)).i32(static_cast<std::int32_t>(columns.size()));
    if (paging_state) bytes.bytes(*paging_state);
    bytes.string("ks").string("t");
    // The columns carry no keyspace or table of their own, as the global spec flag promises.
    for (const Column &column : columns) bytes.string(column.name).raw(column.type);
    bytes.i32(static_cast<std::int32_t>(rows.size()));
    for (const auto &row : rows) {
        // No cell count is written per row, so each row needs as many cells as there are columns,
        // or a reader loses its place.
        for (const Cell &cell : row) {
            if (cell) bytes.bytes(*cell);
            else bytes.null_bytes();
        }
    }
    return bytes;
}

Bytes prepared_result(const Bytes &id, const std::vector<Column> &bind_markers) {
    WireBytes bytes;
    // The id's length has 16 bits, unlike the 32-bit length that bytes() writes.
    bytes.i32(4).u16(static_cast<std::uint16_t>(id.size())).raw(id);
    // The 0 after the marker count is the number of partition key indexes, so none follow.
    bytes.i32(0x0001).i32(static_cast<std::int32_t>(bind_markers.size())).i32(0).string("ks").string("t");
    for (const Column &marker : bind_markers) bytes.string(marker.name).raw(marker.type);
    bytes.i32(0x0004).i32(0);  // result metadata: no metadata, no columns
    return bytes;
}

Bytes error_message(std::int32_t code, std::string_view message) { return WireBytes().i32(code).string(message); }

Bytes response_frame(std::int16_t stream, std::uint8_t opcode, const Bytes &body, std::uint8_t flags) {
    // Nine header bytes precede the body, and the length covers the body alone. A negative stream
    // keeps its bit pattern: -1 is FF FF.
    return WireBytes()
        .u8(0x84)
        .u8(flags)
        .u16(static_cast<std::uint16_t>(stream))
        .u8(opcode)
        .i32(static_cast<std::int32_t>(body.size()))
        .raw(body);
}

}  // namespace morvex::testing::cql
