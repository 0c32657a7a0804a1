// The sort-or-primary-key rule; see sort_order.hpp. Invariant: pure; only the callbacks name columns.
#include "db/sort_order.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db {

std::string with_direction(std::string key, records::SortDirection direction) {
    key += direction == records::SortDirection::Desc ? " DESC" : " ASC";
    return key;
}

std::vector<std::string> primary_key_items(std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        if (column.is_primary_key) keys.push_back(key_of(column.name));
    }
    return keys;
}

std::vector<std::string> sort_items(std::span<const records::SortSpec> sort, const ColumnKey &key_of) {
    std::vector<std::string> items;
    items.reserve(sort.size());
    for (const auto &spec : sort) items.push_back(with_direction(key_of(spec.column), spec.direction));
    return items;
}

std::vector<std::string> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                             std::span<const records::ColumnInfo> columns, const ColumnKey &key_of) {
    return sort.empty() ? primary_key_items(columns, key_of) : sort_items(sort, key_of);
}

runtime::Result<std::vector<std::string>> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                                              std::span<const records::ColumnInfo> columns,
                                                              const SortItem &sort_item, const ColumnKey &key_of) {
    if (sort.empty()) return primary_key_items(columns, key_of);
    std::vector<std::string> items;
    items.reserve(sort.size());
    for (const auto &spec : sort) {
        auto item = sort_item(spec);
        if (!item) return std::move(item).error();
        items.push_back(std::move(item).value());
    }
    return items;
}

std::string order_by_clause(std::span<const std::string> items) {
    if (items.empty()) return {};
    return fmt::format("ORDER BY {}", fmt::join(items, ", "));
}

}  // namespace morvex::db
