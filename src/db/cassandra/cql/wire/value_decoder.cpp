/*
 * Turns the bytes of one non-null value into a CqlValue that owns its data. decode_value is both
 * the entry point and the point of recursion: the collection, tuple, user-defined and vector
 * decoders cut out the bytes of each part and call it again with the matching entry of
 * type.parameters. Announced counts are compared with the bytes at hand before memory is reserved,
 * and bytes left over after a composite value are an error. Error texts are fragments that a
 * caller completes, as Rows::decode_row does with column and row.
 */
#include "db/cassandra/cql/wire/value_decoder.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_reader.hpp"

namespace morvex::db::cassandra::cql {

namespace {

Error wrong_size(const char *what, std::size_t expected, std::size_t got) {
    return make_error(fmt::format("{} value takes {} bytes, not {}", what, expected, got));
}

Error left_over(const char *what, std::size_t bytes) {
    return make_error(fmt::format("{} value is followed by {} bytes too many", what, bytes));
}

// Takes the most significant byte first: 01 02 gives 1 * 256 + 2 = 258. More than 8 bytes would
// push the first ones out, so callers check or cut the length beforehand.
std::uint64_t big_endian(ByteView bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

// The size must match exactly; nothing is padded or cut. The cast to Integer restores the sign: FF
// FE as a smallint is 65534 unsigned and becomes -2.
template <class Kind, class Integer>
Result<CqlValue> integer(ByteView bytes, const char *what) {
    if (bytes.size() != sizeof(Integer)) return wrong_size(what, sizeof(Integer), bytes.size());
    return CqlValue{Kind{static_cast<Integer>(big_endian(bytes))}};
}

// Copies without a bound of its own, so the callers must have checked that there are exactly 16
// bytes.
std::array<std::uint8_t, 16> sixteen(ByteView bytes) {
    std::array<std::uint8_t, 16> copy{};
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return copy;
}

// Passes the length explicitly, so zero bytes inside a text do not end it.
std::string text_of(ByteView bytes) { return {reinterpret_cast<const char *>(bytes.data()), bytes.size()}; }

Result<CqlValue> duration(ByteView bytes) {
    BodyReader reader(bytes);
    auto months = reader.read_vint();
    if (!months) return std::move(months).error();
    auto days = reader.read_vint();
    if (!days) return std::move(days).error();
    auto nanoseconds = reader.read_vint();
    if (!nanoseconds) return std::move(nanoseconds).error();
    if (!reader.at_end()) return left_over("a duration", reader.remaining());
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Months and days are decoded wider than they are stored, so they are tested before the casts,
    // which would otherwise wrap silently. Nanoseconds keep their full width.
    if (*months < low || *months > high || *days < low || *days > high) {
        return make_error("a duration value has months or days beyond 32 bits");
    }
    return CqlValue{Duration{static_cast<std::int32_t>(*months), static_cast<std::int32_t>(*days), *nanoseconds}};
}

// An element of a collection: [bytes] that may not be null.
Result<CqlValue> element(BodyReader &reader, const ColumnType &type) {
    auto cell = reader.read_bytes();
    if (!cell) return std::move(cell).error();
    // A null element fails the whole collection, unlike a null component of a tuple or
    // user-defined value, which is kept as absent.
    if (!*cell) return make_error("a collection holds a null element");
    return decode_value(type, **cell);
}

// The [int] count of a collection whose items each take at least `smallest` bytes.
Result<std::size_t> item_count(BodyReader &reader, std::size_t smallest) {
    auto count = reader.read_int();
    if (!count) return std::move(count).error();
    if (*count < 0) return make_error(fmt::format("a collection has the negative size {}", *count));
    const auto items = static_cast<std::size_t>(*count);
    // Keeps the later reserve in proportion to the data: with 10 bytes left and items of at least
    // 4 bytes, 10 / 4 = 2 items are the limit. Callers pass a nonzero `smallest`, which the
    // division needs.
    if (items > reader.remaining() / smallest) {
        return make_error(fmt::format("a collection of {} items has only {} bytes", items, reader.remaining()));
    }
    return items;
}

// Shared by lists and sets, which have the same layout: a count, then the elements. The order and
// any duplicates are kept as received, for sets too.
Result<std::vector<CqlValue>> elements(const ColumnType &type, ByteView bytes) {
    BodyReader reader(bytes);
    // An element takes at least the 4 bytes of its length, even when it is empty.
    auto count = item_count(reader, 4);
    if (!count) return std::move(count).error();
    std::vector<CqlValue> values;
    values.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        auto value = element(reader, type.parameters.at(0));
        if (!value) return std::move(value).error();
        values.push_back(std::move(value).value());
    }
    if (!reader.at_end()) return left_over("a collection", reader.remaining());
    return values;
}

Result<CqlValue> map(const ColumnType &type, ByteView bytes) {
    BodyReader reader(bytes);
    // An entry is a key and a value, each with a 4-byte length, hence 8 bytes at least.
    auto count = item_count(reader, 8);
    if (!count) return std::move(count).error();
    Map decoded;
    decoded.entries.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        auto key = element(reader, type.parameters.at(0));
        if (!key) return std::move(key).error();
        auto value = element(reader, type.parameters.at(1));
        if (!value) return std::move(value).error();
        // Entries stay in the order of the wire; keys are not sorted or compared with each other.
        decoded.entries.emplace_back(std::move(key).value(), std::move(value).value());
    }
    if (!reader.at_end()) return left_over("a map", reader.remaining());
    return CqlValue{std::move(decoded)};
}

// Tuples and user-defined values: one [bytes] per component, in order; components the bytes stop before
// (a type that gained fields after the value was written) are null.
Result<std::vector<OptionalValue>> components(const ColumnType &type, ByteView bytes) {
    BodyReader reader(bytes);
    std::vector<OptionalValue> values;
    values.reserve(type.parameters.size());
    for (const ColumnType &component : type.parameters) {
        // Tested before each component, so the value may end cleanly between two of them: a type
        // of 3 fields with bytes for 2 yields two decoded values and an absent third. An end
        // inside a component still fails in the reader.
        if (reader.at_end()) {
            values.emplace_back();
            continue;
        }
        auto cell = reader.read_bytes();
        if (!cell) return std::move(cell).error();
        if (!*cell) {
            values.emplace_back();
            continue;
        }
        auto value = decode_value(component, **cell);
        if (!value) return std::move(value).error();
        values.emplace_back(std::move(value).value());
    }
    // The opposite case is an error: bytes beyond the last component the type knows cannot be
    // assigned to anything.
    if (!reader.at_end()) return left_over("a tuple or user-defined", reader.remaining());
    return values;
}

// Pairs the values with the field names by position. components returns one value per type
// parameter, absent ones included, so field_names must be at least as long as type.parameters;
// at() throws if it is not.
Result<CqlValue> udt(const ColumnType &type, ByteView bytes) {
    auto values = components(type, bytes);
    if (!values) return std::move(values).error();
    Udt decoded{type.udt_keyspace, type.udt_name, {}};
    decoded.fields.reserve(values->size());
    for (std::size_t i = 0; i < values->size(); ++i) {
        decoded.fields.emplace_back(type.field_names.at(i), std::move((*values)[i]));
    }
    return CqlValue{std::move(decoded)};
}

// Elements of a fixed size lie back to back; others each follow their [unsigned vint] length.
Result<CqlValue> vector(const ColumnType &type, ByteView bytes) {
    const ColumnType &element_type = type.parameters.at(0);
    Vector decoded;
    if (const auto size = fixed_value_size(element_type)) {
        // Dereferenced without a test: this relies on fixed_value_size giving a size for a vector
        // whenever it gives one for the element type.
        const auto total = fixed_value_size(type);
        if (*total != bytes.size()) return wrong_size("a vector", static_cast<std::size_t>(*total), bytes.size());
        decoded.elements.reserve(type.dimensions);
        // Steps through the bytes by element size: 12 bytes of 4-byte elements are cut at 0, 4 and
        // 8. The exact match of the total above keeps the last cut inside the bytes.
        for (std::size_t at = 0; at < bytes.size(); at += *size) {
            auto value = decode_value(element_type, bytes.subspan(at, *size));
            if (!value) return std::move(value).error();
            decoded.elements.push_back(std::move(value).value());
        }
        return CqlValue{std::move(decoded)};
    }
    BodyReader reader(bytes);
    // An element of variable size takes at least one byte, its length, so more dimensions than
    // bytes cannot be right. This is checked before the reserve.
    if (type.dimensions > reader.remaining()) {
        return make_error(fmt::format("a vector of {} elements has only {} bytes", type.dimensions, bytes.size()));
    }
    decoded.elements.reserve(type.dimensions);
    for (std::uint32_t i = 0; i < type.dimensions; ++i) {
        auto length = reader.read_unsigned_vint();
        if (!length) return std::move(length).error();
        // Compared while still in the wide type, before the cast to std::size_t. It also ensures
        // that the read_raw below has enough bytes, which is why its result is dereferenced
        // directly.
        if (*length > reader.remaining()) {
            return make_error(
                fmt::format("a vector element of {} bytes has only {} left", *length, reader.remaining()));
        }
        auto value = decode_value(element_type, *reader.read_raw(static_cast<std::size_t>(*length)));
        if (!value) return std::move(value).error();
        decoded.elements.push_back(std::move(value).value());
    }
    if (!reader.at_end()) return left_over("a vector", reader.remaining());
    return CqlValue{std::move(decoded)};
}

// The kinds for which zero bytes are an ordinary value, such as an empty text or blob. A new kind
// with that property must be added here, or decode_value will return Empty for it.
bool string_like(TypeKind kind) {
    return kind == TypeKind::Ascii || kind == TypeKind::Varchar || kind == TypeKind::Blob || kind == TypeKind::Custom;
}

}  // namespace

Result<CqlValue> decode_value(const ColumnType &type, ByteView bytes) {
    // Comes before the size checks, so an int of zero bytes is Empty and not an error. It is also
    // not null, which callers handle before they get here. A list without elements is different:
    // it still carries its 4-byte count and decodes to an empty List.
    if (bytes.empty() && !string_like(type.kind)) return CqlValue{Empty{}};
    switch (type.kind) {
    case TypeKind::Ascii: return CqlValue{Ascii{text_of(bytes)}};
    case TypeKind::Varchar: return CqlValue{Text{text_of(bytes)}};
    case TypeKind::Blob:
    case TypeKind::Custom: return CqlValue{Blob{Bytes(bytes.begin(), bytes.end())}};
    case TypeKind::Boolean:
        if (bytes.size() != 1) return wrong_size("a boolean", 1, bytes.size());
        // Any byte other than zero counts as true.
        return CqlValue{Boolean{bytes[0] != 0}};
    case TypeKind::TinyInt: return integer<TinyInt, std::int8_t>(bytes, "a tinyint");
    case TypeKind::SmallInt: return integer<SmallInt, std::int16_t>(bytes, "a smallint");
    case TypeKind::Int: return integer<Int, std::int32_t>(bytes, "an int");
    case TypeKind::BigInt: return integer<BigInt, std::int64_t>(bytes, "a bigint");
    case TypeKind::Counter: return integer<Counter, std::int64_t>(bytes, "a counter");
    case TypeKind::Timestamp: return integer<Timestamp, std::int64_t>(bytes, "a timestamp");
    case TypeKind::Time: return integer<Time, std::int64_t>(bytes, "a time");
    // Decoded as unsigned, unlike the other integer kinds; the number is handed on as it was sent,
    // without conversion to a calendar date.
    case TypeKind::Date: return integer<Date, std::uint32_t>(bytes, "a date");
    case TypeKind::Float:
        if (bytes.size() != 4) return wrong_size("a float", 4, bytes.size());
        // Reinterprets the bits and does not convert the number: 3F 80 00 00 becomes 1.0, not
        // 1065353216.
        return CqlValue{Float{std::bit_cast<float>(static_cast<std::uint32_t>(big_endian(bytes)))}};
    case TypeKind::Double:
        if (bytes.size() != 8) return wrong_size("a double", 8, bytes.size());
        return CqlValue{Double{std::bit_cast<double>(big_endian(bytes))}};
    // Kept as the raw big-endian bytes, because a varint can be longer than any built-in integer.
    case TypeKind::Varint: return CqlValue{Varint{Bytes(bytes.begin(), bytes.end())}};
    case TypeKind::Decimal: {
        // Here 4 is a minimum and not the exact size: the scale takes the first 4 bytes and the
        // unscaled number the rest. 00 00 00 02 7B gives scale 2 and the byte 7B, which stands for
        // 1.23.
        if (bytes.size() < 4) return wrong_size("a decimal", 4, bytes.size());
        const auto scale = static_cast<std::int32_t>(big_endian(bytes.first(4)));
        return CqlValue{Decimal{Bytes(bytes.begin() + 4, bytes.end()), scale}};
    }
    case TypeKind::Uuid:
        if (bytes.size() != 16) return wrong_size("a uuid", 16, bytes.size());
        return CqlValue{Uuid{sixteen(bytes)}};
    case TypeKind::TimeUuid:
        if (bytes.size() != 16) return wrong_size("a timeuuid", 16, bytes.size());
        return CqlValue{TimeUuid{sixteen(bytes)}};
    case TypeKind::Inet:
        // The length alone tells the address families apart: 4 bytes for IPv4, 16 for IPv6.
        if (bytes.size() != 4 && bytes.size() != 16) {
            return make_error(fmt::format("an inet value takes 4 or 16 bytes, not {}", bytes.size()));
        }
        return CqlValue{Inet{Bytes(bytes.begin(), bytes.end())}};
    case TypeKind::Duration: return duration(bytes);
    case TypeKind::List: {
        auto values = elements(type, bytes);
        if (!values) return std::move(values).error();
        return CqlValue{List{std::move(values).value()}};
    }
    case TypeKind::Set: {
        auto values = elements(type, bytes);
        if (!values) return std::move(values).error();
        return CqlValue{Set{std::move(values).value()}};
    }
    case TypeKind::Map: return map(type, bytes);
    case TypeKind::Tuple: {
        auto values = components(type, bytes);
        if (!values) return std::move(values).error();
        return CqlValue{Tuple{std::move(values).value()}};
    }
    case TypeKind::Udt: return udt(type, bytes);
    case TypeKind::Vector: return vector(type, bytes);
    }
    // Reached when the kind matches none of the cases; the switch has no default, so compilers can
    // point out a kind that was added without a decoder.
    return make_error("a value of an unknown type");
}

}  // namespace morvex::db::cassandra::cql
