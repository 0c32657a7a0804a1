// Each kind's alter builder against web/src/ddl/alterStatementCases.json, the statements the
// interface's preview test holds its text to: a statement changed on either side fails one of the
// two. A restated column is the one the file lists; a case without a statement is a change the kind
// refuses or runs nothing for.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "db/cassandra/table_ddl.hpp"
#include "db/mssql/table_ddl.hpp"
#include "db/mysql_common/alter_table.hpp"
#include "db/pg_common/table_ddl.hpp"
#include "db/sqlite/table_ddl.hpp"
#include "records/alter_table_operation.hpp"

namespace morvex::db {
namespace {

using records::AlterTableOperation;

// The table every case alters, and its column as the listing shows it.
struct Place {
    // The kinds qualify the table differently: the MySQL family and Cassandra take the database,
    // the PostgreSQL family and SQL Server the schema, and SQLite the table name alone.
    std::string database;
    std::string schema;
    std::string table;
    std::string column_type;
    bool column_nullable = true;
};

// Turns a builder's error into an empty optional, which equals a case whose statement is null. The
// error message is dropped, so the cases check that a change is refused, not why.
std::optional<std::string> text_of(Result<std::string> statement) {
    if (!statement) return std::nullopt;
    return std::move(statement).value();
}

// A restatement is handed over only for a change of type or nullability; other operations pass an
// empty one. It describes the column as listed, before the change, while the new value travels in
// the operation itself.
std::optional<std::string> mysql_statement(const Place &place, const AlterTableOperation &operation, bool is_mariadb) {
    std::optional<mysql_common::ColumnRestatement> restatement;
    if (std::holds_alternative<records::ChangeColumnType>(operation) ||
        std::holds_alternative<records::SetNullable>(operation)) {
        mysql_common::ColumnRestatement listed;
        listed.details.column_type = place.column_type;
        listed.details.is_nullable = place.column_nullable;
        listed.is_mariadb = is_mariadb;
        restatement = std::move(listed);
    }
    return mysql_common::alter_statement(place.database, place.table, operation, restatement);
}

// The statement the driver's alter_table sends for the operation, each from the builder it calls.
std::optional<std::string> mssql_statement(const Place &place, const AlterTableOperation &operation) {
    // Most builders take this combined name. The two rename builders get schema and table
    // separately instead.
    const std::string table = mssql::mssql_table_name(place.schema, place.table);
    return std::visit(
        [&](const auto &change) -> std::optional<std::string> {
            using Change = std::decay_t<decltype(change)>;
            // The branches must be if constexpr: each alternative has different members, so the
            // code for one would not compile for another.
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                return text_of(mssql::mssql_add_column_statement(table, change.column));
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return mssql::mssql_drop_column_statement(table, change.column_name);
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return mssql::mssql_rename_column_statement(place.schema, place.table, change.old_name,
                                                            change.new_name);
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                // The statement states type and nullability together, so the half that does not
                // change comes from the listed column: here the nullability, and for SetNullable
                // the type.
                return mssql::mssql_alter_column_statement(table, change.column_name, change.new_type, std::nullopt,
                                                           place.column_nullable);
            } else if constexpr (std::is_same_v<Change, records::SetNullable>) {
                return mssql::mssql_alter_column_statement(table, change.column_name, place.column_type, std::nullopt,
                                                           change.nullable);
            } else if constexpr (std::is_same_v<Change, records::SetDefault>) {
                // Dropping a default names the constraint the catalog holds: no case of the file.
                if (!change.default_value) return std::nullopt;
                return text_of(mssql::mssql_add_default_statement(table, change.column_name, *change.default_value));
            } else {
                // Makes RenameTable the only type that can reach this branch. A new alternative in
                // the operation variant stops the build here until it gets a branch of its own.
                static_assert(std::is_same_v<Change, records::RenameTable>);
                return mssql::mssql_rename_table_statement(place.schema, place.table, change.new_name);
            }
        },
        operation);
}

// Picks the builder by the kind's name in the case file. An empty result means that no statement
// is produced; related kinds share a builder, with MariaDB told apart from MySQL and TiDB by a
// flag.
std::optional<std::string> backend_statement(const std::string &kind, const Place &place,
                                             const AlterTableOperation &operation) {
    if (kind == "postgres" || kind == "cockroachdb") {
        return pg_common::alter_statement(pg_common::qualified_name(place.schema, place.table), operation);
    }
    if (kind == "mysql" || kind == "tidb") return mysql_statement(place, operation, false);
    if (kind == "mariadb") return mysql_statement(place, operation, true);
    if (kind == "sqlite") {
        std::string table = place.table;
        return text_of(sqlite::alter_statement(table, operation));
    }
    if (kind == "mssql") return mssql_statement(place, operation);
    if (kind == "cassandra") {
        auto statement = cassandra::alter_table_statement(cassandra::cql_qualified_name(place.database, place.table),
                                                          operation);
        if (!statement) return std::nullopt;
        return *statement;
    }
    // Without this failure an unknown kind would return an empty result and pass for a refusal
    // wherever the case expects null.
    ADD_FAILURE() << "no builder for the kind " << kind;
    return std::nullopt;
}

TEST(AlterStatements, EveryKindWritesTheStatementsThePreviewShows) {
    std::ifstream in(MORVEX_ALTER_STATEMENT_CASES);
    // Stops before parsing if the file cannot be opened, and prints the path that was tried.
    ASSERT_TRUE(in) << MORVEX_ALTER_STATEMENT_CASES;
    const auto shared = nlohmann::json::parse(in);
    // One place serves all cases. The initialisers follow the declaration order of Place, so
    // reordering its members means reordering these; at() throws if a key is absent.
    const Place place{shared.at("database"), shared.at("schema"), shared.at("table"),
                      shared.at("column").at("data_type"), shared.at("column").at("is_nullable")};
    std::size_t checked = 0;
    for (const auto &entry : shared.at("cases")) {
        const std::string kind = entry.at("kind");
        auto operation = records::decode<AlterTableOperation>(entry.at("operation"));
        ASSERT_TRUE(operation) << entry.at("operation");
        // Stays empty when the case's statement is null. Two empty optionals compare equal, so a
        // refused change passes only where the file expects none, and a text must match exactly.
        std::optional<std::string> expected;
        if (!entry.at("statement").is_null()) expected = entry.at("statement").get<std::string>();
        EXPECT_EQ(backend_statement(kind, place, *operation), expected) << kind << " " << entry.at("operation");
        ++checked;
    }
    // An empty case list would skip the loop and pass without having compared anything.
    EXPECT_GT(checked, 0U);
}

}  // namespace
}  // namespace morvex::db
