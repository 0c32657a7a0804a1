// Column records in result order; see result_columns.hpp.
#include "db/cassandra/result_columns.hpp"

#include <unordered_map>
#include <utility>

namespace morvex::db::cassandra {

std::vector<records::ColumnInfo> columns_in_requested_order(std::vector<records::ColumnInfo> columns,
                                                            std::span<const std::string> names) {
    if (names.empty()) return columns;
    std::unordered_map<std::string, records::ColumnInfo> by_name;
    for (auto &column : columns) {
        // The key is copied first, because the record, its name included, is moved into the map by
        // the same call.
        auto name = column.name;
        by_name.insert_or_assign(std::move(name), std::move(column));
    }
    std::vector<records::ColumnInfo> ordered;
    ordered.reserve(names.size());
    for (const auto &name : names) {
        auto &record = ordered.emplace_back();
        if (const auto found = by_name.find(name); found != by_name.end()) {
            record = std::move(found->second);
            // The record has been moved from, so a second use of the name must not find it; it
            // takes the "unknown" branch instead.
            by_name.erase(found);
        } else {
            record.name = name;
            record.data_type = "unknown";
            record.is_nullable = true;
        }
        // The new record is already in the vector, so the size is its position from 1: the third
        // name gets 3.
        record.ordinal_position = static_cast<std::int32_t>(ordered.size());
    }
    return ordered;
}

}  // namespace morvex::db::cassandra
