// CQL texts of the table-definition operations; see table_ddl.hpp.
#include "db/cassandra/table_ddl.hpp"

#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/cassandra/identifiers.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {

// None means no objection: "map<text, int>" gives none, "int; x" the message. Callers run this
// before they format the type into a statement, where it stands unquoted.
std::optional<std::string> cql_type_text_rejection(std::string_view column, std::string_view data_type) {
    for (const std::string_view forbidden : {";", "--", "/*"}) {
        if (data_type.find(forbidden) != std::string_view::npos) {
            return fmt::format("Invalid character in data type for column {}", column);
        }
    }
    return std::nullopt;
}

std::string cql_qualified_name(std::string_view keyspace, std::string_view name) {
    // Each part is quoted by itself; quoting the joined text would make one name with a dot in it.
    return fmt::format("{}.{}", quote_cql_ident(keyspace), quote_cql_ident(name));
}

Result<std::string> create_table_statement(std::string_view keyspace, std::string_view table,
                                           const std::vector<records::ColumnDefinition> &columns) {
    std::vector<std::string> definitions;
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        // The first refused column ends the whole statement, so no table is made with a part of
        // its columns.
        if (auto refused = cql_type_text_rejection(column.name, column.data_type)) {
            return make_error(std::move(*refused));
        }
        // The name is quoted but the type is written as given, since quotes would turn a type such
        // as map<text, int> into a single name.
        definitions.push_back(fmt::format("{} {}", quote_cql_ident(column.name), column.data_type));
        // Key columns keep the order of the definitions, and the list is flat: keys a and b give
        // PRIMARY KEY ("a", "b"), where a is the partition key and b a clustering column.
        // Reordering the columns therefore changes how the rows are partitioned.
        if (column.is_primary_key) keys.push_back(quote_cql_ident(column.name));
    }
    // Checked after the loop, so a refused type is reported before a missing key.
    if (keys.empty()) return make_error("Cassandra tables require at least one primary key column");
    return fmt::format("CREATE TABLE {} ({}, PRIMARY KEY ({}))", cql_qualified_name(keyspace, table),
                       fmt::join(definitions, ", "), fmt::join(keys, ", "));
}

// The table reference goes into the text as it is, so the caller must pass it already quoted, as
// cql_qualified_name builds it. The result is a statement, an error, or success with none when
// there is nothing to run.
Result<std::optional<std::string>> alter_table_statement(std::string_view table_reference,
                                                         const records::AlterTableOperation &operation) {
    // The return type is spelled out because the branches return strings, errors and an empty
    // optional, from which no common type could be deduced.
    return std::visit(
        [&](const auto &change) -> Result<std::optional<std::string>> {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                const auto &column = change.column;
                if (auto refused = cql_type_text_rejection(column.name, column.data_type)) {
                    return make_error(std::move(*refused));
                }
                return fmt::format("ALTER TABLE {} ADD {} {}", table_reference, quote_cql_ident(column.name),
                                   column.data_type);
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return fmt::format("ALTER TABLE {} DROP {}", table_reference, quote_cql_ident(change.column_name));
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return fmt::format("ALTER TABLE {} RENAME {} TO {}", table_reference, quote_cql_ident(change.old_name),
                                   quote_cql_ident(change.new_name));
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                if (auto refused = cql_type_text_rejection(change.column_name, change.new_type)) {
                    return make_error(std::move(*refused));
                }
                return fmt::format("ALTER TABLE {} ALTER {} TYPE {}", table_reference,
                                   quote_cql_ident(change.column_name), change.new_type);
            } else if constexpr (std::is_same_v<Change, records::RenameTable>) {
                return make_error(fmt::format("Cassandra does not support renaming tables (attempted rename to '{}')",
                                              change.new_name));
            } else {
                // CQL columns have neither a NOT NULL constraint nor a default to change.
                static_assert(std::is_same_v<Change, records::SetNullable> ||
                              std::is_same_v<Change, records::SetDefault>);
                // A success without a statement, not an error. The assertion above makes a new
                // kind of operation fail to compile until it gets a branch, instead of being
                // passed over here.
                return std::optional<std::string>{};
            }
        },
        operation);
}

Result<std::string> drop_object_statement(std::string_view keyspace, std::string_view object_name,
                                          std::string_view object_type) {
    // Upper case lets "table" and "Table" match. Only the two kinds compared below reach the
    // statement; the error repeats the caller's own spelling.
    const auto kind = util::sql::unicode_upper(object_type);
    if (kind == "TABLE" || kind == "INDEX") {
        // An index belongs to the keyspace in CQL, so it is named like a table, without the table
        // it indexes.
        return fmt::format("DROP {} {}", kind, cql_qualified_name(keyspace, object_name));
    }
    return make_error(fmt::format("Cannot drop object of type '{}'", object_type));
}

}  // namespace morvex::db::cassandra
