// The CREATE TABLE and ALTER TABLE texts and the checks that come before them (see table_ddl.hpp).
// Invariant: every check of a request runs before its first statement is sent.
#include "db/pg_common/table_ddl.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/alter_progress.hpp"
#include "db/pg_common/errors.hpp"
#include "db/pg_common/identifiers.hpp"
#include "util/sql/checks.hpp"

namespace morvex::db::pg_common {
namespace {

using records::AlterTableOperation;
using records::ColumnDefinition;

// An empty default is no default: the interface sends "" for a cleared field.
bool has_default(const std::optional<std::string> &value) { return value.has_value() && !value->empty(); }

// The view points into the string inside `value`, which must outlive it. An absent value gives an
// empty view, in which refuse_nul finds nothing to refuse.
std::string_view text_or_empty(const std::optional<std::string> &value) {
    return value ? std::string_view(*value) : std::string_view();
}

// Types and defaults are typed SQL written into the statement unchanged: neither may end the
// statement or comment out its rest, and a type may not open a literal either.
Result<void> check_typed_text(const ColumnDefinition &column) {
    if (auto rejection = util::sql::column_text_rejection(column.name, column.data_type, column.default_value)) {
        return make_error(std::move(*rejection));
    }
    return runtime::ok();
}

// Only these three kinds of operation carry SQL typed by the user. The others hold names, which
// alter_statement quotes, or a flag, so they pass here unchecked.
Result<void> check_typed_text(const AlterTableOperation &operation) {
    if (const auto *add = std::get_if<records::AddColumn>(&operation)) return check_typed_text(add->column);
    if (const auto *change = std::get_if<records::ChangeColumnType>(&operation)) {
        if (util::sql::has_unsafe_sql_chars(change->new_type)) return make_error("Invalid character in column type");
    }
    if (const auto *set = std::get_if<records::SetDefault>(&operation)) {
        // has_default comes first so that an absent value is never dereferenced. A cleared default
        // has no text to check, since it becomes DROP DEFAULT.
        if (has_default(set->default_value) && util::sql::has_unsafe_default_chars(*set->default_value)) {
            return make_error("Invalid character in default value");
        }
    }
    return runtime::ok();
}

// A text that goes into a statement, and how a refusal names it. The column's name comes first, so
// the descriptions that quote it never carry a NUL themselves.
struct SentText {
    // Owned, because most descriptions are put together on the spot, while `text` is only a view
    // into the request and must not outlive it.
    std::string what;
    std::string_view text;
};

// A column id gives "column name", "data type of column id" and "default value of column id", in
// that order. check_request stops at the first refusal, so the order decides which one is
// reported.
std::vector<SentText> sent_texts(const ColumnDefinition &column) {
    return {{"column name", column.name},
            {"data type of column " + column.name, column.data_type},
            {"default value of column " + column.name, text_or_empty(column.default_value)}};
}

// Picks the texts by the operation's type at compile time; an added column is handed to the
// overload above.
std::vector<SentText> sent_texts(const AlterTableOperation &operation) {
    return std::visit(
        [](const auto &change) -> std::vector<SentText> {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                return sent_texts(change.column);
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return {{"column name", change.old_name}, {"new column name", change.new_name}};
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                return {{"column name", change.column_name},
                        {"new type of column " + change.column_name, change.new_type}};
            } else if constexpr (std::is_same_v<Change, records::SetDefault>) {
                return {{"column name", change.column_name},
                        {"default value of column " + change.column_name, text_or_empty(change.default_value)}};
            } else if constexpr (std::is_same_v<Change, records::RenameTable>) {
                return {{"new table name", change.new_name}};
            } else {
                // Takes the kinds whose only text is a column name, DropColumn and SetNullable. A
                // new kind that has a column_name would land here too, so any further text it
                // carries needs a branch of its own or it goes unchecked for U+0000.
                return {{"column name", change.column_name}};
            }
        },
        operation);
}

// Every item's own checks in list order first, so their messages decide; then U+0000 anywhere in
// what the request would send.
template <class Item>
Result<void> check_request(const std::string &schema, const std::string &table_name, const std::vector<Item> &items) {
    // The overloads of check_typed_text and sent_texts let this one template serve both the
    // columns of a new table and the operations on an existing one.
    for (const auto &item : items) {
        auto checked = check_typed_text(item);
        if (!checked) return checked;
    }
    std::vector<SentText> texts{{"schema name", schema}, {"table name", table_name}};
    for (const auto &item : items) {
        auto of_item = sent_texts(item);
        // The copied entries stay valid after of_item is gone, because their views point into
        // `items` and not into of_item.
        texts.insert(texts.end(), of_item.begin(), of_item.end());
    }
    for (const auto &[what, text] : texts) {
        auto nul_free = refuse_nul(text, what);
        if (!nul_free) return nul_free;
    }
    return runtime::ok();
}

// "name" type [NOT NULL] [DEFAULT expr]: a key column gets no NOT NULL of its own, the key says it.
std::string column_text(const ColumnDefinition &column) {
    // A column qty of type integer that is not nullable and has default 0 gives "qty" integer NOT
    // NULL DEFAULT 0. The type and the default go in unquoted, so check_request must have passed
    // before this runs.
    std::string text = fmt::format("{} {}", quote_pg_ident(column.name), column.data_type);
    if (!column.is_nullable) text += " NOT NULL";
    if (has_default(column.default_value)) text += " DEFAULT " + *column.default_value;
    return text;
}

// Columns id (the key) and note give the lines "id" integer, "note" text and PRIMARY KEY ("id").
// Several key columns form one composite key in the order of the column list.
std::string create_statement(const std::string &schema, const std::string &table_name,
                             const std::vector<ColumnDefinition> &columns) {
    std::vector<std::string> lines;
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        lines.push_back(column_text(column));
        if (column.is_primary_key) keys.push_back(quote_pg_ident(column.name));
    }
    // Without a key column the line is left out, since an empty PRIMARY KEY () is a syntax error.
    if (!keys.empty()) lines.push_back(fmt::format("PRIMARY KEY ({})", fmt::join(keys, ", ")));
    return fmt::format("CREATE TABLE {} (\n    {}\n)", qualified_name(schema, table_name), fmt::join(lines, ",\n    "));
}

// BEGIN, the statements and COMMIT on one connection; the first failure rolls back all that ran.
// A connection still inside a transaction (a failed ROLLBACK, or the call given up halfway) is not
// kept by the pool, which closes it and so makes the server roll back.
Task<void> run_in_transaction(const Pool &pool, std::vector<std::string> statements) {
    // One lease covers the whole list, because a transaction belongs to a single session; query_on
    // per statement could spread it over several.
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    // BEGIN and COMMIT join the list so that a failure of either takes the same path as a failed
    // statement.
    statements.insert(statements.begin(), "BEGIN");
    statements.emplace_back("COMMIT");
    for (const auto &statement : statements) {
        auto running = connection->query(statement);
        auto ran = co_await std::move(running);
        if (ran) continue;
        // A failed statement leaves the session in an aborted transaction, which needs the
        // ROLLBACK. After a failed BEGIN, or a COMMIT the server turned into a rollback, the
        // session is idle and there is nothing to undo. The outcome of the ROLLBACK is dropped so
        // that the caller gets the error that started it.
        if (connection->usable() && connection->transaction_status() != PQTRANS_IDLE) {
            auto rolling = connection->query("ROLLBACK");
            (void)co_await std::move(rolling);
        }
        // Asked only after the ROLLBACK, since that may be the call that breaks the connection.
        if (!connection->usable()) connection.mark_for_close();
        co_return std::move(ran).error();
    }
    co_return runtime::ok();
}

}  // namespace

// `table` goes in as it stands, so it must already be quoted, as qualified_name does. Types and
// defaults are not checked here either; alter_table runs check_request before it calls this.
std::string alter_statement(const std::string &table, const AlterTableOperation &operation) {
    return std::visit(
        [&](const auto &change) {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                return fmt::format("ALTER TABLE {} ADD COLUMN {}", table, column_text(change.column));
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return fmt::format("ALTER TABLE {} DROP COLUMN {}", table, quote_pg_ident(change.column_name));
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", table, quote_pg_ident(change.old_name),
                                   quote_pg_ident(change.new_name));
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                return fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {}", table, quote_pg_ident(change.column_name),
                                   change.new_type);
            } else if constexpr (std::is_same_v<Change, records::SetNullable>) {
                return fmt::format("ALTER TABLE {} ALTER COLUMN {} {}", table, quote_pg_ident(change.column_name),
                                   change.nullable ? "DROP NOT NULL" : "SET NOT NULL");
            } else if constexpr (std::is_same_v<Change, records::SetDefault>) {
                // A default of 0 gives SET DEFAULT 0, while an absent or empty one gives DROP
                // DEFAULT. The value is dereferenced only in the first case.
                return fmt::format("ALTER TABLE {} ALTER COLUMN {} {}", table, quote_pg_ident(change.column_name),
                                   has_default(change.default_value) ? "SET DEFAULT " + *change.default_value
                                                                     : std::string("DROP DEFAULT"));
            } else {
                // Makes a new kind of operation a compile error until it gets a branch, so it
                // can't be taken for a table rename.
                static_assert(std::is_same_v<Change, records::RenameTable>);
                // The new name carries no schema, because RENAME TO takes a bare name and leaves
                // the table in its schema.
                return fmt::format("ALTER TABLE {} RENAME TO {}", table, quote_pg_ident(change.new_name));
            }
        },
        operation);
}

Task<void> run_ddl_statement(const Pool &pool, std::string sql) {
    auto running = query_on(pool, std::move(sql));
    auto ran = co_await std::move(running);
    if (!ran) co_return std::move(ran).error();
    co_return runtime::ok();
}

// libpq takes statement text as a C string, so a NUL inside would cut the statement off at that
// point. The search covers the view's full length and does not stop at the first NUL as a C string
// function would.
Result<void> refuse_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') == std::string_view::npos) return runtime::ok();
    return nul_character_refused(what);
}

// Each part is quoted by itself, so a dot inside a name stays part of it: schema a.b and table t
// give "a.b"."t".
std::string qualified_name(std::string_view schema, std::string_view name) {
    return quote_pg_ident(schema) + "." + quote_pg_ident(name);
}

Task<void> create_table(const Pool &pool, const std::string &schema, const std::string &table_name,
                        const std::vector<ColumnDefinition> &columns) {
    // Refused ahead of the other checks, so an empty list gets this message whatever the names
    // hold.
    if (columns.empty()) co_return make_error("At least one column is required");
    auto checked = check_request(schema, table_name, columns);
    if (!checked) co_return checked;

    auto creating = run_ddl_statement(pool, create_statement(schema, table_name, columns));
    co_return co_await std::move(creating);
}

Task<void> alter_table(const Pool &pool, const std::string &schema, const std::string &table_name,
                       const std::vector<AlterTableOperation> &operations, AlterScope scope) {
    auto checked = check_request(schema, table_name, operations);
    if (!checked) co_return checked;
    // Comes after the checks, so a table name with U+0000 is refused even with no operations. It
    // also keeps an empty list from sending a bare BEGIN and COMMIT.
    if (operations.empty()) co_return runtime::ok();

    std::vector<std::string> statements;
    std::string current = table_name;
    for (const auto &operation : operations) {
        // `current` changes only after the statement is built, as the rename itself must address
        // the old name. Renaming t to u and then dropping a column gives one statement on "s"."t"
        // and the next on "s"."u".
        statements.push_back(alter_statement(qualified_name(schema, current), operation));
        if (const auto *rename = std::get_if<records::RenameTable>(&operation)) current = rename->new_name;
    }
    if (scope == AlterScope::one_transaction) {
        auto running = run_in_transaction(pool, std::move(statements));
        co_return co_await std::move(running);
    }
    // Each statement commits by itself here. When one fails, index equals the number already
    // applied: a failure at index 2 means that operations 0 and 1 stay in place, which
    // partially_applied_error is told.
    for (std::size_t index = 0; index < statements.size(); ++index) {
        auto altering = run_ddl_statement(pool, std::move(statements[index]));
        auto altered = co_await std::move(altering);
        if (!altered) co_return partially_applied_error(std::move(altered).error(), operations, index);
    }
    co_return runtime::ok();
}

}  // namespace morvex::db::pg_common
