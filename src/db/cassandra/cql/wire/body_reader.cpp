/*
 * Decodes the notations of the native protocol from a body held elsewhere, moving one position
 * forward as it goes. Bytes are checked for before they are touched, and a shortfall becomes an
 * error naming the notation; composite reads pass on the failures of the simpler reads they are
 * built from. Numbers are big-endian. Raw byte results are views into the body, which must outlive
 * them, while strings and addresses are copied. A failed read may leave the position part-way
 * through an item.
 */
#include "db/cassandra/cql/wire/body_reader.hpp"

#include <bit>
#include <utility>

#include <fmt/format.h>

namespace morvex::db::cassandra::cql {

namespace {

Error ends_inside(const char *what, std::size_t needed, std::size_t left) {
    return make_error(fmt::format("the bytes end inside {} ({} bytes needed, {} left)", what, needed, left));
}

// A count of items that each take at least `smallest` bytes cannot exceed what is left; checked
// before the items are read so that a huge count never reserves memory.
bool count_fits(std::size_t count, std::size_t smallest, std::size_t left) { return count <= left / smallest; }

// The length rule of a [bytes] that starts at `at` (the bytes end at `end`): an [int] length,
// negative for a null, else that many bytes of content, which must lie before `end`. Sets `length`
// and moves `at` past it once it is whole; gives the refusal when the bytes end inside the length or
// the content. Inline and without a Result: the cells of a result's rows are read through it one by one.
inline std::optional<Error> read_bytes_length(const std::uint8_t *&at, const std::uint8_t *end, std::int32_t &length) {
    if (end - at < 4) return ends_inside("an [int]", 4, static_cast<std::size_t>(end - at));
    // Each byte is widened to unsigned first, because a plain byte would be promoted to int and a
    // high one shifted by 24 would not fit. FF FF FF FF gives -1, a null.
    length = static_cast<std::int32_t>(std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 |
                                       std::uint32_t{at[2]} << 8 | std::uint32_t{at[3]});
    at += 4;
    const auto left = static_cast<std::size_t>(end - at);
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (length >= 0 && static_cast<std::size_t>(length) > left) {
        return ends_inside("a [bytes]", static_cast<std::size_t>(length), left);
    }
    return std::nullopt;
}

}  // namespace

Result<ByteView> BodyReader::read_raw(std::size_t count) {
    // Compares with what is left instead of adding to the position, so a huge count cannot
    // overflow the sum.
    if (count > remaining()) return ends_inside("a run of bytes", count, remaining());
    const ByteView taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
}

Result<std::uint8_t> BodyReader::read_byte() {
    if (at_end()) return ends_inside("a [byte]", 1, 0);
    return bytes_[position_++];
}

Result<std::uint16_t> BodyReader::read_short() {
    if (remaining() < 2) return ends_inside("a [short]", 2, remaining());
    // The bytes 01 02 give 1 * 256 + 2 = 258.
    const auto value = static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
    position_ += 2;
    return value;
}

Result<std::int32_t> BodyReader::read_int() {
    if (remaining() < 4) return ends_inside("an [int]", 4, remaining());
    // Gathered unsigned, so that shifting into the top bit is well defined; the sign appears only
    // in the final cast.
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | bytes_[position_++];
    return static_cast<std::int32_t>(value);
}

Result<std::int64_t> BodyReader::read_long() {
    if (remaining() < 8) return ends_inside("a [long]", 8, remaining());
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes_[position_++];
    return static_cast<std::int64_t>(value);
}

// The length counts bytes, not characters, and the content is not checked for valid UTF-8. `what`
// names the caller's notation in the error.
Result<std::string> BodyReader::read_text(std::size_t length, const char *what) {
    if (length > remaining()) return ends_inside(what, length, remaining());
    std::string text(reinterpret_cast<const char *>(bytes_.data() + position_), length);
    position_ += length;
    return text;
}

Result<std::string> BodyReader::read_string() {
    auto length = read_short();
    if (!length) return std::move(length).error();
    return read_text(*length, "a [string]");
}

Result<std::string> BodyReader::read_long_string() {
    auto length = read_int();
    if (!length) return std::move(length).error();
    // Refused before the cast to size_t, where -1 would become the largest possible size.
    if (*length < 0) return make_error(fmt::format("a [long string] has the negative length {}", *length));
    return read_text(static_cast<std::size_t>(*length), "a [long string]");
}

Result<std::optional<ByteView>> BodyReader::read_bytes() {
    const std::uint8_t *at = bytes_.data() + position_;
    std::int32_t length = 0;
    auto refused = read_bytes_length(at, bytes_.data() + bytes_.size(), length);
    // Stored even on a refusal: the position stays put when the length itself is cut off, but is
    // past the length when the content is.
    position_ = static_cast<std::size_t>(at - bytes_.data());
    if (refused) return std::move(*refused);
    if (length < 0) return std::optional<ByteView>{};
    // The dereference needs no check, as read_bytes_length has already found the whole content to
    // be there.
    return std::optional<ByteView>(*read_raw(static_cast<std::size_t>(length)));
}

// Finds `count` consecutive [bytes] without copying them, giving each one's offset from `origin`
// and its length. `origin` must lie in the same buffer, at or before the current position. With
// `origin` at the position, the bytes 00 00 00 02 41 42 FF FF FF FF and a count of 2 give {4, 2}
// and then {0, -1} for the null.
Result<std::vector<BytesPlace>> BodyReader::read_bytes_places(std::size_t count, const std::uint8_t *origin) {
    // Four is the size of the length alone, the least that even a null takes.
    if (!count_fits(count, 4, remaining())) return ends_inside("a run of [bytes]", count * 4, remaining());
    std::vector<BytesPlace> places;
    places.reserve(count);
    const std::uint8_t *at = bytes_.data() + position_;
    const std::uint8_t *const end = bytes_.data() + bytes_.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        // The position moves only after the loop, so a refusal here leaves it at the first item.
        if (auto refused = read_bytes_length(at, end, length)) return std::move(*refused);
        if (length < 0) {
            places.push_back({0, -1});
            continue;
        }
        places.push_back({static_cast<std::uint32_t>(at - origin), length});
        at += length;
    }
    position_ = static_cast<std::size_t>(at - bytes_.data());
    return places;
}

Result<ByteView> BodyReader::read_short_bytes() {
    auto length = read_short();
    if (!length) return std::move(length).error();
    // read_raw would refuse this too, but its text would speak of a run of bytes and not of a
    // [short bytes].
    if (*length > remaining()) return ends_inside("a [short bytes]", *length, remaining());
    return read_raw(*length);
}

// Unlike read_bytes, which takes every negative length for a null, this tells null (-1) from not
// set (-2) and refuses anything lower.
Result<ValueView> BodyReader::read_value() {
    auto length = read_int();
    if (!length) return std::move(length).error();
    if (*length == -1) return ValueView(NullValue{});
    if (*length == -2) return ValueView(NotSetValue{});
    if (*length < 0) return make_error(fmt::format("a [value] has the invalid length {}", *length));
    if (static_cast<std::size_t>(*length) > remaining()) {
        return ends_inside("a [value]", static_cast<std::size_t>(*length), remaining());
    }
    return ValueView(*read_raw(static_cast<std::size_t>(*length)));
}

Result<std::vector<std::string>> BodyReader::read_string_list() {
    auto count = read_short();
    if (!count) return std::move(count).error();
    // Two is the size of an empty string's length. With 5 bytes left a count of 3 is refused at
    // once, since 5 / 2 allows only 2.
    if (!count_fits(*count, 2, remaining()))
        return ends_inside("a [string list]", std::size_t{*count} * 2, remaining());
    std::vector<std::string> list;
    list.reserve(*count);
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto item = read_string();
        if (!item) return std::move(item).error();
        list.push_back(std::move(item).value());
    }
    return list;
}

Result<std::map<std::string, std::string>> BodyReader::read_string_map() {
    auto count = read_short();
    if (!count) return std::move(count).error();
    std::map<std::string, std::string> map;
    // The count needs no check beforehand: nothing is reserved for it, and the first entry that is
    // cut off ends the loop.
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto key = read_string();
        if (!key) return std::move(key).error();
        auto value = read_string();
        if (!value) return std::move(value).error();
        // When a key comes twice, the later value replaces the earlier one.
        map.insert_or_assign(std::move(key).value(), std::move(value).value());
    }
    return map;
}

Result<std::map<std::string, std::vector<std::string>>> BodyReader::read_string_multimap() {
    auto count = read_short();
    if (!count) return std::move(count).error();
    std::map<std::string, std::vector<std::string>> map;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto key = read_string();
        if (!key) return std::move(key).error();
        auto values = read_string_list();
        if (!values) return std::move(values).error();
        // A repeated key keeps only its last list; the lists are not joined.
        map.insert_or_assign(std::move(key).value(), std::move(values).value());
    }
    return map;
}

Result<InetAddress> BodyReader::read_inet() {
    auto size = read_byte();
    if (!size) return std::move(size).error();
    // Only the IPv4 and IPv6 sizes pass, checked before any address byte is read.
    if (*size != 4 && *size != 16) return make_error(fmt::format("an [inet] has an address of {} bytes", *size));
    auto address = read_raw(*size);
    if (!address) return std::move(address).error();
    auto port = read_int();
    if (!port) return std::move(port).error();
    // The address is copied, so it may outlive the body; the port is handed on as read, without a
    // range check.
    return InetAddress{Bytes(address->begin(), address->end()), *port};
}

Result<Consistency> BodyReader::read_consistency() {
    auto level = read_short();
    if (!level) return std::move(level).error();
    // Keeps numbers above the highest level known here from being cast to the enum.
    if (*level > static_cast<std::uint16_t>(Consistency::LocalOne)) {
        return make_error(fmt::format("a [consistency] has the unknown level {:#06x}", *level));
    }
    return static_cast<Consistency>(*level);
}

Result<std::uint64_t> BodyReader::read_unsigned_vint() {
    auto first = read_byte();
    if (!first) return std::move(first).error();
    // The leading one bits of the first byte count the bytes that follow it.
    const int extra = std::countl_one(*first);
    if (static_cast<std::size_t>(extra) > remaining()) {
        return ends_inside("an [unsigned vint]", static_cast<std::size_t>(extra), remaining());
    }
    // A first byte of FF is all count and holds no bits of the value; the eight bytes after it
    // carry all 64.
    std::uint64_t value = extra == 8 ? 0 : *first & (0xFFu >> extra);
    for (int i = 0; i < extra; ++i) value = value << 8 | bytes_[position_++];
    return value;
}

Result<std::int64_t> BodyReader::read_vint() {
    auto zigzag = read_unsigned_vint();
    if (!zigzag) return std::move(zigzag).error();
    // Undoes the zigzag coding, in which the lowest bit holds the sign: 0, 1, 2, 3 stand for 0,
    // -1, 1, -2. For 3 the shift gives 1, and the right side is all ones, which flips 1 to -2; for
    // an even number it is zero and changes nothing.
    return static_cast<std::int64_t>((*zigzag >> 1) ^ (~(*zigzag & 1) + 1));
}

}  // namespace morvex::db::cassandra::cql
