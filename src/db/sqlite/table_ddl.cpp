/*
 * Turns column definitions and lists of table changes into SQLite DDL and runs it on the given
 * connection. Typed SQL fragments pass a text check before they are joined into a statement, while
 * names go in as quoted identifiers. Altering works in three passes: check the added columns,
 * build the statements while following renames, then run them inside a savepoint. Creating,
 * dropping and emptying a table run one statement with no savepoint.
 */
#include "db/sqlite/table_ddl.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/values.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

// An empty default counts as none; otherwise the definition would end in a bare DEFAULT with no
// expression, which is a syntax error.
bool has_default(const records::ColumnDefinition &column) {
    return column.default_value.has_value() && !column.default_value->empty();
}

// The type and default are typed SQL, written unchanged: neither may end or comment out the
// statement.
Result<void> check_column_text(const records::ColumnDefinition &column) {
    if (auto rejection = util::sql::column_text_rejection(column.name, column.data_type, column.default_value)) {
        return make_error(std::move(*rejection));
    }
    return runtime::ok();
}

// "name" TYPE [NOT NULL] [DEFAULT expr]; the key is declared apart, as a table constraint.
std::string column_definition_text(const records::ColumnDefinition &column) {
    std::string text = quote_sqlite_ident(column.name) + " " + column.data_type;
    if (!column.is_nullable) text += " NOT NULL";
    if (has_default(column)) text += " DEFAULT " + *column.default_value;
    return text;
}

}  // namespace

// The name is quoted on entry, before a rename can overwrite it, so the rename statement still
// addresses the old name. For table a, a rename to b followed by dropping column c gives ALTER
// TABLE "a" RENAME TO "b", then ALTER TABLE "b" DROP COLUMN "c".
Result<std::string> alter_statement(std::string &table, const records::AlterTableOperation &operation) {
    const std::string quoted = quote_sqlite_ident(table);
    return std::visit(
        [&](const auto &change) -> Result<std::string> {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                return fmt::format("ALTER TABLE {} ADD COLUMN {}", quoted, column_definition_text(change.column));
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return fmt::format("ALTER TABLE {} DROP COLUMN {}", quoted, quote_sqlite_ident(change.column_name));
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", quoted, quote_sqlite_ident(change.old_name),
                                   quote_sqlite_ident(change.new_name));
            } else if constexpr (std::is_same_v<Change, records::RenameTable>) {
                table = change.new_name;
                return fmt::format("ALTER TABLE {} RENAME TO {}", quoted, quote_sqlite_ident(change.new_name));
            } else {
                return make_error("SQLite does not support this ALTER TABLE operation");
            }
        },
        operation);
}

Result<void> create_table(sqlite3 *db, const std::string &table,
                          const std::vector<records::ColumnDefinition> &columns) {
    if (columns.empty()) return make_error("At least one column is required");
    std::vector<std::string> items;
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        auto checked = check_column_text(column);
        if (!checked) return checked;
        items.push_back(column_definition_text(column));
        // Key columns are gathered in definition order for one table constraint, since SQLite
        // rejects a second inline PRIMARY KEY. Key columns a and b give PRIMARY KEY ("a", "b");
        // with none, the clause is left out.
        if (column.is_primary_key) keys.push_back(quote_sqlite_ident(column.name));
    }
    if (!keys.empty()) items.push_back(fmt::format("PRIMARY KEY ({})", fmt::join(keys, ", ")));
    return run_statement(
        db, fmt::format("CREATE TABLE {} (\n    {}\n)", quote_sqlite_ident(table), fmt::join(items, ",\n    ")));
}

Result<void> alter_table(sqlite3 *db, const std::string &table,
                         const std::vector<records::AlterTableOperation> &operations) {
    for (const auto &operation : operations) {
        // Of the changes that can be built here, only an added column carries typed SQL; the
        // others consist of quoted names.
        if (const auto *add = std::get_if<records::AddColumn>(&operation)) {
            auto checked = check_column_text(add->column);
            if (!checked) return checked;
        }
    }
    std::vector<std::string> statements;
    // A working copy, because building a rename moves the name on while the caller's table name
    // must stay as it was.
    std::string current = table;
    for (const auto &operation : operations) {
        // The whole list is built before the savepoint opens, so a refused change late in the list
        // returns with nothing to undo.
        auto statement = alter_statement(current, operation);
        if (!statement) return std::move(statement).error();
        statements.push_back(std::move(statement).value());
    }
    if (statements.empty()) return runtime::ok();

    // A savepoint rather than BEGIN: it also nests inside a transaction a script left open.
    auto opened = run_statement(db, "SAVEPOINT morvex_alter_table");
    if (!opened) return opened;
    for (const auto &statement : statements) {
        auto ran = run_statement(db, statement);
        // On failure, ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has
        // to follow or the connection would stay inside a transaction. Both results are dropped so
        // that the caller gets the error of the statement that failed.
        if (ran) continue;
        (void)run_statement(db, "ROLLBACK TO morvex_alter_table");
        (void)run_statement(db, "RELEASE morvex_alter_table");
        return ran;
    }
    // Releasing an outermost savepoint commits; inside a script's open transaction the changes
    // stay pending until that transaction ends.
    return run_statement(db, "RELEASE morvex_alter_table");
}

Result<void> drop_object(sqlite3 *db, const std::string &name, const std::string &object_type) {
    const char *kind = util::sql::unicode_upper(object_type) == "VIEW" ? "VIEW" : "TABLE";
    return run_statement(db, fmt::format("DROP {} IF EXISTS {}", kind, quote_sqlite_ident(name)));
}

Result<void> truncate_table(sqlite3 *db, const std::string &table) {
    return run_statement(db, "DELETE FROM " + quote_sqlite_ident(table));
}

}  // namespace morvex::db::sqlite
