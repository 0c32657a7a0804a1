// BodyWriter: appends the native protocol's primitives to a request body, big-endian.
// Invariant: callers hand over only lengths the primitive can carry (a [string] below 65536 bytes,
// a [long string] or [bytes] below 2^31, at most 65535 items in a [short]-counted list); the request
// builders check what comes from outside before it reaches the writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/cassandra/cql/wire/primitives.hpp"

namespace morvex::db::cassandra::cql {

class BodyWriter {
public:
    void write_byte(std::uint8_t value) { bytes_.push_back(value); }
    void write_short(std::uint16_t value);
    void write_int(std::int32_t value);
    void write_long(std::int64_t value);
    void write_string(std::string_view text);
    void write_long_string(std::string_view text);
    void write_bytes(ByteView bytes);
    void write_value(const WireValue &value);
    void write_string_list(const std::vector<std::string> &list);
    void write_string_map(const std::map<std::string, std::string> &map);
    void write_string_multimap(const std::map<std::string, std::vector<std::string>> &map);
    void write_inet(const InetAddress &inet);
    void write_consistency(Consistency level) { write_short(static_cast<std::uint16_t>(level)); }
    void write_raw(ByteView bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    const Bytes &bytes() const &noexcept { return bytes_; }
    Bytes take() &&noexcept { return std::move(bytes_); }

private:
    Bytes bytes_;
};

}  // namespace morvex::db::cassandra::cql
