// The statements of one table-grid save on Cassandra, built as text before anything is sent: the
// edits grouped per row for the guarded row mode, the plain statements of the statement mode, the
// batch that carries several of them, and the refusals that say what was and was not saved.
// Invariant: every name is quoted with quote_cql_ident and every value is the literal its column's
// type reads, so nothing of a change can alter a statement's shape.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"
#include "db/cassandra/literals.hpp"
#include "db/change_errors.hpp"
#include "records/catalog_results.hpp"
#include "records/data_changes.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra {

// The edits and the delete of one row, as the row mode writes them.
struct RowEdit {
    db::KeyPairs primary_key_values;  // those of the first change that named the row, as sent
    db::KeyPairs assignments;         // a column once, where first edited, with its last value
    bool deleted = false;
};

// The changes grouped per row in the order rows were first met, edits before deletes; none when a
// change names other columns than exactly the table's key columns. A key value 1 and a key value
// "1" are different rows.
std::optional<std::vector<RowEdit>> group_row_edits(const records::DataChanges &changes,
                                                    std::span<const records::ColumnInfo> columns);

// (column, value) -> the value's literal for that column.
using LiteralFunction = std::function<Result<std::string>(std::string_view, const Json &)>;
// cql_literal_for_column bound to the change set's context, which must outlive it.
LiteralFunction literal_function(const CqlLiteralContext &context);

// "keyspace"."table" of the change set.
std::string table_reference(const records::DataChanges &changes);

// "col" = literal of each pair, joined by " AND ".
Result<std::string> condition_list(const db::KeyPairs &pairs, const LiteralFunction &literal);

// INSERT INTO table (cols) VALUES (literals), without IF NOT EXISTS: an existing key is overwritten.
Result<std::string> insert_statement(std::string_view table, const db::KeyPairs &values,
                                     const LiteralFunction &literal);

// The write of one row: DELETE ... IF EXISTS, or UPDATE ... SET ... IF EXISTS, guarded so that a
// row deleted meanwhile is not written again. An update of static columns alone names the partition
// key only, and goes unguarded: the node takes no clustering column there, and its IF EXISTS would
// ask for the partition's static row, which a partition whose static columns are all null lacks.
// A row whose clustering columns are all null is the static row of a partition that holds static
// values and no rows: its delete is DELETE of the static columns by the partition key, IF EXISTS,
// which leaves any row the partition gained meanwhile in place.
struct RowWrite {
    std::string text;
    bool guarded = true;  // its answer carries the applied flag
};
Result<RowWrite> row_edit_statement(std::string_view table, const RowEdit &row, const LiteralFunction &literal,
                                    const PartitionColumns &partition);

// SELECT of the first key column the row's write names, by the key it names, to learn whether the
// row still exists.
Result<std::string> row_existence_query(std::string_view table, const RowEdit &row, const LiteralFunction &literal,
                                        const PartitionColumns &partition);

// "delete" for a deleted row, "update" for an edited one: the word of its messages.
std::string_view row_operation(const RowEdit &row);

// Every statement of the statement mode, in the order updates, inserts, deletes; counter columns
// are changed by increments, and an inserted counter row is an UPDATE of its counters.
Result<std::vector<std::string>> plain_change_statements(const records::DataChanges &changes,
                                                         const CqlLiteralContext &context, bool counter_table);
// What each of those statements changes, in the same order, for a refusal that names the ones
// applied: "column at (key)", "new row (values)", "delete (key)".
std::vector<std::string> plain_change_descriptions(const records::DataChanges &changes);

enum class AppliedFlag { applied, not_applied, not_reported };

// The first column of a conditional write's first row: true applied; false or a non-boolean not
// applied; no row, an unreadable row, no column or null not reported.
AppliedFlag read_applied_flag(const cql::Rows &rows);

// Refusals of the row mode. `missing` holds the rows that vanished before anything was written.
Error missing_rows_error(std::span<const RowEdit *const> missing);
// That `saved_rows` rows were saved before a failure and the rest was not.
std::string already_saved_note(std::uint64_t saved_rows);
// The failure, followed by already_saved_note as a sentence of its own when rows were saved.
Error failed_after_saved_rows(Error failure, std::uint64_t saved_rows);
Error row_not_applied_error(const RowEdit &row, std::uint64_t saved_rows);
Error applied_not_reported_error(const RowEdit &row);

// A write whose outcome is unknown (cql::is_outcome_unknown) may have been applied:
// "{what} may or may not have been saved: {failure}. {rest}", `rest` saying what became of the
// other changes.
Error outcome_unknown_error(std::string_view what, const Error &failure, std::string_view rest);
// "No other changes were saved." or already_saved_note.
std::string other_rows_note(std::uint64_t saved_rows);
// The same for the write of one row, after `saved_rows` rows were saved.
Error row_outcome_unknown_error(const RowEdit &row, const Error &failure, std::uint64_t saved_rows);

}  // namespace morvex::db::cassandra
