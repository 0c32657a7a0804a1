// BodyReader: takes the native protocol's primitives ([int], [string], [bytes], [vint] ...) off the
// front of a message body or a cell's bytes, in order.
// Invariant: no read goes past the end, and every length or count the bytes announce is checked
// against the bytes that are left before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

// Where a [bytes] lies, counted from a given start; a negative length is a null.
struct BytesPlace {
    std::uint32_t offset;
    std::int32_t length;
};

class BodyReader {
public:
    explicit BodyReader(ByteView bytes) noexcept : bytes_(bytes) {}

    std::size_t remaining() const noexcept { return bytes_.size() - position_; }
    bool at_end() const noexcept { return remaining() == 0; }

    Result<std::uint8_t> read_byte();
    Result<std::uint16_t> read_short();
    Result<std::int32_t> read_int();
    Result<std::int64_t> read_long();
    Result<std::string> read_string();
    Result<std::string> read_long_string();
    // [bytes]: nullopt for a negative length (null).
    Result<std::optional<ByteView>> read_bytes();
    // `count` [bytes] one after another, as places counted from `origin` (the start of the buffer
    // the reader's bytes lie in). The rows of a result are read this way: as many checks as
    // read_bytes, without a Result per cell.
    Result<std::vector<BytesPlace>> read_bytes_places(std::size_t count, const std::uint8_t *origin);
    Result<ByteView> read_short_bytes();
    Result<ValueView> read_value();
    Result<std::vector<std::string>> read_string_list();
    Result<std::map<std::string, std::string>> read_string_map();
    Result<std::map<std::string, std::vector<std::string>>> read_string_multimap();
    Result<InetAddress> read_inet();
    Result<Consistency> read_consistency();
    Result<std::uint64_t> read_unsigned_vint();
    Result<std::int64_t> read_vint();
    // The next `count` bytes as they are.
    Result<ByteView> read_raw(std::size_t count);

private:
    Result<std::string> read_text(std::size_t length, const char *what);

    ByteView bytes_;
    std::size_t position_ = 0;
};

}  // namespace morvex::db::cassandra::cql
