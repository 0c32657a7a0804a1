// The vocabulary of the native protocol's message bodies, shared by the reader and the writer:
// byte strings, the three states of a bound [value], node addresses and consistency levels.
// Invariant: a ByteView never outlives the buffer it looks into; whoever keeps bytes copies them.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace morvex::db::cassandra::cql {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A [value] is bytes, null (length -1) or "not set" (length -2: leave the column as it is).
struct NullValue {};
struct NotSetValue {};
using WireValue = std::variant<Bytes, NullValue, NotSetValue>;
using ValueView = std::variant<ByteView, NullValue, NotSetValue>;

struct InetAddress {
    Bytes address;  // 4 bytes (IPv4) or 16 bytes (IPv6)
    std::int32_t port = 0;
};

enum class Consistency : std::uint16_t {
    Any = 0x0000,
    One = 0x0001,
    Two = 0x0002,
    Three = 0x0003,
    Quorum = 0x0004,
    All = 0x0005,
    LocalQuorum = 0x0006,
    EachQuorum = 0x0007,
    Serial = 0x0008,
    LocalSerial = 0x0009,
    LocalOne = 0x000A,
};

}  // namespace morvex::db::cassandra::cql
