// CassandraDriver's catalog: keyspaces as databases (each its own one schema), tables and views,
// columns and indexes, all read from the cluster's system_schema tables with the keyspace and table
// bound as values; foreign keys, routines and triggers, which Cassandra has not, as empty lists.
// Rows that do not read as the expected types are passed over, not reported.
#include <optional>
#include <utility>
#include <vector>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/schema_columns.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/typed_cells.hpp"

namespace morvex::db::cassandra {
namespace {

// The first column of each row as text.
std::vector<std::string> names_in(const cql::Rows &rows) {
    // A row whose name is null or does not read as text adds nothing, so the result can be shorter
    // than the answer; with rows "shop", null, "logs" the callers get "shop" and "logs".
    return read_typed_rows(rows, {CellType::Text},
                           [](const std::vector<cql::OptionalValue> &cells) { return text_cell(cells[0]); });
}

}  // namespace

// Feeds list_columns, apply_changes and get_ddl; only the last asks for the clustering order. A
// failed request comes back as an error, while a table the cluster does not know gives an empty
// vector with no error. Callers depend on the difference: get_ddl turns empty into a
// table-not-found error, and apply_changes turns an error into untyped writes. The session and
// both names are held by reference, so they must outlive the awaited task.
Task<std::vector<SchemaColumn>> schema_columns(cql::CqlSession &session, const std::string &keyspace,
                                               const std::string &table, bool with_clustering_order) {
    // The select order fixes the cell numbers used below. A column added or moved here must change
    // in the type lists and in the reader too.
    auto asking = run_cql_for_rows(session,
                                   with_clustering_order
                                       ? "SELECT column_name, type, kind, position, clustering_order FROM "
                                         "system_schema.columns WHERE keyspace_name = ? AND table_name = ?"
                                       : "SELECT column_name, type, kind, position FROM system_schema.columns "
                                         "WHERE keyspace_name = ? AND table_name = ?",
                                   {keyspace, table});
    auto rows = co_await std::move(asking);
    if (!rows) co_return std::move(rows).error();
    const auto read = [](const std::vector<cql::OptionalValue> &cells) -> std::optional<SchemaColumn> {
        auto name = text_cell(cells[0]);
        auto type = text_cell(cells[1]);
        auto kind = text_cell(cells[2]);
        auto position = int_cell(cells[3]);
        // One missing cell drops the whole column, since a half-read one could pass for a column
        // of another kind. Kind and position belong together: PRIMARY KEY ((a, b), c) gives a 0
        // and b 1 as partition key, then c 0 as clustering, so position alone does not order the
        // key.
        if (!name || !type || !kind || !position) return std::nullopt;
        SchemaColumn column{std::move(*name), std::move(*type), std::move(*kind), *position, {}};
        // A fifth cell exists only when the longer type list was asked for; otherwise
        // clustering_order stays empty. Columns outside the clustering key hold the text "none"
        // there rather than null, so they pass the check below.
        if (cells.size() > 4) {
            auto order = text_cell(cells[4]);
            if (!order) return std::nullopt;
            column.clustering_order = std::move(*order);
        }
        return column;
    };
    // The type list has to match the query picked by the same flag: five types for the longer
    // select, four for the shorter.
    if (with_clustering_order) {
        co_return read_typed_rows(
            rows.value(), {CellType::Text, CellType::Text, CellType::Text, CellType::Int, CellType::Text}, read);
    }
    co_return read_typed_rows(rows.value(), {CellType::Text, CellType::Text, CellType::Text, CellType::Int}, read);
}

Task<std::vector<records::DatabaseInfo>> CassandraDriver::list_databases() {
    auto asking = run_cql_for_rows(*session_, "SELECT keyspace_name FROM system_schema.keyspaces");
    auto rows = co_await std::move(asking);
    if (!rows) co_return std::move(rows).error();
    co_return user_keyspaces(names_in(rows.value()));
}

// Answered from the argument alone, so a keyspace that does not exist gets a schema as well:
// "shop" gives the one schema "shop".
Task<std::vector<records::SchemaInfo>> CassandraDriver::list_schemas(const std::string &database) {
    co_return std::vector<records::SchemaInfo>{{database}};
}

// Tables and views sit in separate system tables, so this takes two requests, the second sent
// after the first has succeeded. Either failure fails the whole listing, never leaving a partial
// one, and a change made between the two may show in only one of them.
Task<std::vector<records::TableInfo>> CassandraDriver::list_tables(const std::string &database, const std::string &) {
    auto asking_tables = run_cql_for_rows(
        *session_, "SELECT table_name FROM system_schema.tables WHERE keyspace_name = ?", {database});
    auto tables = co_await std::move(asking_tables);
    if (!tables) co_return std::move(tables).error();
    auto asking_views = run_cql_for_rows(*session_, "SELECT view_name FROM system_schema.views WHERE keyspace_name = ?",
                                         {database});
    auto views = co_await std::move(asking_views);
    if (!views) co_return std::move(views).error();
    co_return tables_and_views(database, names_in(tables.value()), names_in(views.value()));
}

Task<std::vector<records::ColumnInfo>> CassandraDriver::list_columns(const std::string &database, const std::string &,
                                                                     const std::string &table) {
    // Without the clustering order, which ColumnInfo listings do not ask for; get_ddl reads it
    // separately.
    auto reading = schema_columns(*session_, database, table, false);
    auto columns = co_await std::move(reading);
    if (!columns) co_return std::move(columns).error();
    co_return column_infos(std::move(columns).value());
}

Task<std::vector<records::IndexInfo>> CassandraDriver::list_indexes(const std::string &database, const std::string &,
                                                                    const std::string &table) {
    auto asking = run_cql_for_rows(*session_,
                                   "SELECT index_name, options FROM system_schema.indexes "
                                   "WHERE keyspace_name = ? AND table_name = ?",
                                   {database, table});
    auto rows = co_await std::move(asking);
    if (!rows) co_return std::move(rows).error();
    const auto read = [](const std::vector<cql::OptionalValue> &cells) -> std::optional<records::IndexInfo> {
        auto name = text_cell(cells[0]);
        auto options = text_map_cell(cells[1]);
        // A null options map drops the index even when its name was read, because index_info
        // builds its answer from both.
        if (!name || !options) return std::nullopt;
        return index_info(std::move(*name), *options);
    };
    co_return read_typed_rows(rows.value(), {CellType::Text, CellType::TextMap}, read);
}

// The arguments are ignored, so even an unknown table gets a successful empty list, not an error.
Task<std::vector<records::ForeignKeyInfo>> CassandraDriver::list_foreign_keys(const std::string &, const std::string &,
                                                                              const std::string &) {
    co_return std::vector<records::ForeignKeyInfo>{};
}

Task<std::vector<records::FunctionInfo>> CassandraDriver::list_functions(const std::string &, const std::string &) {
    co_return std::vector<records::FunctionInfo>{};
}

Task<std::vector<records::TriggerInfo>> CassandraDriver::list_triggers(const std::string &, const std::string &,
                                                                       const std::string &) {
    co_return std::vector<records::TriggerInfo>{};
}

}  // namespace morvex::db::cassandra
