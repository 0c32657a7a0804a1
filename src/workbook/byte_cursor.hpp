// A little-endian reader over a span of untrusted bytes, for the binary workbook formats. Every
// read checks the remaining length first and reports a short read instead of touching memory past
// the span, so a truncated or corrupt file can only ever produce an error.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace morvex::workbook {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }
    bool at_end() const { return position_ == bytes_.size(); }

    std::optional<std::uint8_t> u8() { return read<std::uint8_t>(); }
    std::optional<std::uint16_t> u16() { return read<std::uint16_t>(); }
    std::optional<std::uint32_t> u32() { return read<std::uint32_t>(); }
    std::optional<std::uint64_t> u64() { return read<std::uint64_t>(); }
    std::optional<double> f64() {
        auto raw = u64();
        if (!raw) {
            return std::nullopt;
        }
        return std::bit_cast<double>(*raw);
    }

    // The next `count` bytes, or nothing when fewer remain.
    std::optional<std::span<const std::byte>> take(std::size_t count) {
        if (count > remaining()) {
            return std::nullopt;
        }
        auto taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }

    bool skip(std::size_t count) { return take(count).has_value(); }

private:
    template <class T>
    std::optional<T> read() {
        static_assert(std::endian::native == std::endian::little, "the workbook readers assume a little-endian host");
        auto raw = take(sizeof(T));
        if (!raw) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, raw->data(), sizeof(T));
        return value;
    }

    std::span<const std::byte> bytes_;
    std::size_t position_ = 0;
};

// The little-endian integer at `offset`, for fixed layouts already checked to be long enough.
inline std::uint32_t load_u32(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

inline std::uint16_t load_u16(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace morvex::workbook
