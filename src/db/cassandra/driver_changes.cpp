// CassandraDriver's table-grid saves; see driver_changes.hpp. Requests of one save go one after
// the other, each awaited before the next is sent, and nothing is written before every statement
// text of the chosen mode could be built.
#include "db/cassandra/driver_changes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/cassandra/change_sets.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/typed_cells.hpp"

namespace morvex::db::cassandra {
namespace {

bool needs_udt_definitions(const CqlColumnTypes &types) {
    return std::any_of(types.begin(), types.end(),
                       [](const auto &column) { return cql_type_has_user_type(parse_cql_type(column.second)); });
}

bool is_counter_table(const CqlColumnTypes &types) {
    return std::any_of(types.begin(), types.end(), [](const auto &column) { return column.second == "counter"; });
}

bool has_primary_key(std::span<const records::ColumnInfo> columns) {
    return std::any_of(columns.begin(), columns.end(), [](const auto &column) { return column.is_primary_key; });
}

// One row of system_schema.types: the type's name and its fields, as far as both lists reach.
std::optional<std::pair<std::string, UdtFields>> udt_of_row(const std::vector<cql::OptionalValue> &cells) {
    auto name = text_cell(cells[0]);
    const auto field_names = text_list_cell(cells[1]);
    const auto field_types = text_list_cell(cells[2]);
    if (!name || !field_names || !field_types) return std::nullopt;
    UdtFields fields;
    for (std::size_t field = 0; field < std::min(field_names->size(), field_types->size()); ++field) {
        fields.emplace_back((*field_names)[field], parse_cql_type((*field_types)[field]));
    }
    return std::pair{std::move(*name), std::move(fields)};
}

// The keyspace's user-defined types by name. Types that cannot be read leave their values to be
// written untyped, so every failure here is passed over.
boost::asio::awaitable<UdtDefinitions> load_udt_definitions(cql::CqlSession &session, std::string keyspace) {
    auto asking = run_cql_for_rows(session,
                                   "SELECT type_name, field_names, field_types FROM system_schema.types "
                                   "WHERE keyspace_name = ?",
                                   {std::move(keyspace)});
    auto answered = co_await std::move(asking);
    UdtDefinitions udts;
    if (!answered) co_return udts;
    auto types = read_typed_rows(*answered, {CellType::Text, CellType::TextList, CellType::TextList}, udt_of_row);
    // A later row of the same name replaces an earlier one.
    for (auto &[name, fields] : types) udts.insert_or_assign(std::move(name), std::move(fields));
    co_return udts;
}

// None sends nothing, one goes as it is, more go as one logged batch, or as several when they
// would pass the node's batch size limit; the answer is not read.
Task<void> execute_cql_batch(cql::CqlSession &session, std::vector<std::string> statements) {
    std::uint64_t applied = 0;
    auto running = run_in_batches(session, statements, applied);
    co_return co_await std::move(running);
}

Task<void> apply_row_edits(cql::CqlSession &session, const std::string &table, const std::vector<RowEdit> &rows,
                           const std::vector<records::NewRow> &inserts, const LiteralFunction &literal) {
    std::vector<std::string> insert_statements;
    insert_statements.reserve(inserts.size());
    for (const auto &row : inserts) {
        auto statement = insert_statement(table, row.values, literal);
        if (!statement) co_return std::move(statement).error();
        insert_statements.push_back(std::move(statement).value());
    }

    // Every guarded write is built before anything is written, so that a value that cannot be
    // written stops the save before its first row rather than after some rows were saved.
    std::vector<std::string> write_statements;
    write_statements.reserve(rows.size());
    for (const auto &row : rows) {
        auto statement = row_edit_statement(table, row, literal);
        if (!statement) co_return std::move(statement).error();
        write_statements.push_back(std::move(statement).value());
    }

    std::vector<const RowEdit *> missing;
    for (const auto &row : rows) {
        auto query = row_existence_query(table, row, literal);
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
        auto writing = run_cql_for_rows(session, std::move(write_statements[row_index]));
        auto written = co_await std::move(writing);
        if (!written) co_return std::move(written).error();
        switch (read_applied_flag(*written)) {
        case AppliedFlag::applied: ++saved_rows; break;
        case AppliedFlag::not_applied: co_return row_not_applied_error(row, saved_rows);
        case AppliedFlag::not_reported: co_return applied_not_reported_error(row);
        }
    }

    auto inserting = execute_cql_batch(session, std::move(insert_statements));
    auto inserted = co_await std::move(inserting);
    // A refusal of the new rows must not read as if nothing was saved: the edits before it were.
    if (!inserted && saved_rows > 0) {
        co_return make_error(fmt::format("{} {}", inserted.message(), already_saved_note(saved_rows)));
    }
    co_return inserted;
}

// Counter statements cannot share a logged batch: each runs alone, and those before a failing one
// stay applied.
Task<void> run_each(cql::CqlSession &session, std::vector<std::string> statements) {
    for (auto &statement : statements) {
        auto running = run_cql_for_effect(session, std::move(statement));
        auto ran = co_await std::move(running);
        if (!ran) co_return std::move(ran).error();
    }
    co_return runtime::ok();
}

Result<void> check_keys_given(const records::DataChanges &changes) {
    const auto keyless = [](const auto &change) { return change.primary_key_values.empty(); };
    if (std::any_of(changes.updates.begin(), changes.updates.end(), keyless)) {
        return make_error("Cannot update row: no primary key values provided");
    }
    if (std::any_of(changes.deletes.begin(), changes.deletes.end(), keyless)) {
        return make_error("Cannot delete row: no primary key values provided");
    }
    return runtime::ok();
}

}  // namespace

Task<void> apply_change_set(cql::CqlSession &session, const records::DataChanges &changes,
                            std::span<const records::ColumnInfo> columns) {
    const auto column_types = cql_column_types(columns);
    UdtDefinitions udts;
    if (needs_udt_definitions(column_types)) {
        auto loading = load_udt_definitions(session, changes.database);
        udts = co_await std::move(loading);
    }
    const bool counter_table = is_counter_table(column_types);
    if (auto checked = check_keys_given(changes); !checked) co_return std::move(checked).error();

    const CqlLiteralContext context{column_types, udts};
    if (!counter_table && has_primary_key(columns)) {
        if (const auto rows = group_row_edits(changes, columns)) {
            // Named: the coroutine borrows them until it has run.
            const auto table = table_reference(changes);
            const auto literal = literal_function(context);
            auto applying = apply_row_edits(session, table, *rows, changes.inserts, literal);
            co_return co_await std::move(applying);
        }
    }

    auto statements = plain_change_statements(changes, context, counter_table);
    if (!statements) co_return std::move(statements).error();
    auto running = counter_table ? run_each(session, std::move(statements).value())
                                 : execute_cql_batch(session, std::move(statements).value());
    co_return co_await std::move(running);
}

Task<void> CassandraDriver::apply_changes(const records::DataChanges &changes) {
    auto listing = list_columns(changes.database, changes.schema, changes.table);
    auto listed = co_await std::move(listing);
    // A table whose columns cannot be read is still saved, by plain statements with untyped values.
    const auto columns = listed ? std::move(listed).value() : std::vector<records::ColumnInfo>{};
    auto applying = apply_change_set(*session_, changes, columns);
    co_return co_await std::move(applying);
}

}  // namespace morvex::db::cassandra
