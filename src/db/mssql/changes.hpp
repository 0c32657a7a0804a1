// The batch that saves one change set of the table grid on SQL Server: every update, then every
// insert, then every delete, inside one transaction with XACT_ABORT on, each UPDATE and DELETE
// followed by a guard that THROWs when it touched no row, and, where an enabled INSTEAD OF trigger
// could swallow the change, by a guard that THROWs when the row is still as it was. Invariant: any
// THROW or server error aborts the batch and the server rolls the whole transaction back.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "db/mssql/literals.hpp"
#include "db/mssql/values.hpp"
#include "records/catalog_results.hpp"
#include "records/data_changes.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// Upper-cased trigger events ("UPDATE", "DELETE", "INSERT") of a table's enabled INSTEAD OF triggers.
using TriggerEvents = std::set<std::string>;

// Column name -> its catalog type; of two records with one name the later wins.
ColumnTypes mssql_column_types(std::span<const records::ColumnInfo> columns);

std::string mssql_instead_of_triggers_query(std::string_view database, std::string_view schema, std::string_view table);
// The text values of the rows' first cells, upper-cased; other rows are skipped.
TriggerEvents mssql_trigger_events(const MssqlRowSet &rows);

// The whole batch, statements joined by line feeds. Refuses an update or delete without key
// values and a value whose literal cannot be built, before anything is sent.
Result<std::string> mssql_change_batch(const records::DataChanges &changes, const ColumnTypes &types,
                                       const TriggerEvents &events);

}  // namespace morvex::db::mssql
