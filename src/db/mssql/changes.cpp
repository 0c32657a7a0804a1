// The change-set batch; see changes.hpp.
#include "db/mssql/changes.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/change_errors.hpp"
#include "db/change_order.hpp"
#include "db/insert_text.hpp"
#include "db/mssql/identifiers.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

std::string joined(const std::vector<std::string> &items, std::string_view separator) {
    return fmt::format("{}", fmt::join(items, separator));
}

// Names the row in the messages of the update and delete guards; the conditions that find the row
// come from key_condition.
std::string key_list(const db::KeyPairs &keys) { return joined(db::format_key_values(keys), ", "); }

// An INSTEAD OF guard compares the column's old value with "=", which these types do not have.
bool comparable(const ColumnTypes &types, const std::string &column) {
    static constexpr std::array<std::string_view, 8> incomparable = {
        "xml", "text", "ntext", "image", "geometry", "geography", "timestamp", "rowversion"};
    // A column missing from the map counts as comparable, so the INSTEAD OF guard is still written
    // for it.
    const auto found = types.find(column);
    if (found == types.end()) return true;
    const std::string_view type = found->second;
    // Cuts the length or precision off, so "VARCHAR(50)" is looked up as "varchar". Without a
    // parenthesis find gives npos and substr keeps the whole name.
    const auto base = util::ascii_lower(util::sql::trim(type.substr(0, type.find('('))));
    return std::find(incomparable.begin(), incomparable.end(), base) == incomparable.end();
}

// JSON equality in which an integer never equals a floating-point number, also inside documents.
bool same_json(const Json &a, const Json &b) {
    // Plain Json equality converts between number kinds and would call 1 and 1.0 equal; this test
    // tells them apart before the final == is reached.
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_array() && b.is_array()) {
        // The sizes must be compared first, because std::equal with three iterators reads as many
        // elements from b as a has. Each pair recurses, so 1 and 1.0 differ inside nested arrays
        // too.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_json);
    }
    if (a.is_object() && b.is_object()) {
        // With equal sizes, finding each key of a in b proves that the key sets match, so b needs
        // no pass of its own.
        if (a.size() != b.size()) return false;
        for (auto item = a.begin(); item != a.end(); ++item) {
            const auto other = b.find(item.key());
            if (other == b.end() || !same_json(*item, *other)) return false;
        }
        return true;
    }
    return a == b;
}

// Builds the WHERE text that picks one row: the "column = literal" terms of an assignment list
// read as comparisons once they are joined with AND. The guards reuse this text, so they look at
// the row the statement aimed at.
Result<std::string> key_condition(const db::KeyPairs &keys, const ColumnTypes &types) {
    auto terms = mssql_assignments(keys, types);
    if (!terms) return std::move(terms).error();
    return joined(*terms, " AND ");
}

Result<std::string> old_value_condition(const records::CellChange &change, const ColumnTypes &types) {
    // In SQL "= NULL" is never true, so a guard built that way would never fire for a cell that
    // was NULL before.
    if (change.old_value.is_null()) return fmt::format("{} IS NULL", quote_mssql_ident(change.column_name));
    auto terms = mssql_assignments({{change.column_name, change.old_value}}, types);
    if (!terms) return std::move(terms).error();
    return std::move(terms->front());
}

// Appends the UPDATE, its row-count guard and, where needed, a check that the old value is gone.
// An error can leave earlier statements in the vector; mssql_change_batch then drops the whole
// vector.
Result<void> append_update(std::vector<std::string> &statements, std::string_view table,
                           const records::CellChange &change, const ColumnTypes &types, const TriggerEvents &events) {
    const auto &keys = change.primary_key_values;
    auto set = mssql_assignments({{change.column_name, change.new_value}}, types);
    if (!set) return std::move(set).error();
    auto where = key_condition(keys, types);
    if (!where) return std::move(where).error();
    statements.push_back(fmt::format("UPDATE {} SET {} WHERE {};", table, set->front(), *where));
    // Must stay directly behind the UPDATE, since a statement in between would replace the
    // server's row count.
    statements.push_back(mssql_rowcount_guard("update", keys));
    // The old-value check is left out when no trigger can swallow the update, when "=" cannot
    // compare the column, or when old and new value are the same. In the last case a successful
    // update also leaves the old value in place, and the check would roll back a good save.
    if (!events.contains("UPDATE") || !comparable(types, change.column_name) ||
        same_json(change.old_value, change.new_value)) {
        return runtime::ok();
    }
    auto unchanged = old_value_condition(change, types);
    if (!unchanged) return std::move(unchanged).error();
    // An INSTEAD OF trigger can leave the row alone while the UPDATE still reports a touched row,
    // so the row is read again. For id 3 with qty going from 5 to 7, it THROWs if a row with id 3
    // and qty 5 still exists.
    statements.push_back(fmt::format(
        "IF EXISTS (SELECT 1 FROM {} WHERE {} AND {}) {}", table, *where, *unchanged,
        mssql_throw_statement(fmt::format("Cannot update row ({}): the change was not applied. An INSTEAD OF UPDATE "
                                          "trigger on this table left the row unchanged. No changes were saved.",
                                          key_list(keys)))));
    return runtime::ok();
}

Result<void> append_insert(std::vector<std::string> &statements, std::string_view table, const records::NewRow &row,
                           const ColumnTypes &types) {
    auto values = mssql_literals_for_columns(row.values, types);
    if (!values) return std::move(values).error();
    // Names and literals are both taken from row.values and pair up by position, so both must keep
    // its order.
    statements.push_back(db::insert_row_statement(table, quote_mssql_idents(row.values), *values) + ";");
    return runtime::ok();
}

Result<void> append_delete(std::vector<std::string> &statements, std::string_view table, const records::DeleteRow &row,
                           const ColumnTypes &types, const TriggerEvents &events) {
    const auto &keys = row.primary_key_values;
    auto where = key_condition(keys, types);
    if (!where) return std::move(where).error();
    statements.push_back(fmt::format("DELETE FROM {} WHERE {};", table, *where));
    statements.push_back(mssql_rowcount_guard("delete", keys));
    if (events.contains("DELETE")) {
        // The key alone decides here: any row still found by it means the delete did not happen,
        // so no column value or type check is needed.
        statements.push_back(fmt::format(
            "IF EXISTS (SELECT 1 FROM {} WHERE {}) {}", table, *where,
            mssql_throw_statement(fmt::format("Cannot delete row ({}): the row still exists. An INSTEAD OF DELETE "
                                              "trigger on this table kept it. No changes were saved.",
                                              key_list(keys)))));
    }
    return runtime::ok();
}

}  // namespace

ColumnTypes mssql_column_types(std::span<const records::ColumnInfo> columns) {
    ColumnTypes types;
    for (const auto &column : columns) types.insert_or_assign(column.name, column.data_type);
    return types;
}

std::string mssql_instead_of_triggers_query(std::string_view database, std::string_view schema,
                                            std::string_view table) {
    const auto db = quote_mssql_ident(database);
    // The database prefixes each catalog view as a quoted identifier, so the query does not depend
    // on the session's current database. Table and schema are compared as data and therefore go in
    // as literals. Disabled triggers are left out because they cannot intercept a change.
    return fmt::format("SELECT DISTINCT te.type_desc\n"
                       "             FROM {0}.sys.triggers tr\n"
                       "             INNER JOIN {0}.sys.trigger_events te ON te.object_id = tr.object_id\n"
                       "             INNER JOIN {0}.sys.objects o ON o.object_id = tr.parent_id\n"
                       "             INNER JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id\n"
                       "             WHERE tr.is_instead_of_trigger = 1 AND tr.is_disabled = 0\n"
                       "               AND o.name = {1} AND s.name = {2}",
                       db, mssql_unicode_literal(table), mssql_unicode_literal(schema));
}

TriggerEvents mssql_trigger_events(const MssqlRowSet &rows) {
    TriggerEvents events;
    for (const auto &row : rows.rows) {
        if (!row.empty() && row.front().is_string()) events.insert(util::ascii_upper(row.front().get<std::string>()));
    }
    return events;
}

Result<std::string> mssql_change_batch(const records::DataChanges &changes, const ColumnTypes &types,
                                       const TriggerEvents &events) {
    const auto table = mssql_qualified_name(changes.database, changes.schema, changes.table);
    // XACT_ABORT comes before the first change because without it some run-time errors end only
    // their own statement, and the batch would run on to COMMIT with part of the changes.
    std::vector<std::string> statements{"SET XACT_ABORT ON; BEGIN TRAN;"};
    // The three callbacks append to the same vector, so the order in which they are called is the
    // order on the server.
    auto added = write_in_change_order(
        changes,
        [&](const records::CellChange &change) { return append_update(statements, table, change, types, events); },
        [&](const records::NewRow &row) { return append_insert(statements, table, row, types); },
        [&](const records::DeleteRow &row) { return append_delete(statements, table, row, types, events); });
    if (!added) return std::move(added).error();
    statements.emplace_back("COMMIT TRAN;");
    return joined(statements, "\n");
}

}  // namespace morvex::db::mssql
