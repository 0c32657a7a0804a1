// Column and user-defined types of a table; see table_types.hpp.
#include "db/cassandra/table_types.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/schema_columns.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/typed_cells.hpp"

namespace morvex::db::cassandra {
namespace {

// Parses the type texts one by one and stops at the first that holds a user type; an empty map
// gives false, which spares the catalog query.
bool needs_udt_definitions(const CqlColumnTypes &types) {
    return std::any_of(types.begin(), types.end(),
                       [](const auto &column) { return cql_type_has_user_type(parse_cql_type(column.second)); });
}

// One row of system_schema.types: the type's name and its fields, as far as both lists reach.
std::optional<std::pair<std::string, UdtFields>> udt_of_row(const std::vector<cql::OptionalValue> &cells) {
    // These indexes rest on the order of the SELECT and of the cell types in udt_definitions_for;
    // change all three together.
    auto name = text_cell(cells[0]);
    const auto field_names = text_list_cell(cells[1]);
    const auto field_types = text_list_cell(cells[2]);
    if (!name || !field_names || !field_types) return std::nullopt;
    UdtFields fields;
    // Stopping at the shorter list keeps both indexes in range: three names with two types give
    // two fields.
    for (std::size_t field = 0; field < std::min(field_names->size(), field_types->size()); ++field) {
        fields.emplace_back((*field_names)[field], parse_cql_type((*field_types)[field]));
    }
    return std::pair{std::move(*name), std::move(fields)};
}

}  // namespace

boost::asio::awaitable<UdtDefinitions> udt_definitions_for(cql::CqlSession &session, std::string keyspace,
                                                           const CqlColumnTypes &types) {
    UdtDefinitions udts;
    if (!needs_udt_definitions(types)) co_return udts;
    // The coroutine owns its copy of the keyspace, so it can be moved into the bound values.
    auto asking = run_cql_for_rows(session,
                                   "SELECT type_name, field_names, field_types FROM system_schema.types "
                                   "WHERE keyspace_name = ?",
                                   {std::move(keyspace)});
    auto answered = co_await std::move(asking);
    // A failed query gives the same empty result as a keyspace without such types; the caller
    // cannot tell them apart.
    if (!answered) co_return udts;
    auto read = read_typed_rows(*answered, {CellType::Text, CellType::TextList, CellType::TextList}, udt_of_row);
    // A later row of the same name replaces an earlier one.
    for (auto &[name, fields] : read) udts.insert_or_assign(std::move(name), std::move(fields));
    co_return udts;
}

boost::asio::awaitable<TableTypes> table_types(cql::CqlSession &session, const std::string &keyspace,
                                               const std::string &table) {
    auto reading = schema_columns(session, keyspace, table, false);
    auto read = co_await std::move(reading);
    TableTypes types;
    if (read) {
        // Must come before the next statement, which moves the columns out of the result.
        types.partition = partition_columns(*read);
        types.column_types = cql_column_types(column_infos(std::move(read).value()));
    }
    // Borrows the column types from this coroutine's own frame, so it has to be awaited before
    // they are moved or changed. After a failed read they are empty and no second query is sent.
    auto loading = udt_definitions_for(session, keyspace, types.column_types);
    types.udts = co_await std::move(loading);
    co_return types;
}

}  // namespace morvex::db::cassandra
