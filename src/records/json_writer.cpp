// Compact JSON writing; see json_writer.hpp.
#include "records/json_writer.hpp"

#include "records/exact_number.hpp"
#include "records/float_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvex::records {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that are escaped inside a JSON string.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether the walk over a text checks that its bytes are UTF-8, or knows them to be.
enum class Utf8 { check, known_valid };

// A byte the walk stops at: one that is escaped or, when checking, one of 0x80 and up.
template <Utf8 utf8>
bool needs_look(unsigned char c) {
    return needs_escape(c) || (utf8 == Utf8::check && c >= 0x80);
}

// Sixteen bytes compared all at once: the compiler turns these comparisons into the target's
// vector instructions (SSE2, NEON), so plain text is passed over sixteen bytes at a time.
using Lanes = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t lane_count = sizeof(Lanes);

// The position among the 16 bytes at `s` of the first that needs_look marks, or lane_count.
template <Utf8 utf8>
std::size_t first_look_in_lanes(const unsigned char *s) {
    Lanes bytes;
    std::memcpy(&bytes, s, sizeof bytes);
    auto marked = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
    if constexpr (utf8 == Utf8::check) marked |= bytes >= 0x80;
    // A marked lane is all ones; in each half the first byte of memory is the lowest (or highest) one.
    const auto first_marked = [](std::uint64_t half) {
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(half) : std::countl_zero(half);
        return static_cast<std::size_t>(bits) / 8;
    };
    std::uint64_t halves[2];
    std::memcpy(halves, &marked, sizeof halves);
    if (halves[0] != 0) return first_marked(halves[0]);
    if (halves[1] != 0) return 8 + first_marked(halves[1]);
    return lane_count;
}

// From `i`, the position of the next byte that needs_look marks, or `n`.
template <Utf8 utf8>
std::size_t next_look(const unsigned char *s, std::size_t n, std::size_t i) {
    for (; i + lane_count <= n; i += lane_count) {
        const std::size_t at = first_look_in_lanes<utf8>(s + i);
        if (at != lane_count) return i + at;
    }
    while (i < n && !needs_look<utf8>(s[i])) ++i;
    return i;
}

// Length of the valid UTF-8 sequence at `s`, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const unsigned char *s, std::size_t available) {
    const unsigned char c = s[0];
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (available < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return 0;
    return length;
}

// Walks the text past plain bytes (sixteen at a time) and whole UTF-8 sequences, and calls
// special(index, byte) for each byte that is escaped (below 0x80) or, when checking, replaced (0x80
// and up, starting no valid sequence), until it answers false.
template <Utf8 utf8, class Special>
void for_each_special_byte(std::string_view text, Special &&special) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = next_look<utf8>(s, n, 0); i < n; i = next_look<utf8>(s, n, i)) {
        const unsigned char c = s[i];
        if (c >= 0x80) {
            if (const std::size_t length = utf8_sequence_length(s + i, n - i)) {
                i += length;
                continue;
            }
        }
        if (!special(i, c)) return;
        ++i;
    }
}

template <Utf8 utf8>
void append_string(std::string &out, std::string_view text) {
    out.push_back('"');
    std::size_t run_start = 0;
    for_each_special_byte<utf8>(text, [&](std::size_t i, unsigned char c) {
        out.append(text.data() + run_start, i - run_start);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, sizeof escape);
            } else {
                out.append("\xEF\xBF\xBD");  // U+FFFD for a byte that starts no valid sequence
            }
        }
        run_start = i + 1;
        return true;
    });
    out.append(text.data() + run_start, text.size() - run_start);
    out.push_back('"');
}

}  // namespace

void append_json_string(std::string &out, std::string_view text) { append_string<Utf8::check>(out, text); }

void append_valid_json_string(std::string &out, std::string_view valid_utf8) {
    append_string<Utf8::known_valid>(out, valid_utf8);
}

std::string with_valid_utf8(std::string text) {
    if (scan_text(text) != TextShape::invalid_utf8) return text;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n + 8);
    for (std::size_t i = 0; i < n;) {
        const std::size_t length = s[i] < 0x80 ? 1 : utf8_sequence_length(s + i, n - i);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

TextShape scan_text(std::string_view text) {
    TextShape shape = TextShape::plain;
    for_each_special_byte<Utf8::check>(text, [&](std::size_t, unsigned char c) {
        if (c >= 0x80) {
            shape = TextShape::invalid_utf8;
            return false;
        }
        shape = TextShape::needs_escapes;
        return true;
    });
    return shape;
}

void JsonWriter::before_value() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
}

JsonWriter &JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::end_object() {
    out_.push_back('}');
    need_comma_ = true;
    return *this;
}

JsonWriter &JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::end_array() {
    out_.push_back(']');
    need_comma_ = true;
    return *this;
}

JsonWriter &JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_.push_back(':');
    need_comma_ = false;
    return *this;
}

JsonWriter &JsonWriter::null() {
    before_value();
    out_.append("null");
    return *this;
}

JsonWriter &JsonWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
    return *this;
}

JsonWriter &JsonWriter::integer(std::int64_t value) {
    before_value();
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
    return *this;
}

JsonWriter &JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
    return *this;
}

JsonWriter &JsonWriter::number(double value) {
    if (!std::isfinite(value)) return null();
    before_value();
    append_shortest_float(out_, value);
    return *this;
}

JsonWriter &JsonWriter::number(float value) {
    if (!std::isfinite(value)) return null();
    before_value();
    append_shortest_float(out_, value);
    return *this;
}

JsonWriter &JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
    return *this;
}

JsonWriter &JsonWriter::value(const nlohmann::json &json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
    case Type::discarded: return null();
    case Type::boolean: return boolean(json.get_ref<const nlohmann::json::boolean_t &>());
    case Type::number_integer: return integer(json.get_ref<const nlohmann::json::number_integer_t &>());
    case Type::number_unsigned: return unsigned_integer(json.get_ref<const nlohmann::json::number_unsigned_t &>());
    case Type::number_float: return number(json.get_ref<const nlohmann::json::number_float_t &>());
    case Type::string: return string(json.get_ref<const std::string &>());
    case Type::array:
        begin_array();
        for (const auto &element : json) value(element);
        return end_array();
    case Type::object:
        begin_object();
        for (const auto &[name, member] : json.get_ref<const nlohmann::json::object_t &>()) {
            key(name);
            value(member);
        }
        return end_object();
    case Type::binary:
        if (const auto literal = exact_number_literal(json)) return raw(*literal);
        begin_array();
        for (auto byte : json.get_binary()) unsigned_integer(byte);
        return end_array();
    }
    return null();
}

JsonWriter &JsonWriter::raw(std::string_view json_text) {
    before_value();
    out_.append(json_text);
    return *this;
}

std::string &JsonWriter::begin_raw_value() {
    before_value();
    return out_;
}

namespace {

void append_pretty(std::string &out, const nlohmann::json &value, std::size_t depth) {
    const auto new_line = [&out](std::size_t level) {
        out.push_back('\n');
        out.append(2 * level, ' ');
    };
    if (value.is_array() && !value.empty()) {
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            new_line(depth + 1);
            append_pretty(out, value[i], depth + 1);
        }
        new_line(depth);
        out.push_back(']');
    } else if (value.is_object() && !value.empty()) {
        out.push_back('{');
        bool first = true;
        for (const auto &[name, member] : value.get_ref<const nlohmann::json::object_t &>()) {
            if (!first) out.push_back(',');
            first = false;
            new_line(depth + 1);
            append_json_string(out, name);
            out.append(": ");
            append_pretty(out, member, depth + 1);
        }
        new_line(depth);
        out.push_back('}');
    } else {
        // Scalars and empty containers are written as the compact writer writes them.
        JsonWriter(out).value(value);
    }
}

}  // namespace

std::string pretty_json_text(const nlohmann::json &document) {
    std::string out;
    append_pretty(out, document, 0);
    return out;
}

}  // namespace morvex::records
