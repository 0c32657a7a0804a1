// The ALTER TABLE and RENAME TABLE texts of each operation, and the queries that come before the
// ones that restate a column (see alter_table.hpp). Invariant: an operation's queries, its
// restatement and its statement run on one session, so the backslash reading the literals follow is
// the one of the session that runs the statement.
#include "db/mysql_common/alter_table.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "db/alter_progress.hpp"
#include "db/mysql_common/table_ddl.hpp"
#include "util/ascii.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::AlterTableOperation;

// An empty text counts as no default: an added column then gets no DEFAULT clause, and SetDefault
// turns into DROP DEFAULT.
bool has_default(const std::optional<std::string> &value) { return value.has_value() && !value->empty(); }

// Judges the texts that go into a statement as they were typed, namely types and defaults. Names
// are not judged here because alter_statement quotes them.
std::optional<std::string> operation_rejection(const AlterTableOperation &operation) {
    if (const auto *add = std::get_if<records::AddColumn>(&operation)) return column_text_rejection(add->column);
    if (const auto *change = std::get_if<records::ChangeColumnType>(&operation)) {
        if (is_unsafe_type_text(change->new_type)) return "Invalid character in column type";
    }
    if (const auto *set = std::get_if<records::SetDefault>(&operation)) {
        if (has_default(set->default_value) && is_unsafe_default_text(*set->default_value)) {
            return "Invalid character in default value";
        }
    }
    return std::nullopt;
}

// The major, minor and patch numbers at the start of a version text ("10.5.2-MariaDB-1"); pieces
// that are empty or too large are skipped, missing ones count as 0.
std::array<std::uint32_t, 3> leading_version_numbers(std::string_view version) {
    // "10.5.2-MariaDB-1" is cut to "10.5.2" at the dash. When nothing but digits and dots is
    // present, end is npos and substr keeps the whole text.
    const std::size_t end = version.find_first_not_of("0123456789.");
    std::string_view run = version.substr(0, end);
    std::array<std::uint32_t, 3> numbers{};
    std::size_t found = 0;
    while (found < numbers.size()) {
        const std::size_t dot = run.find('.');
        const std::string_view piece = run.substr(0, dot);
        std::uint32_t number = 0;
        const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
        // The slot advances only for a piece that was read, so "8..3" gives 8, 3, 0: the empty
        // piece takes no slot and 3 lands in the second one.
        if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size()) numbers[found++] = number;
        if (dot == std::string_view::npos) break;
        run.remove_prefix(dot + 1);
    }
    return numbers;
}

// The column whose definition the operation's statement restates, if any.
const std::string *restated_column(const AlterTableOperation &operation) {
    // The old name is the one to look up, since the column still carries it when its definition is
    // fetched.
    if (const auto *rename = std::get_if<records::RenameColumn>(&operation)) return &rename->old_name;
    if (const auto *change = std::get_if<records::ChangeColumnType>(&operation)) return &change->column_name;
    if (const auto *nullability = std::get_if<records::SetNullable>(&operation)) return &nullability->column_name;
    return nullptr;
}

// Gathers what a restating statement needs, in order: the version (for a rename), the column's
// details, the server family, and the check clause on MariaDB. An empty optional inside a
// successful result means the statement needs no restatement; an error means the operation must
// not be sent.
Result<std::optional<ColumnRestatement>> restatement_for(Connection &connection, const std::string &database,
                                                         const std::string &table, const AlterTableOperation &operation,
                                                         VersionQuery version) {
    const std::string *column = restated_column(operation);
    if (column == nullptr) return std::optional<ColumnRestatement>();
    std::optional<bool> is_mariadb;
    if (std::holds_alternative<records::RenameColumn>(operation)) {
        auto text = version(connection);
        if (!text) return std::move(text).error();
        // With RENAME COLUMN available the definition is not needed, so the column queries are
        // skipped.
        if (supports_rename_column(*text)) return std::optional<ColumnRestatement>();
        is_mariadb = is_mariadb_version(*text);
    }
    auto details = fetch_column_details(connection, database, table, *column);
    if (!details) return std::move(details).error();
    // Still unset for a change of type or nullability, which did not ask for the version above; a
    // rename keeps the answer it already has.
    if (!is_mariadb) is_mariadb = is_mariadb_server(connection, version);
    if (*is_mariadb) {
        auto check = fetch_column_check(connection, database, table, *column);
        if (!check) return std::move(check).error();
        details->check_clause = std::move(check).value();
    }
    // The details are moved from here on, so the refusal check below reads them from the
    // restatement. The backslash reading comes from this connection's status and holds for this
    // session only.
    ColumnRestatement restatement{std::move(details).value(), *is_mariadb, backslashes_of(connection.server_status())};
    // The column is judged as it stands on the server, before the requested type or nullability is
    // put in. A refusal ends the operation before its ALTER is sent.
    if (auto refusal = restatement_refusal(restatement.details, restatement.is_mariadb, restatement.backslashes,
                                           *column)) {
        return std::move(*refusal);
    }
    return std::optional<ColumnRestatement>(std::move(restatement));
}

// MODIFY COLUMN replaces the whole definition, and an attribute left out of it is lost, hence the
// full restated text. The table arrives as a finished reference, while the column is a bare name
// quoted here.
std::string modify_statement(const std::string &table, const std::string &column,
                             const ColumnRestatement &restatement) {
    return fmt::format("ALTER TABLE {} MODIFY COLUMN {} {}", table, quote_mysql_ident(column),
                       mysql_column_definition(restatement.details, restatement.is_mariadb, restatement.backslashes));
}

}  // namespace

bool supports_rename_column(std::string_view version) {
    const std::string lower = util::ascii_lower(version);
    // TiDB is tested before the numbers because its version text starts with a MySQL version, as
    // in "5.7.25-TiDB-v6.1.0", which the last rule would refuse.
    if (lower.find("tidb") != std::string::npos) return true;
    const auto [major, minor, patch] = leading_version_numbers(version);
    if (lower.find("mariadb") != std::string::npos) {
        // 10.5.1 is refused, 10.5.2 and 10.6.0 are accepted; the patch number matters only within
        // 10.5.
        return major >= 11 || (major == 10 && (minor >= 6 || (minor == 5 && patch >= 2)));
    }
    // 8.0.2 is refused, 8.0.3 and 8.1.0 are accepted. A text without leading numbers reads as
    // 0.0.0 and so falls to CHANGE COLUMN.
    return major >= 9 || (major == 8 && !(minor == 0 && patch < 3));
}

std::optional<std::string> alter_table_rejection(const std::vector<AlterTableOperation> &operations) {
    for (const auto &operation : operations) {
        if (auto rejection = operation_rejection(operation)) return rejection;
    }
    return std::nullopt;
}

std::string alter_statement(std::string_view database, std::string_view table, const AlterTableOperation &operation,
                            const std::optional<ColumnRestatement> &restatement) {
    const std::string reference = table_reference(database, table);
    // The branches cover each operation type by name, and the assertion in the last one stops the
    // build if a new type is added without its own branch.
    return std::visit(
        [&](const auto &change) -> std::string {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                const auto &column = change.column;
                std::string statement = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", reference,
                                                    quote_mysql_ident(column.name), column.data_type);
                if (!column.is_nullable) statement += " NOT NULL";
                // The clauses are appended in this order, so a non-null int with default 0 ends in
                // "int NOT NULL DEFAULT 0".
                if (has_default(column.default_value)) statement += " DEFAULT " + *column.default_value;
                return statement;
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return fmt::format("ALTER TABLE {} DROP COLUMN {}", reference, quote_mysql_ident(change.column_name));
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                if (!restatement) {
                    return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", reference,
                                       quote_mysql_ident(change.old_name), quote_mysql_ident(change.new_name));
                }
                return fmt::format(
                    "ALTER TABLE {} CHANGE COLUMN {} {} {}", reference, quote_mysql_ident(change.old_name),
                    quote_mysql_ident(change.new_name),
                    mysql_column_definition(restatement->details, restatement->is_mariadb, restatement->backslashes));
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                // Works on a copy, as the restatement is const. Without one, the other attributes
                // would be the defaults of an empty ColumnRestatement rather than the column's
                // own, so callers must fetch it first.
                auto changed = restatement.value_or(ColumnRestatement{});
                changed.details.column_type = change.new_type;
                return modify_statement(reference, change.column_name, std::move(changed));
            } else if constexpr (std::is_same_v<Change, records::SetNullable>) {
                auto changed = restatement.value_or(ColumnRestatement{});
                // Only the nullability differs from the fetched definition; type, default and the
                // rest are restated as they were.
                changed.details.is_nullable = change.nullable;
                return modify_statement(reference, change.column_name, std::move(changed));
            } else if constexpr (std::is_same_v<Change, records::SetDefault>) {
                // This form touches the default alone, which is why restated_column lists no
                // column for it.
                return fmt::format("ALTER TABLE {} ALTER COLUMN {} {}", reference,
                                   quote_mysql_ident(change.column_name),
                                   has_default(change.default_value) ? "SET DEFAULT " + *change.default_value
                                                                     : std::string("DROP DEFAULT"));
            } else {
                static_assert(std::is_same_v<Change, records::RenameTable>);
                // The new name is qualified with the same database, so the table stays in it
                // whichever database the session has selected.
                return fmt::format("RENAME TABLE {} TO {}", reference, table_reference(database, change.new_name));
            }
        },
        operation);
}

Result<void> apply_alter_operation(Connection &connection, const std::string &database, const std::string &table,
                                   const AlterTableOperation &operation, VersionQuery version) {
    auto restatement = restatement_for(connection, database, table, operation, version);
    if (!restatement) return std::move(restatement).error();
    // The dereference unwraps the result only; the optional inside may be empty and is passed on
    // as such.
    return connection.execute(alter_statement(database, table, operation, *restatement));
}

Task<void> alter_table(const Pool &pool, const std::string &database, const std::string &table,
                       const std::vector<AlterTableOperation> &operations, VersionQuery version) {
    if (auto rejection = alter_table_rejection(operations)) co_return make_error(std::move(*rejection));
    // Holds the name the table has at this point of the list, apart from the caller's original.
    std::string current = table;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        const auto &operation = operations[index];
        // A session is leased for each operation, so consecutive operations may run on different
        // ones and must not rely on session state left by an earlier one.
        auto lease = co_await pool.acquire();
        // The index equals the number of operations already applied: a failure at index 2 means
        // operations 0 and 1 took effect.
        if (!lease) co_return partially_applied_error(std::move(lease).error(), operations, index);
        auto session = std::move(lease).value();
        // Captures by reference, which holds because the run is awaited before current changes or
        // the loop moves on.
        auto applying = [&](Connection &connection) {
            return apply_alter_operation(connection, database, current, operation, version);
        };
        auto applied = co_await session->run(std::move(applying));
        if (!applied) co_return partially_applied_error(std::move(applied).error(), operations, index);
        // Updated only once the rename has succeeded: after renaming a to b, a following AddColumn
        // addresses b.
        if (const auto *rename = std::get_if<records::RenameTable>(&operation)) current = rename->new_name;
    }
    // An empty list also ends here, successfully and without having leased a session.
    co_return runtime::ok();
}

}  // namespace morvex::db::mysql_common
