// Duration texts; see duration_text.hpp. Invariant: magnitudes are taken as unsigned numbers, so
// the most negative part of each width is written whole rather than overflowing.
#include "db/cassandra/duration_text.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {
namespace {

std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

bool is_iso_duration_char(char c) {
    return util::sql::is_ascii_digit(c) || std::string_view("-.:DHMSTWY").find(c) != std::string_view::npos;
}

// P, then only digits and the designators, with at least one digit; the server reads the rest.
bool is_iso_duration(std::string_view text) {
    if (text.size() < 2 || text[0] != 'P') return false;
    const auto rest = text.substr(1);
    bool has_digit = false;
    for (const char c : rest) {
        if (!is_iso_duration_char(c)) return false;
        has_digit = has_digit || util::sql::is_ascii_digit(c);
    }
    return has_digit;
}

// The unit at the start of `text`, tried longest-first where a short unit is a prefix of a long
// one ("mo" and "ms" before "m"); its length in bytes, or 0.
std::size_t unit_length(std::string_view text) {
    static constexpr std::array<std::string_view, 11> units = {"mo", "ms", "us", "\u00b5s", "ns", "y",
                                                               "w",  "d",  "h",  "m",       "s"};
    for (const auto unit : units) {
        if (text.size() < unit.size()) continue;
        bool same = true;
        for (std::size_t at = 0; at < unit.size() && same; ++at) same = util::ascii_lower(text[at]) == unit[at];
        if (same) return unit.size();
    }
    return 0;
}

bool is_unit_pieces(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto digits_start = at;
        while (at < text.size() && util::sql::is_ascii_digit(text[at])) ++at;
        if (at == digits_start) return false;
        const auto unit = unit_length(text.substr(at));
        if (unit == 0) return false;
        at += unit;
    }
    return !text.empty();
}

}  // namespace

std::string cql_duration_text(std::int32_t months, std::int32_t days, std::int64_t nanoseconds) {
    std::string text = months < 0 || days < 0 || nanoseconds < 0 ? "-" : "";
    const auto all_months = magnitude(months);
    if (all_months >= 12) text += fmt::format("{}y", all_months / 12);
    if (all_months % 12 != 0) text += fmt::format("{}mo", all_months % 12);
    if (days != 0) text += fmt::format("{}d", magnitude(days));
    static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 6> units = {{
        {3'600'000'000'000, "h"},
        {60'000'000'000, "m"},
        {1'000'000'000, "s"},
        {1'000'000, "ms"},
        {1'000, "us"},
        {1, "ns"},
    }};
    auto remaining = magnitude(nanoseconds);
    for (const auto &[size, name] : units) {
        if (remaining >= size) text += fmt::format("{}{}", remaining / size, name);
        remaining %= size;
    }
    // A negative part is never zero, so only a zero duration writes nothing.
    return text.empty() ? "0s" : text;
}

bool is_cql_duration_text(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text.empty()) return false;
    if (text.starts_with('P')) return is_iso_duration(text);
    return is_unit_pieces(text);
}

}  // namespace morvex::db::cassandra
