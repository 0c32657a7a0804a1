// The frame of a change-set save, alike in every SQL driver: every update, then every insert, then
// every delete, whatever order the user made them in; the first failure ends the run. Invariant:
// an update or delete that names no key is refused when its turn comes, before its statement is
// built, so whatever ran before it is rolled back with the rest by the driver's transaction.
#pragma once

#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "records/data_changes.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// "Cannot update row: no primary key values provided" (or "delete") when `keys` is empty.
runtime::Result<void> require_key_values(const std::vector<records::ColumnValue> &keys, std::string_view operation);

// Each row of `changes` in the frame's order, to the driver's own writer of that kind of row.
template <class Update, class Insert, class Delete>
runtime::Result<void> write_in_change_order(const records::DataChanges &changes, Update update, Insert insert,
                                            Delete remove) {
    for (const auto &change : changes.updates) {
        if (auto keyed = require_key_values(change.primary_key_values, "update"); !keyed) return keyed;
        if (auto written = update(change); !written) return written;
    }
    for (const auto &row : changes.inserts) {
        if (auto written = insert(row); !written) return written;
    }
    for (const auto &row : changes.deletes) {
        if (auto keyed = require_key_values(row.primary_key_values, "delete"); !keyed) return keyed;
        if (auto written = remove(row); !written) return written;
    }
    return runtime::ok();
}

// The same for writers whose rows are written by coroutines.
template <class Update, class Insert, class Delete>
boost::asio::awaitable<runtime::Result<void>> co_write_in_change_order(const records::DataChanges &changes,
                                                                       Update update, Insert insert, Delete remove) {
    for (const auto &change : changes.updates) {
        if (auto keyed = require_key_values(change.primary_key_values, "update"); !keyed) co_return keyed;
        if (auto written = co_await update(change); !written) co_return written;
    }
    for (const auto &row : changes.inserts) {
        if (auto written = co_await insert(row); !written) co_return written;
    }
    for (const auto &row : changes.deletes) {
        if (auto keyed = require_key_values(row.primary_key_values, "delete"); !keyed) co_return keyed;
        if (auto written = co_await remove(row); !written) co_return written;
    }
    co_return runtime::ok();
}

}  // namespace morvex::db
