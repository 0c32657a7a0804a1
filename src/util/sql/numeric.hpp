// When a text is a number, and how an exact decimal crosses the command bridge: as a JSON number
// only when no digit is lost, otherwise as its text.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace morvex::util::sql {

// The whole text read as a number of type T; no sign other than a leading "-" is accepted.
template <class T>
std::optional<T> read_whole(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The trimmed text when it is a plain decimal number (sign, digits, point, exponent).
std::optional<std::string> numeric_literal(std::string_view text);

struct CanonicalDecimal {
    std::string digits;  // significant digits, no leading or trailing zeros; empty for zero
    bool negative = false;
    std::int64_t exponent = 0;
    friend bool operator==(const CanonicalDecimal &, const CanonicalDecimal &) = default;
};
std::optional<CanonicalDecimal> canonical_decimal(std::string_view text);

nlohmann::json numeric_text_to_json(std::string_view text);
bool is_numeric_type(std::string_view type_name);

}  // namespace morvex::util::sql
