/*
 * Turns values into the big-endian bytes of a request body, appended to one growing buffer in call
 * order. The fixed-width writers are the base; strings, byte values, lists and maps put a length
 * or count in front through them and then append their contents. Nothing here checks a size or
 * reports an error, so the limits on callers must hold before a call.
 */
#include "db/cassandra/cql/wire/body_writer.hpp"

namespace morvex::db::cassandra::cql {

namespace {

ByteView as_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}; }

}  // namespace

void BodyWriter::write_short(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
}

void BodyWriter::write_int(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // The unsigned copy keeps the two's complement bits, so -1 goes out as FF FF FF FF and 258 as
    // 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void BodyWriter::write_long(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void BodyWriter::write_string(std::string_view text) {
    // The cast keeps only the low 16 bits: 65536 bytes of text would be announced as 0, and the
    // receiver would read the text as the next field.
    write_short(static_cast<std::uint16_t>(text.size()));
    write_raw(as_bytes(text));
}

void BodyWriter::write_long_string(std::string_view text) {
    write_int(static_cast<std::int32_t>(text.size()));
    write_raw(as_bytes(text));
}

void BodyWriter::write_bytes(ByteView bytes) {
    write_int(static_cast<std::int32_t>(bytes.size()));
    write_raw(bytes);
}

void BodyWriter::write_value(const WireValue &value) {
    // An empty byte string is still a value: it goes out as length 0, distinct from the bare
    // lengths -1 and -2, which no bytes follow.
    if (const auto *bytes = std::get_if<Bytes>(&value)) write_bytes(*bytes);
    else if (std::holds_alternative<NullValue>(value)) write_int(-1);
    else write_int(-2);
}

void BodyWriter::write_string_list(const std::vector<std::string> &list) {
    write_short(static_cast<std::uint16_t>(list.size()));
    for (const auto &item : list) write_string(item);
}

void BodyWriter::write_string_map(const std::map<std::string, std::string> &map) {
    write_short(static_cast<std::uint16_t>(map.size()));
    for (const auto &[key, value] : map) {
        write_string(key);
        write_string(value);
    }
}

void BodyWriter::write_string_multimap(const std::map<std::string, std::vector<std::string>> &map) {
    write_short(static_cast<std::uint16_t>(map.size()));
    for (const auto &[key, values] : map) {
        write_string(key);
        write_string_list(values);
    }
}

void BodyWriter::write_inet(const InetAddress &inet) {
    // The size byte tells the two address families apart, so an IPv4 node takes 1 + 4 + 4 = 9
    // bytes and an IPv6 node 21.
    write_byte(static_cast<std::uint8_t>(inet.address.size()));
    write_raw(inet.address);
    write_int(inet.port);
}

}  // namespace morvex::db::cassandra::cql
