// Small builders of the records a table-grid save is made of, for the change-set suites.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/data_changes.hpp"

namespace morvex::testing::cassandra {

using Pairs = std::vector<records::ColumnValue>;

inline records::ColumnInfo column(std::string name, std::string type, bool key = false) {
    records::ColumnInfo info;
    info.name = std::move(name);
    info.data_type = std::move(type);
    info.is_primary_key = key;
    return info;
}

inline records::CellChange edit(Pairs key, std::string column, records::Json new_value,
                                records::Json old_value = nullptr) {
    return records::CellChange{{}, std::move(column), std::move(old_value), std::move(new_value), std::move(key)};
}

// One save of `table` in `keyspace`, as the grid sends it.
inline records::DataChanges change_set_of(std::string keyspace, std::string table,
                                          std::vector<records::CellChange> updates,
                                          std::vector<records::NewRow> inserts = {},
                                          std::vector<records::DeleteRow> deletes = {}) {
    records::DataChanges changes;
    changes.database = std::move(keyspace);
    changes.table = std::move(table);
    changes.updates = std::move(updates);
    changes.inserts = std::move(inserts);
    changes.deletes = std::move(deletes);
    return changes;
}

}  // namespace morvex::testing::cassandra
