// CassandraDriver's table definitions and a table's DDL text (rebuilt from its schema columns; a
// materialized view's as the node describes it): each operation's CQL is built and checked before
// anything is sent, and an alter runs its operations one by one without a transaction, so a failure
// leaves the earlier ones applied and the later ones untried, and its error names them. The schema
// argument has no meaning here.
#include <fmt/format.h>

#include "db/alter_progress.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/schema_columns.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/table_ddl.hpp"
#include "db/cassandra/typed_cells.hpp"
#include "db/table_not_found.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {

Task<void> CassandraDriver::create_table(const std::string &database, const std::string &,
                                         const std::string &table_name,
                                         const std::vector<records::ColumnDefinition> &columns) {
    auto statement = create_table_statement(database, table_name, columns);
    if (!statement) co_return std::move(statement).error();
    auto creating = run_cql_for_effect(*session_, std::move(statement).value());
    co_return co_await std::move(creating);
}

Task<void> CassandraDriver::alter_table(const std::string &database, const std::string &, const std::string &table_name,
                                        const std::vector<records::AlterTableOperation> &operations) {
    const auto table = cql_qualified_name(database, table_name);
    // What CQL lacks is done by doing nothing: counted as applied, never named as a change.
    std::vector<std::string> changed;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        auto statement = alter_table_statement(table, operations[index]);
        if (!statement) co_return partially_applied_error(std::move(statement).error(), index, changed);
        if (!statement.value()) continue;
        auto altering = run_cql_for_effect(*session_, std::move(*statement.value()));
        auto altered = co_await std::move(altering);
        if (!altered) co_return partially_applied_error(std::move(altered).error(), index, changed);
        changed.push_back(describe_alter_operation(operations[index]));
    }
    co_return runtime::ok();
}

Task<void> CassandraDriver::drop_object(const std::string &database, const std::string &,
                                        const std::string &object_name, const std::string &object_type) {
    auto statement = drop_object_statement(database, object_name, object_type);
    if (!statement) co_return std::move(statement).error();
    auto dropping = run_cql_for_effect(*session_, std::move(statement).value());
    co_return co_await std::move(dropping);
}

Task<void> CassandraDriver::truncate_table(const std::string &database, const std::string &,
                                           const std::string &table_name) {
    auto truncating = run_cql_for_effect(*session_, "TRUNCATE " + cql_qualified_name(database, table_name));
    co_return co_await std::move(truncating);
}

Task<std::string> CassandraDriver::get_ddl(const std::string &database, const std::string &,
                                           const std::string &object_name, const std::string &object_type) {
    if (util::sql::unicode_upper(object_type) != "TABLE") {
        co_return make_error(fmt::format("DDL generation not supported for {}", object_type));
    }
    // The node lists a view's columns as it does a table's; a view's text is its own, as the node
    // describes it (the base table, the selection and the filter are nowhere in the columns).
    auto asking_view = run_cql_for_rows(
        *session_, "SELECT view_name FROM system_schema.views WHERE keyspace_name = ? AND view_name = ?",
        {database, object_name});
    auto view = co_await std::move(asking_view);
    if (!view) co_return std::move(view).error();
    if (view->row_count() > 0) {
        auto describing = run_cql_for_rows(*session_,
                                           "DESCRIBE MATERIALIZED VIEW " + cql_qualified_name(database, object_name));
        auto described = co_await std::move(describing);
        if (!described) co_return std::move(described).error();
        const auto statements = read_typed_rows(
            described.value(), {CellType::Text, CellType::Text, CellType::Text, CellType::Text},
            [](const std::vector<cql::OptionalValue> &cells) { return text_cell(cells[3]); });
        if (statements.size() != 1)
            co_return make_error(fmt::format("{}.{} is a materialized view", database, object_name));
        co_return statements.front();
    }
    // The column listing cannot tell partition key from clustering columns, nor give their order:
    // the text reads the kinds and the clustering order itself.
    auto reading = schema_columns(*session_, database, object_name, true);
    auto columns = co_await std::move(reading);
    if (!columns) co_return std::move(columns).error();
    // The node lists no columns for a table it does not have; a text of no columns would create none.
    if (columns->empty()) co_return table_not_found_error(database, object_name);
    co_return table_ddl(database, object_name, std::move(columns).value());
}

}  // namespace morvex::db::cassandra
