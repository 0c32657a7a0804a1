// CassandraDriver's table-grid saves; see driver_changes.hpp. Requests of one save go one after
// the other, each awaited before the next is sent, and nothing is written before every statement
// text of the chosen mode could be built.
#include "db/cassandra/driver_changes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/alter_progress.hpp"
#include "db/cassandra/change_sets.hpp"
#include "db/cassandra/counters.hpp"
#include "db/cassandra/cql/connection_errors.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/schema_columns.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/table_types.hpp"
#include "db/change_order.hpp"

namespace morvex::db::cassandra {
namespace {

bool has_primary_key(std::span<const records::ColumnInfo> columns) {
    return std::any_of(columns.begin(), columns.end(), [](const auto &column) { return column.is_primary_key; });
}

// A row's write that failed: one whose outcome is unknown may have been saved.
Error row_write_failed(const RowEdit &row, Error failure, std::uint64_t saved_rows) {
    if (cql::is_outcome_unknown(failure)) return row_outcome_unknown_error(row, failure, saved_rows);
    return failed_after_saved_rows(std::move(failure), saved_rows);
}

Task<void> apply_row_edits(cql::CqlSession &session, const std::string &table, const std::vector<RowEdit> &rows,
                           const std::vector<records::NewRow> &inserts, const LiteralFunction &literal,
                           const PartitionColumns &partition) {
    std::vector<std::string> insert_statements;
    insert_statements.reserve(inserts.size());
    for (const auto &row : inserts) {
        auto statement = insert_statement(table, row.values, literal);
        if (!statement) co_return std::move(statement).error();
        insert_statements.push_back(std::move(statement).value());
    }

    // Every guarded write is built before anything is written, so that a value that cannot be
    // written stops the save before its first row rather than after some rows were saved.
    std::vector<RowWrite> write_statements;
    write_statements.reserve(rows.size());
    for (const auto &row : rows) {
        auto statement = row_edit_statement(table, row, literal, partition);
        if (!statement) co_return std::move(statement).error();
        write_statements.push_back(std::move(statement).value());
    }

    std::vector<const RowEdit *> missing;
    for (const auto &row : rows) {
        auto query = row_existence_query(table, row, literal, partition);
        if (!query) co_return std::move(query).error();
        auto asking = run_cql_for_rows(session, std::move(query).value());
        auto found = co_await std::move(asking);
        if (!found) co_return std::move(found).error();
        if (found->row_count() == 0) missing.push_back(&row);
    }
    if (!missing.empty()) co_return missing_rows_error(missing);

    std::uint64_t saved_rows = 0;
    for (std::size_t row_index = 0; row_index < rows.size(); ++row_index) {
        const auto &row = rows[row_index];
        auto &write = write_statements[row_index];
        if (!write.guarded) {
            auto writing = run_cql_for_effect(session, std::move(write.text));
            auto written = co_await std::move(writing);
            if (!written) co_return row_write_failed(row, std::move(written).error(), saved_rows);
            ++saved_rows;
            continue;
        }
        auto writing = run_cql_for_rows(session, std::move(write.text));
        auto written = co_await std::move(writing);
        if (!written) co_return row_write_failed(row, std::move(written).error(), saved_rows);
        switch (read_applied_flag(*written)) {
        case AppliedFlag::applied: ++saved_rows; break;
        case AppliedFlag::not_applied: co_return row_not_applied_error(row, saved_rows);
        case AppliedFlag::not_reported: co_return failed_after_saved_rows(applied_not_reported_error(row), saved_rows);
        }
    }

    auto inserting = run_as_one_batch(session, insert_statements);
    auto inserted = co_await std::move(inserting);
    if (inserted) co_return inserted;
    if (cql::is_outcome_unknown(inserted.error())) {
        const auto what = insert_statements.size() == 1 ? std::string("The new row")
                                                        : fmt::format("The {} new rows", insert_statements.size());
        co_return outcome_unknown_error(what, inserted.error(), other_rows_note(saved_rows));
    }
    const auto saved = saved_rows > 0 ? already_saved_note(saved_rows) : std::string("No changes were saved.");
    if (is_batch_too_large(inserted.error())) {
        co_return make_error(fmt::format("The {} new rows were not saved: {}. {}", insert_statements.size(),
                                         batch_too_large_reason(insert_statements.size()), saved));
    }
    // A refusal of the new rows must not read as if nothing was saved: the edits before it were.
    co_return failed_after_saved_rows(std::move(inserted).error(), saved_rows);
}

// Counter statements cannot share a logged batch: each runs alone, and those before a failing one
// stay applied, named by `descriptions` (one per statement), since saving them again would count
// them twice.
Task<void> run_each(cql::CqlSession &session, std::vector<std::string> statements,
                    std::vector<std::string> descriptions) {
    for (std::size_t index = 0; index < statements.size(); ++index) {
        auto running = run_cql_for_effect(session, std::move(statements[index]));
        auto ran = co_await std::move(running);
        if (!ran && cql::is_outcome_unknown(ran.error())) {
            const auto what = fmt::format("The change {}", descriptions[index]);
            descriptions.resize(index);
            const auto rest = descriptions.empty() ? std::string("No other changes were saved.")
                                                   : fmt::format("The changes before it were applied: {}; the later "
                                                                 "ones were not.",
                                                                 fmt::join(descriptions, ", "));
            co_return outcome_unknown_error(what, ran.error(), rest);
        }
        if (!ran) {
            descriptions.resize(index);
            co_return partially_applied_error(std::move(ran).error(), descriptions);
        }
    }
    co_return runtime::ok();
}

// Every key before any statement is sent: the statements run one by one, with no transaction to roll back.
Result<void> check_keys_given(const records::DataChanges &changes) {
    for (const auto &change : changes.updates) {
        if (auto keyed = require_key_values(change.primary_key_values, "update"); !keyed) return keyed;
    }
    for (const auto &row : changes.deletes) {
        if (auto keyed = require_key_values(row.primary_key_values, "delete"); !keyed) return keyed;
    }
    return runtime::ok();
}

}  // namespace

Task<void> apply_change_set(cql::CqlSession &session, const records::DataChanges &changes,
                            std::span<const records::ColumnInfo> columns, const PartitionColumns &partition) {
    const auto column_types = cql_column_types(columns);
    auto loading = udt_definitions_for(session, changes.database, column_types);
    const auto udts = co_await std::move(loading);
    const bool counter_table = has_counter_column(column_types);
    if (auto checked = check_keys_given(changes); !checked) co_return std::move(checked).error();

    const CqlLiteralContext context{column_types, udts};
    if (!counter_table && has_primary_key(columns)) {
        if (const auto rows = group_row_edits(changes, columns)) {
            // Named: the coroutine borrows them until it has run.
            const auto table = table_reference(changes);
            const auto literal = literal_function(context);
            auto applying = apply_row_edits(session, table, *rows, changes.inserts, literal, partition);
            co_return co_await std::move(applying);
        }
    }

    auto statements = plain_change_statements(changes, context, counter_table);
    if (!statements) co_return std::move(statements).error();
    if (counter_table) {
        auto running = run_each(session, std::move(statements).value(), plain_change_descriptions(changes));
        co_return co_await std::move(running);
    }
    auto running = run_as_one_batch(session, *statements);
    auto ran = co_await std::move(running);
    if (!ran && cql::is_outcome_unknown(ran.error())) {
        const auto what = statements->size() == 1 ? std::string("The change")
                                                  : fmt::format("The {} changes", statements->size());
        co_return outcome_unknown_error(what, ran.error(), "");
    }
    if (!ran && is_batch_too_large(ran.error())) {
        co_return make_error(fmt::format("Nothing was saved: {}. Save fewer changes at a time.",
                                         batch_too_large_reason(statements->size())));
    }
    co_return ran;
}

Task<void> CassandraDriver::apply_changes(const records::DataChanges &changes) {
    // The rows list_columns reads, with their kinds kept for the static columns.
    auto reading = schema_columns(*session_, changes.database, changes.table, false);
    auto read = co_await std::move(reading);
    // A table whose columns cannot be read is still saved, by plain statements with untyped values.
    auto schema = read ? std::move(read).value() : std::vector<SchemaColumn>{};
    const auto partition = partition_columns(schema);
    const auto columns = column_infos(std::move(schema));
    auto applying = apply_change_set(*session_, changes, columns, partition);
    co_return co_await std::move(applying);
}

}  // namespace morvex::db::cassandra
