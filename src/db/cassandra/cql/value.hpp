// One cell of a CQL result as the protocol client decodes it: a typed value of one kind per CQL
// type, with the widths of the native protocol. A null cell is no value at all (an empty
// optional); the CQL empty value (zero bytes of a type that is not a string type) is a kind of
// its own.
// Invariant: decoding never fails half-way into a value; a cell either decodes whole or the row
// is reported unreadable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvex::db::cassandra::cql {

struct CqlValue;
using OptionalValue = std::optional<CqlValue>;

struct Ascii {
    std::string text;
};
struct Text {
    std::string text;
};  // text and varchar
struct Boolean {
    bool value;
};
struct TinyInt {
    std::int8_t value;
};
struct SmallInt {
    std::int16_t value;
};
struct Int {
    std::int32_t value;
};
struct BigInt {
    std::int64_t value;
};
struct Counter {
    std::int64_t value;
};
struct Varint {
    std::vector<std::uint8_t> big_endian;
};  // two's complement
struct Decimal {
    std::vector<std::uint8_t> unscaled;  // big-endian two's complement
    std::int32_t scale;                  // value = unscaled x 10^-scale
};
struct Float {
    float value;
};
struct Double {
    double value;
};
struct Blob {
    std::vector<std::uint8_t> bytes;
};
struct Date {
    std::uint32_t days;
};  // 2^31 is 1970-01-01
struct Time {
    std::int64_t nanoseconds;
};  // since midnight
struct Timestamp {
    std::int64_t milliseconds;
};  // since 1970-01-01 00:00:00 UTC
struct Duration {
    std::int32_t months;
    std::int32_t days;
    std::int64_t nanoseconds;
};
struct Inet {
    std::vector<std::uint8_t> address;  // 4 bytes (IPv4) or 16 bytes (IPv6)
};
struct Uuid {
    std::array<std::uint8_t, 16> bytes;
};
struct TimeUuid {
    std::array<std::uint8_t, 16> bytes;
};
struct List {
    std::vector<CqlValue> elements;
};
struct Set {
    std::vector<CqlValue> elements;
};
struct Vector {
    std::vector<CqlValue> elements;
};
struct Map {
    std::vector<std::pair<CqlValue, CqlValue>> entries;
};  // in the order received
struct Tuple {
    std::vector<OptionalValue> components;
};  // a missing component is null
struct Udt {
    std::string keyspace;
    std::string name;
    std::vector<std::pair<std::string, OptionalValue>> fields;  // in the type's field order
};
struct Empty {};

using CqlValueKind =
    std::variant<Ascii, Text, Boolean, TinyInt, SmallInt, Int, BigInt, Counter, Varint, Decimal, Float, Double, Blob,
                 Date, Time, Timestamp, Duration, Inet, Uuid, TimeUuid, List, Set, Vector, Map, Tuple, Udt, Empty>;

struct CqlValue {
    CqlValueKind kind;
};

}  // namespace morvex::db::cassandra::cql
