// The sort-or-primary-key rule; see sort_order.hpp. Invariant: pure; only the callbacks name columns.
#include "db/sort_order.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db {

// Anything but Desc is written as ASC, so a direction is always spelled out: the key "id" becomes
// "id DESC" or "id ASC".
std::string with_direction(std::string key, records::SortDirection direction) {
    key += direction == records::SortDirection::Desc ? " DESC" : " ASC";
    return key;
}

// A table without a key gives an empty list. The places in primary_key_position are not consulted
// here: with columns a, b and a key declared as (b, a), the answer is a, b.
std::vector<std::string> primary_key_items(std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        if (column.is_primary_key) keys.push_back(key_of(column.name));
    }
    return keys;
}

// The request's order is kept because the first item decides and later ones only settle its ties.
std::vector<std::string> sort_items(std::span<const records::SortSpec> sort, const ColumnKey &key_of) {
    std::vector<std::string> items;
    items.reserve(sort.size());
    for (const auto &spec : sort) items.push_back(with_direction(key_of(spec.column), spec.direction));
    return items;
}

namespace {

// The primary-key columns in the key's own order; in list order where the listing gave no places.
std::vector<const records::ColumnInfo *> primary_key_in_key_order(std::span<const records::ColumnInfo> columns) {
    // The pointers lead into the caller's listing, which must outlive the returned vector.
    std::vector<const records::ColumnInfo *> keys;
    for (const auto &column : columns) {
        if (column.is_primary_key) keys.push_back(&column);
    }
    // A column without a place goes after those with one; stable, so list order settles the rest.
    const auto place = [](const records::ColumnInfo *column) {
        // Zero or a negative position means no place was given. Places 2, 0, 1 for columns a, b, c
        // compare as 2, the largest int32 and 1, which gives c, a, b.
        return column->primary_key_position > 0 ? column->primary_key_position
                                                : std::numeric_limits<std::int32_t>::max();
    };
    std::stable_sort(keys.begin(), keys.end(),
                     [&place](const auto *left, const auto *right) { return place(left) < place(right); });
    return keys;
}

// Each requested column's item by the driver's function; the first that fails is the answer.
runtime::Result<std::vector<std::string>> requested_items(std::span<const records::SortSpec> sort,
                                                          const SortItem &sort_item) {
    std::vector<std::string> items;
    items.reserve(sort.size());
    for (const auto &spec : sort) {
        // Columns after a failing one are not asked, and the items gathered so far are dropped.
        auto item = sort_item(spec);
        if (!item) return std::move(item).error();
        items.push_back(std::move(item).value());
    }
    return items;
}

// `items` (the requested sort's) followed by the key columns the sort does not name.
std::vector<std::string> with_key_tie_break(std::vector<std::string> items, std::span<const records::SortSpec> sort,
                                            std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    for (const auto *key : primary_key_in_key_order(columns)) {
        // Names are compared as they stand in the request and the listing, before key_of quotes
        // them, so a difference in letter case counts as another column. With the key (a, b) and a
        // sort by b DESC, only a is appended: b DESC, a.
        const bool sorted = std::any_of(sort.begin(), sort.end(),
                                        [key](const records::SortSpec &spec) { return spec.column == key->name; });
        if (!sorted) items.push_back(key_of(key->name));
    }
    return items;
}

}  // namespace

std::vector<std::string> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                             std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    // A requested sort replaces the key entirely here, so rows that tie on it have no settled
    // order.
    return sort.empty() ? primary_key_items(columns, key_of) : sort_items(sort, key_of);
}

runtime::Result<std::vector<std::string>> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                                              std::span<const records::ColumnInfo> columns,
                                                              const SortItem &sort_item, const ColumnKey &key_of) {
    // Key columns go through key_of, which cannot fail, so an error can come only from sort_item,
    // and only when a sort was requested.
    if (sort.empty()) return primary_key_items(columns, key_of);
    return requested_items(sort, sort_item);
}

std::vector<std::string> sort_then_primary_key(std::span<const records::SortSpec> sort,
                                               std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    // With no requested sort this yields the whole key in key order, while sort_or_primary_key
    // yields it in list order.
    return with_key_tie_break(sort_items(sort, key_of), sort, columns, key_of);
}

runtime::Result<std::vector<std::string>> sort_then_primary_key(std::span<const records::SortSpec> sort,
                                                                std::span<const records::ColumnInfo> columns,
                                                                const SortItem &sort_item, const ColumnKey &key_of) {
    auto items = requested_items(sort, sort_item);
    if (!items) return std::move(items).error();
    // The sort is passed along with its finished items because column names can no longer be
    // compared reliably once the driver has written them as SQL.
    return with_key_tie_break(std::move(items).value(), sort, columns, key_of);
}

std::string order_by_clause(std::span<const std::string> items) {
    // Without this the clause would be a bare ORDER BY, which is a syntax error; the empty text
    // can be added to a statement as it is.
    if (items.empty()) return {};
    return fmt::format("ORDER BY {}", fmt::join(items, ", "));
}

}  // namespace morvex::db
