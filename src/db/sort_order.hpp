// The order a table's rows are read in for a page of the grid or an export, alike in every SQL
// driver: the requested sort, or else the primary key without directions; for the drivers whose
// server may return tied rows in another order for each LIMIT/OFFSET, the requested sort followed
// by the key columns it leaves out. Invariant: no sort and no key give no items (the order stays
// open), no column is named twice, and every name goes out only as the driver's own function writes it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// A driver's sort key of one requested column with its direction, or why that column can't be sorted.
using SortItem = std::function<runtime::Result<std::string>(const records::SortSpec &)>;
// A driver's key of a column by its name: the name quoted (and qualified) as the driver writes it.
using ColumnKey = std::function<std::string(std::string_view)>;

// "key ASC" or "key DESC".
std::string with_direction(std::string key, records::SortDirection direction);

// The keys of the primary-key columns, in list order.
std::vector<std::string> primary_key_items(std::span<const records::ColumnInfo> columns, const ColumnKey &key_of);

// Each requested column's key with its direction, in order.
std::vector<std::string> sort_items(std::span<const records::SortSpec> sort, const ColumnKey &key_of);

// The ORDER BY items: the requested sort's, or with no requested sort the primary key's.
std::vector<std::string> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                             std::span<const records::ColumnInfo> columns, const ColumnKey &key_of);
// The same with the driver's own item for a requested column; the first that fails is the answer.
runtime::Result<std::vector<std::string>> sort_or_primary_key(std::span<const records::SortSpec> sort,
                                                              std::span<const records::ColumnInfo> columns,
                                                              const SortItem &sort_item, const ColumnKey &key_of);

// The ORDER BY items of a page that stays the same between two reads: the requested sort's, then
// the key of each primary-key column the sort does not name (exactly, as the driver quotes it), in
// key order, without a direction. Tied rows then come in key order; a table without a key keeps
// the requested sort alone.
std::vector<std::string> sort_then_primary_key(std::span<const records::SortSpec> sort,
                                               std::span<const records::ColumnInfo> columns, const ColumnKey &key_of);
// The same with the driver's own item for a requested column; the first that fails is the answer.
runtime::Result<std::vector<std::string>> sort_then_primary_key(std::span<const records::SortSpec> sort,
                                                                std::span<const records::ColumnInfo> columns,
                                                                const SortItem &sort_item, const ColumnKey &key_of);

// "ORDER BY a, b"; empty for no items.
std::string order_by_clause(std::span<const std::string> items);

}  // namespace morvex::db
