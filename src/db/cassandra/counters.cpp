// Counter arithmetic; see counters.hpp.
#include "db/cassandra/counters.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "db/cassandra/identifiers.hpp"
#include "db/change_errors.hpp"
#include "records/json_write.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {
namespace {

// The text is taken whole or refused: "12abc", "1.5", "" and a lone "-" all give none. The digits
// are read unsigned and the sign is applied last, because the magnitude of the lowest 64-bit
// integer does not fit the signed type.
std::optional<std::int64_t> integer_text(std::string_view text) {
    text = util::sql::trim(text);
    // std::from_chars takes a "-" but no "+"; after the sign only digits may follow.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits alone can still be too many for 64 unsigned bits; from_chars then reports an error,
    // which ends here as none.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: "-9223372036854775808" passes, "9223372036854775808"
    // does not.
    if (magnitude > max + (negative ? 1 : 0)) return std::nullopt;
    // Subtracting in unsigned arithmetic cannot overflow, so a magnitude of 2^63 becomes the
    // lowest int64, which negating a signed value could not produce.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

Error invalid_counter_value(const Json &value) {
    return make_error(fmt::format("Invalid counter value {}: expected an integer", records::to_json_text(value)));
}

}  // namespace

std::optional<std::int64_t> cql_value_as_i64(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null: return 0;
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // Without this check a number above the signed maximum would turn negative in the cast.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    case Json::value_t::string: return integer_text(value.get_ref<const std::string &>());
    // Booleans and floating-point numbers are refused, even a whole one such as 3.0, so nothing is
    // rounded on its way to a counter.
    default: return std::nullopt;
    }
}

std::string counter_update_assignment(std::string_view column, std::int64_t delta) {
    const auto quoted = quote_cql_ident(column);
    if (delta >= 0 || delta == std::numeric_limits<std::int64_t>::min())
        return fmt::format("{0} = {0} + {1}", quoted, delta);
    // The magnitude is taken unsigned: -3 gives 3, and the item reads "c" = "c" - 3.
    return fmt::format("{0} = {0} - {1}", quoted, 0 - static_cast<std::uint64_t>(delta));
}

// An edit from 10 to 7 subtracts 3. Since null reads as 0, clearing a cell that held 7 subtracts
// 7. The delta rests on the old value passed in, not on what the node holds now.
Result<std::string> counter_cell_assignment(std::string_view column, const Json &old_value, const Json &new_value) {
    const auto old_number = cql_value_as_i64(old_value);
    const auto new_number = cql_value_as_i64(new_value);
    // The new value is the one the user typed, so it is named even when the old one is unreadable.
    if (!old_number || !new_number) return invalid_counter_value(new_value);
    std::int64_t difference = 0;
    // Two valid ends can lie too far apart: from -1 to 9223372036854775807 needs a delta one above
    // the signed maximum.
    if (__builtin_sub_overflow(*new_number, *old_number, &difference))
        return make_error(fmt::format("Counter change from {} to {} overflows", *old_number, *new_number));
    return counter_update_assignment(column, difference);
}

Result<std::string> counter_insert_assignment(std::string_view column, const Json &value) {
    const auto number = cql_value_as_i64(value);
    if (!number) return invalid_counter_value(value);
    return counter_update_assignment(column, *number);
}

Result<std::vector<std::string>> counter_insert_assignments(const KeyPairRefs &pairs) {
    std::vector<std::string> items;
    for (const KeyPair &pair : pairs) {
        const auto &[column, value] = pair;
        // A null would otherwise read as 0 and add a needless "+ 0" item. A row whose counters are
        // all null thus gives an empty list, not an error.
        if (value.is_null()) continue;
        auto item = counter_insert_assignment(column, value);
        // The first unreadable value fails the whole list, so no row is built from part of its
        // counters.
        if (!item) return std::move(item).error();
        items.push_back(std::move(item).value());
    }
    return items;
}

bool is_counter_column(const CqlColumnTypes &types, std::string_view column) {
    const auto type = types.find(std::string(column));
    return type != types.end() && type->second == "counter";
}

bool has_counter_column(const CqlColumnTypes &types) {
    return std::any_of(types.begin(), types.end(), [](const auto &column) { return column.second == "counter"; });
}

// The halves hold references, so `pairs` must outlive the split and must not be a temporary.
CounterSplit split_counter_values(const db::KeyPairs &pairs, const CqlColumnTypes &types) {
    CounterSplit split;
    for (const auto &pair : pairs) {
        (is_counter_column(types, pair.first) ? split.counters : split.others).push_back(std::cref(pair));
    }
    return split;
}

}  // namespace morvex::db::cassandra
