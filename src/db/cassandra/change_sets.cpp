// Change-set statements and refusals; see change_sets.hpp.
#include "db/cassandra/change_sets.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/alter_progress.hpp"
#include "db/cassandra/counters.hpp"
#include "db/cassandra/identifiers.hpp"
#include "db/change_errors.hpp"
#include "records/json_write.hpp"

namespace morvex::db::cassandra {
namespace {

// A row's identity while grouping: its key pairs as (name, compact JSON text), sorted.
using RowKey = std::vector<std::pair<std::string, std::string>>;

// Sorting makes the identity independent of the order in which a change lists its key pairs. The
// JSON text keeps types apart, so the number 1 and the string "1" are different rows.
RowKey row_key(const db::KeyPairs &pairs) {
    RowKey key;
    key.reserve(pairs.size());
    for (const auto &[column, value] : pairs) key.emplace_back(column, records::to_json_text(value));
    std::sort(key.begin(), key.end());
    return key;
}

// Both sides must be sorted by name, as the comparison goes pair by pair. The lengths are compared
// too: for the key columns ck and pk, a key with pk alone, with an extra column or with pk twice
// does not match.
bool names_exactly(const RowKey &key, const std::vector<std::string> &key_columns) {
    return std::equal(key.begin(), key.end(), key_columns.begin(), key_columns.end(),
                      [](const auto &pair, const std::string &column) { return pair.first == column; });
}

// The sorted key serves only to find the row again; the edit keeps the pairs as the change gave
// them, and it alone leaves the grouping.
struct GroupedRow {
    RowKey key;
    RowEdit edit;
};

// The row that `pairs` name, appended when first met; none when they are not the table's key.
RowEdit *row_named(std::vector<GroupedRow> &rows, const db::KeyPairs &pairs,
                   const std::vector<std::string> &key_columns) {
    auto key = row_key(pairs);
    if (!names_exactly(key, key_columns)) return nullptr;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const GroupedRow &row) { return row.key == key; });
    if (found != rows.end()) return &found->edit;
    // The edit takes its key pairs from the first change that names the row. The push may
    // reallocate the vector, so a pointer returned by an earlier call must not be used after this
    // one.
    rows.push_back({std::move(key), RowEdit{pairs, {}, false}});
    return &rows.back().edit;
}

// "col" = literal, the form of a SET item and of a key condition.
Result<std::string> assignment(std::string_view column, const Json &value, const LiteralFunction &literal) {
    auto written = literal(column, value);
    if (!written) return std::move(written).error();
    return fmt::format("{} = {}", quote_cql_ident(column), written.value());
}

// Of a row's pairs, or of references to them.
template <class Pairs>
Result<std::string> joined_assignments(const Pairs &pairs, const LiteralFunction &literal, std::string_view separator) {
    // The first value that cannot be written as a literal ends the work with its error, so no
    // partly joined list gets out. Callers choose the separator: a comma for SET items, AND for
    // conditions.
    std::vector<std::string> items;
    items.reserve(pairs.size());
    for (const KeyPair &pair : pairs) {
        auto item = assignment(pair.first, pair.second, literal);
        if (!item) return std::move(item).error();
        items.push_back(std::move(item).value());
    }
    return fmt::format("{}", fmt::join(items, separator));
}

Result<std::string> cell_update(std::string_view table, const records::CellChange &change,
                                const CqlLiteralContext &context, const LiteralFunction &literal) {
    auto conditions = condition_list(change.primary_key_values, literal);
    if (!conditions) return std::move(conditions).error();
    // CQL lets a counter only be raised or lowered, not set to a value, so the counter form needs
    // the old value as well as the new one; other columns need just the new one.
    auto item = is_counter_column(context.column_types, change.column_name)
                    ? counter_cell_assignment(change.column_name, change.old_value, change.new_value)
                    : assignment(change.column_name, change.new_value, literal);
    if (!item) return std::move(item).error();
    return fmt::format("UPDATE {} SET {} WHERE {}", table, item.value(), conditions.value());
}

// A counter table takes no INSERT: the row's counters are added to it by an UPDATE.
Result<std::string> counter_row_insert(std::string_view table, const db::KeyPairs &values,
                                       const CqlLiteralContext &context, const LiteralFunction &literal) {
    // The counters become the SET items and the other values the WHERE conditions, so in a counter
    // table the latter are expected to be the row's key.
    const auto split = split_counter_values(values, context.column_types);
    auto items = counter_insert_assignments(split.counters);
    if (!items) return std::move(items).error();
    // Without a counter the UPDATE would have an empty SET list, so the row is refused here before
    // its conditions are written.
    if (items->empty()) return make_error("Cannot insert into a counter table without a counter value");
    auto conditions = joined_assignments(split.others, literal, " AND ");
    if (!conditions) return std::move(conditions).error();
    return fmt::format("UPDATE {} SET {} WHERE {}", table, fmt::join(items.value(), ", "), conditions.value());
}

bool is_named(const std::vector<std::string> &names, std::string_view column) {
    return std::find(names.begin(), names.end(), column) != names.end();
}

std::string key_description(const RowEdit &row) { return join_key_values(row.primary_key_values); }

// A row whose clustering columns are all null: the static row of its partition.
bool is_static_row(const RowEdit &row, const PartitionColumns &partition) {
    // A table without static columns has no static row, whatever the key values are.
    if (partition.key.empty() || partition.statics.empty()) return false;
    bool clustered = false;
    for (const auto &[column, value] : row.primary_key_values) {
        // Partition columns are passed over, so what remains of the key is its clustering columns,
        // and one value among them that is not null makes it an ordinary row. With pk as partition
        // key and ck as clustering, (1, null) is the static row and (1, 5) is not.
        if (is_named(partition.key, column)) continue;
        if (!value.is_null()) return false;
        clustered = true;
    }
    // Still false when the key held partition columns alone: a table without clustering columns
    // has no row that stands for the static one.
    return clustered;
}

bool sets_statics_only(const RowEdit &row, const PartitionColumns &partition) {
    // The test for an empty list is needed because all_of holds for an empty range, and a row
    // without assignments would otherwise count as a write of statics.
    return !row.deleted && !row.assignments.empty() &&
           std::all_of(row.assignments.begin(), row.assignments.end(),
                       [&](const KeyPair &pair) { return is_named(partition.statics, pair.first); });
}

// The two cases in which the WHERE clause must stop at the partition key. An update that mixes
// static and regular columns is not among them and keeps the full key.
bool written_by_partition(const RowEdit &row, const PartitionColumns &partition) {
    return sets_statics_only(row, partition) || (row.deleted && is_static_row(row, partition));
}

// The key pairs the row's write names: the partition key alone where the write is the partition's.
db::KeyPairs written_key(const RowEdit &row, const PartitionColumns &partition) {
    // With the key pk = 1, ck = 5, an update of a static column alone is written for pk = 1, and
    // an update of a regular column for both.
    if (!written_by_partition(row, partition)) return row.primary_key_values;
    db::KeyPairs key;
    std::copy_if(row.primary_key_values.begin(), row.primary_key_values.end(), std::back_inserter(key),
                 [&](const KeyPair &pair) { return is_named(partition.key, pair.first); });
    return key;
}

}  // namespace

// Folds the updates and deletes into one edit for each row, in the order the rows are first met. A
// single change whose key is not exactly the table's primary key makes the whole result none.
// Inserts take no part in the grouping.
std::optional<std::vector<RowEdit>> group_row_edits(const records::DataChanges &changes,
                                                    std::span<const records::ColumnInfo> columns) {
    std::vector<std::string> key_columns;
    for (const auto &column : columns) {
        if (column.is_primary_key) key_columns.push_back(column.name);
    }
    // names_exactly compares against this list position by position, so it needs the same order by
    // name as row_key.
    std::sort(key_columns.begin(), key_columns.end());

    std::vector<GroupedRow> rows;
    for (const auto &change : changes.updates) {
        RowEdit *row = row_named(rows, change.primary_key_values, key_columns);
        if (row == nullptr) return std::nullopt;
        // A second update of the same cell replaces the value but keeps the place of the first: a
        // = 1, b = 2, a = 3 becomes a = 3, b = 2. The statement thus names a column once in its
        // SET list.
        const auto assigned = std::find_if(
            row->assignments.begin(), row->assignments.end(),
            [&](const auto &assignment) { return assignment.first == change.column_name; });
        if (assigned != row->assignments.end()) {
            assigned->second = change.new_value;
        } else {
            row->assignments.emplace_back(change.column_name, change.new_value);
        }
    }
    // Deletes come after the updates so that a deletion wins: it clears the assignments gathered
    // for the row. Deleting the same row twice still gives one edit.
    for (const auto &deleted : changes.deletes) {
        RowEdit *row = row_named(rows, deleted.primary_key_values, key_columns);
        if (row == nullptr) return std::nullopt;
        row->deleted = true;
        row->assignments.clear();
    }

    std::vector<RowEdit> edits;
    edits.reserve(rows.size());
    for (auto &row : rows) edits.push_back(std::move(row.edit));
    return edits;
}

// The returned function holds a reference to the context, not a copy, so the context must outlive
// it.
LiteralFunction literal_function(const CqlLiteralContext &context) {
    return [&context](std::string_view column, const Json &value) {
        return cql_literal_for_column(context, column, value);
    };
}

std::string table_reference(const records::DataChanges &changes) {
    return fmt::format("{}.{}", quote_cql_ident(changes.database), quote_cql_ident(changes.table));
}

Result<std::string> condition_list(const db::KeyPairs &pairs, const LiteralFunction &literal) {
    return joined_assignments(pairs, literal, " AND ");
}

// Names and literals are filled in step, so the two lists match by position. A value that cannot
// be written ends the statement with its error.
Result<std::string> insert_statement(std::string_view table, const db::KeyPairs &values,
                                     const LiteralFunction &literal) {
    std::vector<std::string> names;
    std::vector<std::string> literals;
    names.reserve(values.size());
    literals.reserve(values.size());
    for (const auto &[column, value] : values) {
        auto written = literal(column, value);
        if (!written) return std::move(written).error();
        names.push_back(quote_cql_ident(column));
        literals.push_back(std::move(written).value());
    }
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, fmt::join(names, ", "), fmt::join(literals, ", "));
}

Result<RowWrite> row_edit_statement(std::string_view table, const RowEdit &row, const LiteralFunction &literal,
                                    const PartitionColumns &partition) {
    // The key is narrowed here once, so the three kinds of statement below share conditions that
    // already fit the row's case.
    auto conditions = condition_list(written_key(row, partition), literal);
    if (!conditions) return std::move(conditions).error();
    // A static row is deleted by naming its columns. With the partition key alone in the WHERE
    // clause, a DELETE without columns would remove the whole partition, its ordinary rows
    // included.
    if (row.deleted && is_static_row(row, partition)) {
        std::vector<std::string> statics;
        statics.reserve(partition.statics.size());
        for (const auto &column : partition.statics) statics.push_back(quote_cql_ident(column));
        return RowWrite{
            fmt::format("DELETE {} FROM {} WHERE {} IF EXISTS", fmt::join(statics, ", "), table, conditions.value())};
    }
    if (row.deleted) return RowWrite{fmt::format("DELETE FROM {} WHERE {} IF EXISTS", table, conditions.value())};
    // This update alone goes out without IF EXISTS, and it is the one return that passes false
    // beside the text. The other writes are conditional, so the server answers them with an
    // applied flag.
    const bool statics_only = sets_statics_only(row, partition);
    auto items = joined_assignments(row.assignments, literal, ", ");
    if (!items) return std::move(items).error();
    if (statics_only)
        return RowWrite{fmt::format("UPDATE {} SET {} WHERE {}", table, items.value(), conditions.value()), false};
    return RowWrite{fmt::format("UPDATE {} SET {} WHERE {} IF EXISTS", table, items.value(), conditions.value())};
}

Result<std::string> row_existence_query(std::string_view table, const RowEdit &row, const LiteralFunction &literal,
                                        const PartitionColumns &partition) {
    // Uses the same key as the row's write, so the query looks at what the write will address: for
    // a write of statics alone, that is the partition and not one row.
    const auto key = written_key(row, partition);
    auto conditions = condition_list(key, literal);
    if (!conditions) return std::move(conditions).error();
    // Any column would do to show that something is there, so the first key column is selected;
    // the edit must therefore carry at least one key pair. LIMIT 1 matters when only the partition
    // is named, as it may hold many rows.
    return fmt::format("SELECT {} FROM {} WHERE {} LIMIT 1", quote_cql_ident(key.front().first), table,
                       conditions.value());
}

// The word goes into the error texts below, both as a verb ("Cannot delete row") and as a noun
// ("The delete of row").
std::string_view row_operation(const RowEdit &row) { return row.deleted ? "delete" : "update"; }

// Writes one unconditional statement for each change without grouping: two updated cells of one
// row give two UPDATEs. The order is updates, inserts, deletes, and the first change that cannot
// be written discards the rest and returns its error.
Result<std::vector<std::string>> plain_change_statements(const records::DataChanges &changes,
                                                         const CqlLiteralContext &context, bool counter_table) {
    const auto table = table_reference(changes);
    const auto literal = literal_function(context);
    std::vector<std::string> statements;
    statements.reserve(changes.updates.size() + changes.inserts.size() + changes.deletes.size());
    for (const auto &change : changes.updates) {
        auto statement = cell_update(table, change, context, literal);
        if (!statement) return std::move(statement).error();
        statements.push_back(std::move(statement).value());
    }
    for (const auto &row : changes.inserts) {
        // Only the inserts depend on the table being a counter table; an update finds out from its
        // own column's type.
        auto statement = counter_table ? counter_row_insert(table, row.values, context, literal)
                                       : insert_statement(table, row.values, literal);
        if (!statement) return std::move(statement).error();
        statements.push_back(std::move(statement).value());
    }
    for (const auto &deleted : changes.deletes) {
        auto conditions = condition_list(deleted.primary_key_values, literal);
        if (!conditions) return std::move(conditions).error();
        statements.push_back(fmt::format("DELETE FROM {} WHERE {}", table, conditions.value()));
    }
    return statements;
}

// Goes through the changes in the same order as plain_change_statements, so the description at an
// index belongs to the statement at that index. Keep the two loops in step when changing either.
std::vector<std::string> plain_change_descriptions(const records::DataChanges &changes) {
    std::vector<std::string> descriptions;
    descriptions.reserve(changes.updates.size() + changes.inserts.size() + changes.deletes.size());
    for (const auto &change : changes.updates) {
        descriptions.push_back(
            fmt::format("{} at ({})", change.column_name, join_key_values(change.primary_key_values)));
    }
    for (const auto &row : changes.inserts)
        descriptions.push_back(fmt::format("new row ({})", join_key_values(row.values)));
    for (const auto &deleted : changes.deletes) {
        descriptions.push_back(fmt::format("delete ({})", join_key_values(deleted.primary_key_values)));
    }
    return descriptions;
}

// Reads the [applied] column, which comes first in the answer to a conditional statement; later
// columns are ignored. No rows, a row that does not decode and a null first cell count as not
// reported, which differs from a refusal by the server.
AppliedFlag read_applied_flag(const cql::Rows &rows) {
    if (rows.row_count() == 0) return AppliedFlag::not_reported;
    const auto row = rows.decode_row(0);
    if (!row || row->empty() || !row->front()) return AppliedFlag::not_reported;
    const auto *flag = std::get_if<cql::Boolean>(&row->front()->kind);
    // A first cell that is not a boolean counts as not applied, just like false.
    return flag != nullptr && flag->value ? AppliedFlag::applied : AppliedFlag::not_applied;
}

// Both texts say that nothing was saved, so this error fits only before the first write has gone
// out. It expects at least one missing row.
Error missing_rows_error(std::span<const RowEdit *const> missing) {
    if (missing.size() == 1) {
        return make_error(fmt::format("Cannot {} row ({}): the row no longer exists. It may have been deleted "
                                      "concurrently; refresh and try again. No changes were saved.",
                                      row_operation(*missing.front()), key_description(*missing.front())));
    }
    // Several rows may mix updates and deletes, so this text says "save" instead of naming one
    // operation, and lists the key of each row.
    std::vector<std::string> keys;
    keys.reserve(missing.size());
    for (const RowEdit *row : missing) keys.push_back(fmt::format("({})", key_description(*row)));
    return make_error(fmt::format("Cannot save: {} edited rows no longer exist: {}. They may have been deleted "
                                  "concurrently; refresh and try again. No changes were saved.",
                                  missing.size(), fmt::join(keys, ", ")));
}

// The count leaves out the row that failed, hence "other".
std::string already_saved_note(std::uint64_t saved_rows) {
    return fmt::format("{} other row(s) were already saved; the remaining changes were not.", saved_rows);
}

// With nothing saved before it the failure goes back unchanged; otherwise the note on saved rows
// follows its message.
Error failed_after_saved_rows(Error failure, std::uint64_t saved_rows) {
    if (saved_rows == 0) return failure;
    return followed_by_sentence(std::move(failure), already_saved_note(saved_rows));
}

Error row_not_applied_error(const RowEdit &row, std::uint64_t saved_rows) {
    // After 3 saved rows the text ends with "3 other row(s) were already saved; the remaining
    // changes were not."; after none it says that no changes were saved.
    const auto saved = saved_rows == 0 ? std::string("No changes were saved.") : already_saved_note(saved_rows);
    return make_error(fmt::format("Cannot {} row ({}): the row no longer exists. It may have been deleted "
                                  "concurrently; refresh and try again. {}",
                                  row_operation(row), key_description(row), saved));
}

Error applied_not_reported_error(const RowEdit &row) {
    return make_error(fmt::format("Cannot {} row: the server did not report whether it applied", row_operation(row)));
}

// For writes whose result never became known, so the text claims neither success nor failure.
Error outcome_unknown_error(std::string_view what, const Error &failure, std::string_view rest) {
    std::string_view reason = failure.message;
    // The text adds its own full stop after the reason, so one at the end of the message is
    // dropped first: "Timed out." and "Timed out" read the same.
    if (reason.ends_with('.')) reason.remove_suffix(1);
    auto told = fmt::format("{} may or may not have been saved: {}.", what, reason);
    // An empty rest is left out together with its leading blank.
    if (!rest.empty()) fmt::format_to(std::back_inserter(told), " {}", rest);
    return make_error(std::move(told));
}

// Says "other" even when the count is zero, since the row in question may have been saved itself
// and a plain "No changes were saved." could be untrue.
std::string other_rows_note(std::uint64_t saved_rows) {
    return saved_rows == 0 ? std::string("No other changes were saved.") : already_saved_note(saved_rows);
}

// For a deleted row with the key description 7 the text starts "The delete of row (7) may or may
// not have been saved", then gives the reason and what became of the other rows.
Error row_outcome_unknown_error(const RowEdit &row, const Error &failure, std::uint64_t saved_rows) {
    return outcome_unknown_error(fmt::format("The {} of row ({})", row_operation(row), key_description(row)), failure,
                                 other_rows_note(saved_rows));
}

}  // namespace morvex::db::cassandra
