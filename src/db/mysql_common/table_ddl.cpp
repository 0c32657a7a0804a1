// The CREATE TABLE, DROP and TRUNCATE texts and the checks of typed SQL (see table_ddl.hpp).
// Invariant: an object type picks one of the fixed keywords and is never written into a statement
// itself.
#include "db/mysql_common/table_ddl.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mysql_common/literals.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

// The check and the writer of the column item both ask this, so a default the check passes over as
// empty is never written either.
bool has_default(const std::optional<std::string> &value) { return value.has_value() && !value->empty(); }

// Whether a "#" stands outside every quoted section, or a section is left open (its end, and so
// whether the "#" is quoted, then depends on what follows the text in the statement).
bool hash_outside_quotes(std::string_view text, bool backslash_escapes) {
    char open = 0;  // the quote of the section the scan is in
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open == 0) {
            if (c == '#') return true;
            if (c == '\'' || c == '"' || c == '`') open = c;
        } else if (backslash_escapes && c == '\\' && open != '`') {
            // Steps over the escaped character, so an escaped quote does not close the section.
            // Backticks are exempt because MySQL reads a backslash inside a quoted name as a plain
            // character. A backslash at the very end moves the index past the text; the loop then
            // stops with the section still open.
            ++i;
        } else if (c == open) {
            // A doubled quote stands for one quote character within the section. In 'it''s #1' the
            // scan stays inside until the last quote, so the "#" counts as quoted.
            if (i + 1 < text.size() && text[i + 1] == open) {
                ++i;
            } else {
                open = 0;
            }
        }
    }
    return open != 0;
}

// Only the name is quoted; the type and the default go in as typed, so the column must have passed
// column_text_rejection first. A column id of type int, not nullable and with default 0, becomes
// `id` int NOT NULL DEFAULT 0.
std::string column_item(const records::ColumnDefinition &column) {
    std::string item = fmt::format("{} {}", quote_mysql_ident(column.name), column.data_type);
    if (!column.is_nullable) item += " NOT NULL";
    if (has_default(column.default_value)) item += " DEFAULT " + *column.default_value;
    return item;
}

}  // namespace

std::string table_reference(std::string_view database, std::string_view name) {
    return quote_mysql_ident(database) + "." + quote_mysql_ident(name);
}

bool is_unsafe_type_text(std::string_view type) {
    // The explicit length keeps the NUL in the search set. Built from the literal alone, the view
    // would end before it and look for "#" only.
    constexpr std::string_view comment_or_end("#\0", 2);
    return util::sql::has_unsafe_sql_chars(type) || type.find_first_of(comment_or_end) != std::string_view::npos;
}

bool is_unsafe_default_text(std::string_view default_value) {
    if (util::sql::has_unsafe_default_chars(default_value) || default_value.find('\0') != std::string_view::npos) {
        return true;
    }
    // This exit has to come before the scans: hash_outside_quotes also answers true for a section
    // left open, which matters only when there is a "#" to place.
    if (default_value.find('#') == std::string_view::npos) return false;
    // The session may or may not read backslashes as escapes: "'a\' #'" is quoted in one reading only.
    return hash_outside_quotes(default_value, true) || hash_outside_quotes(default_value, false);
}

std::optional<std::string> column_text_rejection(const records::ColumnDefinition &column) {
    if (is_unsafe_type_text(column.data_type)) {
        return fmt::format("Invalid character in data type for column {}", column.name);
    }
    if (has_default(column.default_value) && is_unsafe_default_text(*column.default_value)) {
        return fmt::format("Invalid character in default value for column {}", column.name);
    }
    return std::nullopt;
}

Result<std::string> first_row_text(const Rows &rows, std::size_t column) {
    if (rows.empty()) return make_error("no rows returned by a query that expected to return at least one row");
    if (auto text = rows.text(0, column)) return std::move(*text);
    // An index beyond the columns has no name to report, so its number stands in for it in the
    // message.
    const std::string name = column < rows.columns.size() ? rows.columns[column].name : std::to_string(column);
    return make_error(fmt::format("error occurred while decoding column \"{}\": the value is not text", name));
}

std::optional<std::string> create_table_rejection(const std::vector<records::ColumnDefinition> &columns) {
    if (columns.empty()) return "At least one column is required";
    for (const auto &column : columns) {
        if (auto rejection = column_text_rejection(column)) return rejection;
    }
    return std::nullopt;
}

std::string create_table_statement(std::string_view database, std::string_view table_name,
                                   const std::vector<records::ColumnDefinition> &columns) {
    std::vector<std::string> items;
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        items.push_back(column_item(column));
        // Keys are gathered in list order, which becomes the column order of a composite key: a
        // and b both marked give PRIMARY KEY (`a`, `b`). They share one trailing item because a
        // table takes a single primary key, so a clause on each column would fail as soon as two
        // are marked.
        if (column.is_primary_key) keys.push_back(quote_mysql_ident(column.name));
    }
    if (!keys.empty()) items.push_back(fmt::format("PRIMARY KEY ({})", fmt::join(keys, ", ")));
    return fmt::format("CREATE TABLE {} (\n    {}\n)", table_reference(database, table_name),
                       fmt::join(items, ",\n    "));
}

Task<void> create_table(const Pool &pool, const std::string &database, const std::string &table_name,
                        const std::vector<records::ColumnDefinition> &columns) {
    // Has to run before the statement is built, since create_table_statement writes types and
    // defaults unescaped and checks nothing itself.
    if (auto rejection = create_table_rejection(columns)) co_return make_error(std::move(*rejection));
    auto creating = execute_on(pool, create_table_statement(database, table_name, columns));
    co_return co_await std::move(creating);
}

Task<void> drop_object(const Pool &pool, const std::string &database, const std::string &object_name,
                       const std::string &object_type) {
    const std::string_view kind = util::sql::unicode_upper(object_type) == "VIEW" ? "VIEW" : "TABLE";
    auto dropping = execute_on(pool, fmt::format("DROP {} IF EXISTS {}", kind, table_reference(database, object_name)));
    co_return co_await std::move(dropping);
}

// MySQL commits implicitly on TRUNCATE, so the emptying cannot be rolled back; it also restarts
// the table's AUTO_INCREMENT counter.
Task<void> truncate_table(const Pool &pool, const std::string &database, const std::string &table_name) {
    auto emptying = execute_on(pool, "TRUNCATE TABLE " + table_reference(database, table_name));
    co_return co_await std::move(emptying);
}

}  // namespace morvex::db::mysql_common
