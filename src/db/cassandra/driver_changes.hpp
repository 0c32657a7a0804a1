// Writing one table-grid save to Cassandra once the table's columns are known. Cassandra has no
// transactions: a table whose rows the changes name by exactly its key is written row by row, each
// guarded by IF EXISTS so that a row deleted meanwhile stops the save and says what was saved;
// every other change set (counters, unknown columns, partial keys) goes as plain statements.
#pragma once

#include <span>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"
#include "records/catalog_results.hpp"
#include "records/data_changes.hpp"

namespace morvex::db::cassandra {

// `columns` empty when the table's columns could not be read: values are then written untyped.
// `partition` tells the updates of static columns alone.
Task<void> apply_change_set(cql::CqlSession &session, const records::DataChanges &changes,
                            std::span<const records::ColumnInfo> columns, const PartitionColumns &partition = {});

}  // namespace morvex::db::cassandra
