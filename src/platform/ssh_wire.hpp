// The SSH wire encoding (RFC 4251 section 5) shared by agent messages, public-key blobs and key
// files: big-endian 32-bit integers and length-prefixed strings (an mpint is such a string).
// Invariant: a Reader never reads past its input; a short field fails it, and once failed it
// answers nothing more.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvex::platform::ssh_wire {

using Span = std::span<const std::uint8_t>;

inline Span bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}
inline std::string_view text_of(Span bytes) { return {reinterpret_cast<const char *>(bytes.data()), bytes.size()}; }

class Reader {
public:
    explicit Reader(Span input) : rest_(input) {}

    std::optional<std::uint8_t> byte() {
        if (failed_ || rest_.empty()) return fail<std::uint8_t>();
        const std::uint8_t value = rest_[0];
        rest_ = rest_.subspan(1);
        return value;
    }

    std::optional<std::uint32_t> uint32() {
        if (failed_ || rest_.size() < 4) return fail<std::uint32_t>();
        const std::uint32_t value = (std::uint32_t{rest_[0]} << 24) | (std::uint32_t{rest_[1]} << 16) |
                                    (std::uint32_t{rest_[2]} << 8) | std::uint32_t{rest_[3]};
        rest_ = rest_.subspan(4);
        return value;
    }

    // A string's bytes, viewing the input.
    std::optional<Span> string() {
        const auto length = uint32();
        if (!length || rest_.size() < *length) return fail<Span>();
        const Span value = rest_.first(*length);
        rest_ = rest_.subspan(*length);
        return value;
    }

    bool ok() const { return !failed_; }
    bool at_end() const { return !failed_ && rest_.empty(); }
    Span rest() const { return rest_; }

private:
    template <class T>
    std::optional<T> fail() {
        failed_ = true;
        rest_ = {};
        return std::nullopt;
    }

    Span rest_;
    bool failed_ = false;
};

// Writers append to any byte vector (plain or SecretBytes).
template <class Bytes>
void put_byte(Bytes &out, std::uint8_t value) {
    out.push_back(value);
}

template <class Bytes>
void put_uint32(Bytes &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

template <class Bytes>
void put_string(Bytes &out, Span value) {
    put_uint32(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

template <class Bytes>
void put_string(Bytes &out, std::string_view value) {
    put_string(out, bytes_of(value));
}

}  // namespace morvex::platform::ssh_wire
