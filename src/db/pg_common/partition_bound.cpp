/*
 * Recognises the printed bound by its opening words and rewrites it in a shorter form.
 * format_partition_bound tries range, list and hash in turn; each parser answers nothing when the
 * text is not its own, and the trimmed text is the last resort. Only range ends are simplified as
 * timestamps, while list values lose just their quotes.
 */
#include "db/pg_common/partition_bound.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

using util::sql::trim;

// One pair of enclosing single quotes removed; doubled quotes inside stay as printed.
std::string_view without_quotes(std::string_view value) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // 'it''s' comes out as it''s.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
    return value;
}

// The text between `prefix` and a final ")", when the text has both.
std::optional<std::string_view> parenthesised_after(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = text.substr(prefix.size());
    if (!rest.ends_with(')')) return std::nullopt;
    return rest.substr(0, rest.size() - 1);
}

// Every comma splits, also one inside a quoted value: the list form only ever shows the values.
std::vector<std::string_view> comma_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        // Text without a comma gives one piece, and empty text gives one empty piece, so the
        // result is never empty.
        pieces.push_back(trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

// FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2024-02-01 00:00:00+00') gives 2024-01-01 →
// 2024-02-01. The final parenthesis is cut first, then each end is trimmed, unquoted and
// simplified, in that order, because the offset is only recognised at the very end of the text.
std::optional<std::string> range_bound(std::string_view text) {
    constexpr std::string_view prefix = "FOR VALUES FROM (";
    constexpr std::string_view separator = ") TO (";
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = text.substr(prefix.size());
    const std::size_t split = rest.find(separator);
    if (split == std::string_view::npos) return std::nullopt;
    std::string_view upper = rest.substr(split + separator.size());
    if (!upper.ends_with(')')) return std::nullopt;
    upper.remove_suffix(1);
    const auto end = [](std::string_view part) { return simplify_bound_value(without_quotes(trim(part))); };
    return fmt::format("{} → {}", end(rest.substr(0, split)), end(upper));
}

// FOR VALUES IN ('eu', 'us') gives "eu, us"; an unquoted value such as 5 or NULL stays as it is.
std::optional<std::string> list_bound(std::string_view text) {
    const auto values = parenthesised_after(text, "FOR VALUES IN (");
    if (!values) return std::nullopt;
    std::string joined;
    for (const std::string_view piece : comma_pieces(*values)) {
        if (!joined.empty()) joined += ", ";
        joined += without_quotes(piece);
    }
    return joined;
}

std::optional<std::string> hash_bound(std::string_view text) {
    const auto terms = parenthesised_after(text, "FOR VALUES WITH (");
    if (!terms) return std::nullopt;
    std::optional<std::string_view> modulus;
    std::optional<std::string_view> remainder;
    for (const std::string_view piece : comma_pieces(*terms)) {
        // 8 and 10 are the lengths of the two prefixes with their space, so "modulus 4, remainder
        // 1" gives "MOD 4 REM 1". The terms may come in either order, but both must be there.
        if (piece.starts_with("modulus ")) modulus = piece.substr(8);
        else if (piece.starts_with("remainder ")) remainder = piece.substr(10);
    }
    if (!modulus || !remainder) return std::nullopt;
    return fmt::format("MOD {} REM {}", *modulus, *remainder);
}

bool is_midnight(std::string_view time) {
    constexpr std::string_view midnight = "00:00:00";
    if (time == midnight) return true;
    if (!time.starts_with("00:00:00.")) return false;
    // Skips the eight characters of the time and the point, then accepts zeros alone:
    // "00:00:00.000" is midnight, "00:00:00.5" is not.
    return time.substr(midnight.size() + 1).find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> format_partition_bound(std::string_view raw) {
    const std::string_view text = trim(raw);
    // Nothing is returned for the default partition alone; a text that no parser knows still
    // yields a string.
    if (util::ascii_iequals(text, "default")) return std::nullopt;
    // The three opening phrases differ, so at most one parser can match and their order does not
    // affect the result.
    if (auto range = range_bound(text)) return range;
    if (auto list = list_bound(text)) return list;
    if (auto hash = hash_bound(text)) return hash;
    return std::string(text);
}

std::string simplify_bound_value(std::string_view value) {
    std::string_view text = trim(value);
    // Only a zero offset is dropped, and only one. With "+05:30" the offset stays in the time
    // part, which then fails the midnight test, so the full text is kept.
    for (const std::string_view offset : std::array<std::string_view, 3>{"+00:00", "+0000", "+00"}) {
        if (text.ends_with(offset)) {
            text.remove_suffix(offset.size());
            break;
        }
    }
    // The first space parts date from time. "2024-01-01 12:00:00+00" loses its offset but keeps
    // its time, and a value without a space, such as 100 or MINVALUE, has no time to drop.
    const std::size_t space = text.find(' ');
    if (space != std::string_view::npos && is_midnight(trim(text.substr(space + 1))))
        return std::string(text.substr(0, space));
    return std::string(text);
}

}  // namespace morvex::db::pg_common
