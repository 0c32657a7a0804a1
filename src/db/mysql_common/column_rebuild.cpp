// Reading a column's attributes and writing its definition back (see column_rebuild.hpp).
// Invariant: letter case is changed on ASCII letters only, so byte positions found in the
// lower-cased EXTRA text are positions in the text as read.
#include "db/mysql_common/column_rebuild.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/table_ddl.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

using util::ascii_lower;
using util::ascii_upper;
using util::sql::trim;

// The aliases are the names that fetch_column_details looks up in the result, so an alias and its
// lookup have to change together. The placeholders are bound in the order database, table, column.
constexpr std::string_view column_details_query =
    "SELECT CAST(COLUMN_TYPE AS CHAR) AS COLUMN_TYPE, CAST(IS_NULLABLE AS CHAR) AS IS_NULLABLE, "
    "CAST(COLUMN_DEFAULT AS CHAR) AS COLUMN_DEFAULT, CAST(EXTRA AS CHAR) AS EXTRA, "
    "CAST(COLUMN_COMMENT AS CHAR) AS COLUMN_COMMENT, CAST(CHARACTER_SET_NAME AS CHAR) AS CHARACTER_SET_NAME, "
    "CAST(COLLATION_NAME AS CHAR) AS COLLATION_NAME, CAST(GENERATION_EXPRESSION AS CHAR) AS GENERATION_EXPRESSION "
    "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?";

// A column-level CHECK of MariaDB names only its own column, always in backticks; its constraint
// keeps the column's first name through a RENAME COLUMN, so the clause finds it, the name only breaks ties.
constexpr std::string_view column_check_query =
    "SELECT CAST(CHECK_CLAUSE AS CHAR) AS CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
    "WHERE CONSTRAINT_SCHEMA = ? AND TABLE_NAME = ? AND LEVEL = 'Column' AND LOCATE(?, CHECK_CLAUSE) > 0 "
    "ORDER BY CONSTRAINT_NAME = ? DESC LIMIT 1";

// The search is case-sensitive, so callers looking for a keyword pass text that is already
// lower-cased.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Reads the first row only. A column name absent from the result gives nullopt instead of an
// error.
std::optional<std::string> text_of(const Rows &rows, std::string_view column) {
    const auto index = rows.column_index(column);
    return index ? rows.text(0, *index) : std::nullopt;
}

// An empty text becomes none, so mysql_column_definition can test for presence alone. An empty
// GENERATION_EXPRESSION kept as a value would turn an ordinary column into "GENERATED ALWAYS AS
// ()".
std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Character set and collation belong to the character types only, and only once.
bool takes_character_set(std::string_view column_type) {
    const std::string lower = ascii_lower(column_type);
    if (contains(lower, "character set") || contains(lower, "charset") || contains(lower, "collate")) return false;
    const std::string_view type = trim(lower);
    static constexpr std::array<std::string_view, 8> textual = {"char",       "varchar",  "tinytext", "text",
                                                                "mediumtext", "longtext", "enum",     "set"};
    for (const std::string_view name : textual) {
        if (type == name) return true;
        // The name has to be followed by '(' or a space to count as a whole word: "varchar(20)"
        // passes by the '(' at position 7. The size test comes first, so the index stays inside
        // the text.
        const bool sized_or_qualified = type.size() > name.size() &&
                                        (type[name.size()] == '(' || type[name.size()] == ' ');
        if (type.starts_with(name) && sized_or_qualified) return true;
    }
    return false;
}

// A bare time function (CURRENT_TIMESTAMP, now(), current_timestamp(3)): written as the server gave it.
bool is_time_function_default(std::string_view default_text) {
    const std::string upper = ascii_upper(trim(default_text));
    // Without a parenthesis this is npos, and the substr below then takes the whole text as the
    // name. For "current_timestamp(3)" it is 17, which leaves CURRENT_TIMESTAMP.
    const std::size_t paren = upper.find('(');
    const std::string_view name = trim(std::string_view(upper).substr(0, paren));
    static constexpr std::array<std::string_view, 6> functions = {
        "NOW", "LOCALTIME", "CURRENT_DATE", "CURRENT_TIME", "LOCALTIMESTAMP", "CURRENT_TIMESTAMP"};
    for (const std::string_view function : functions) {
        // A text that opens a parenthesis must also end with one: "now() + interval 1 day" has the
        // name NOW but ends in a letter, so it is no bare call.
        if (name == function) return paren == std::string::npos || upper.ends_with(')');
    }
    return false;
}

// MariaDB lists a default as the SQL expression it is ('abc', 5, NULL, current_timestamp()); MySQL
// lists a constant as its bare value and flags an expression as DEFAULT_GENERATED.
std::optional<std::string> default_clause(const std::string &value, std::string_view extra_lower, bool is_mariadb,
                                          Backslashes backslashes) {
    // The value is already SQL here, so quoting it would turn an expression into a string. An
    // unquoted NULL yields no clause; a default that is the string 'null' keeps its quotes and so
    // does not match.
    if (is_mariadb) {
        if (ascii_lower(trim(value)) == "null") return std::nullopt;
        return "DEFAULT " + value;
    }
    // Tested before the default_generated flag, so that CURRENT_TIMESTAMP stays bare even when
    // EXTRA carries the flag, instead of being wrapped in parentheses below.
    if (is_time_function_default(value)) return "DEFAULT " + value;
    if (contains(extra_lower, "default_generated")) {
        const std::string_view expression = trim(value);
        if (!expression.empty() && expression.front() == '(' && expression.back() == ')') {
            return fmt::format("DEFAULT {}", expression);
        }
        // MySQL takes a general expression as a default only in parentheses, so uuid() becomes
        // DEFAULT (uuid()).
        return fmt::format("DEFAULT ({})", expression);
    }
    // The minimum of three characters keeps one quote from counting as both the opening and the
    // closing one, as it would in the two-character text b'.
    const bool bit_literal = value.size() >= 3 && (value.starts_with("b'") || value.starts_with("B'")) &&
                             value.ends_with('\'');
    if (bit_literal) return "DEFAULT " + value;
    // Every other constant is quoted, numbers too: 5 becomes '5', which the server converts to the
    // column's type.
    return "DEFAULT " + mysql_string_literal(value, backslashes);
}

// The first word after "on update " in EXTRA, as the server wrote it.
std::optional<std::string> on_update_action(const std::string &extra, std::string_view extra_lower) {
    constexpr std::string_view marker = "on update ";
    // In "DEFAULT_GENERATED on update CURRENT_TIMESTAMP" the marker is found at 18 and is 10
    // characters long, so the word is read from position 28 of the original text.
    const std::size_t at = extra_lower.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const auto words = util::sql::split_tokens(std::string_view(extra).substr(at + marker.size()),
                                               util::sql::is_whitespace, 1);
    if (words.empty()) return std::nullopt;
    return std::string(words.front());
}

}  // namespace

// A version that reads as no text becomes an empty string, which is_mariadb_version answers with
// false; only a failed query is an error.
Result<std::string> server_version(Connection &connection) {
    auto rows = connection.query("SELECT VERSION() AS v");
    if (!rows) return std::move(rows).error();
    return text_of(*rows, "v").value_or("");
}

bool is_mariadb_version(std::string_view version) { return contains(ascii_lower(version), "mariadb"); }

// A version query that fails gives false, the same answer as for MySQL, and its error is not
// passed on.
bool is_mariadb_server(Connection &connection, VersionQuery version) {
    auto text = version(connection);
    return text && is_mariadb_version(*text);
}

Error column_not_found_error(std::string_view column, std::string_view table) {
    return make_error(fmt::format("Column {} not found in table {}", column, table));
}

// Leaves check_clause unset: the CHECK comes from fetch_column_check, and the caller has to store
// it in the details before the definition is written.
Result<MySqlColumnDetails> fetch_column_details(Connection &connection, const std::string &database,
                                                const std::string &table, const std::string &column) {
    auto rows = connection.query(column_details_query, {database, table, column});
    if (!rows) return std::move(rows).error();
    if (rows->empty()) return column_not_found_error(column, table);
    // A missing column is passed on as columns.size(), an index no column has. The type is the one
    // attribute whose failed read ends the fetch; the others fall back to a default or to none.
    auto column_type = first_row_text(*rows, rows->column_index("COLUMN_TYPE").value_or(rows->columns.size()));
    if (!column_type) return std::move(column_type).error();

    MySqlColumnDetails details;
    details.column_type = std::move(column_type).value();
    const auto nullable = text_of(*rows, "IS_NULLABLE");
    // A missing or empty answer counts as nullable, so NOT NULL is written only when the server
    // gave some other text than YES.
    details.is_nullable = !nullable || nullable->empty() || util::ascii_iequals(*nullable, "YES");
    // Not passed through non_empty: an empty string is a real default and becomes DEFAULT '' on
    // MySQL, while none means no DEFAULT clause.
    details.column_default = text_of(*rows, "COLUMN_DEFAULT");
    details.extra = text_of(*rows, "EXTRA").value_or("");
    details.column_comment = text_of(*rows, "COLUMN_COMMENT").value_or("");
    details.character_set_name = non_empty(text_of(*rows, "CHARACTER_SET_NAME"));
    details.collation_name = non_empty(text_of(*rows, "COLLATION_NAME"));
    details.generation_expression = non_empty(text_of(*rows, "GENERATION_EXPRESSION"));
    return details;
}

// The name is searched for with its backticks, so `qty` is not found inside `qty_max`; the plain
// name serves only the ordering. No matching row is a success holding none, distinct from a failed
// query.
Result<std::optional<std::string>> fetch_column_check(Connection &connection, const std::string &database,
                                                      const std::string &table, const std::string &column) {
    auto rows = connection.query(column_check_query, {database, table, quote_mysql_ident(column), column});
    if (!rows) return std::move(rows).error();
    if (rows->empty()) return std::optional<std::string>();
    auto clause = first_row_text(*rows, 0);
    if (!clause) return std::move(clause).error();
    return std::optional<std::string>(std::move(clause).value());
}

// Appends the clauses in a fixed order; an int(11) column that is NOT NULL and auto_increment
// gives "int(11) NOT NULL AUTO_INCREMENT". The backslash mode must be that of the session that
// will run the statement, because the comment and plain defaults are quoted for it.
std::string mysql_column_definition(const MySqlColumnDetails &details, bool is_mariadb, Backslashes backslashes) {
    std::string definition = details.column_type;
    if (takes_character_set(details.column_type)) {
        if (details.character_set_name) definition += " CHARACTER SET " + *details.character_set_name;
        if (details.collation_name) definition += " COLLATE " + *details.collation_name;
    }
    const std::string extra = ascii_lower(details.extra);
    // A generated column takes none of DEFAULT, ON UPDATE and AUTO_INCREMENT, so those are written
    // only in the other branch.
    if (details.generation_expression) {
        // PERSISTENT is MariaDB's other word for STORED; without either word the column is written
        // as VIRTUAL.
        const bool stored = contains(extra, "stored") || contains(extra, "persistent");
        definition += fmt::format(" GENERATED ALWAYS AS ({}) {}", *details.generation_expression,
                                  stored ? "STORED" : "VIRTUAL");
        // MariaDB refuses NOT NULL on a generated column.
        if (!is_mariadb && !details.is_nullable) definition += " NOT NULL";
    } else {
        // NULL is spelled out because, with explicit_defaults_for_timestamp off, a TIMESTAMP
        // column without it becomes NOT NULL.
        definition += details.is_nullable ? " NULL" : " NOT NULL";
        if (details.column_default) {
            if (auto clause = default_clause(*details.column_default, extra, is_mariadb, backslashes)) {
                definition += " " + *clause;
            }
        }
        if (auto action = on_update_action(details.extra, extra)) definition += " ON UPDATE " + *action;
        if (contains(extra, "auto_increment")) definition += " AUTO_INCREMENT";
    }
    if (contains(extra, "invisible")) definition += " INVISIBLE";
    if (!details.column_comment.empty()) {
        definition += " COMMENT " + mysql_string_literal(details.column_comment, backslashes);
    }
    if (details.check_clause) definition += fmt::format(" CHECK ({})", *details.check_clause);
    return definition;
}

// Meant to be asked before any statement alters the column, since the message says it was left
// unchanged. The column comment is not examined: mysql_column_definition quotes it afresh for the
// session's mode.
std::optional<Error> restatement_refusal(const MySqlColumnDetails &details, bool is_mariadb, Backslashes backslashes,
                                         std::string_view column) {
    // In this mode the server reads a doubled backslash back as one, so the printed text restates
    // the same value.
    if (backslashes == Backslashes::escape) return std::nullopt;
    const auto has_backslash = [](const std::optional<std::string> &text) { return text && contains(*text, "\\"); };
    // Only a default copied as printed SQL matters: any on MariaDB, a flagged expression on MySQL.
    // A plain MySQL constant is quoted by default_clause for the mode, and a generated column's
    // default is not written. MariaDB's 'C:\\tmp', for instance, would gain a second backslash.
    const bool printed_default = !details.generation_expression && has_backslash(details.column_default) &&
                                 (is_mariadb || contains(ascii_lower(details.extra), "default_generated"));
    if (!printed_default && !has_backslash(details.generation_expression) && !has_backslash(details.check_clause)) {
        return std::nullopt;
    }
    return make_error(fmt::format(
        "Cannot restate column {}: its default, generation expression or CHECK holds a backslash, which the server "
        "prints doubled and this session (NO_BACKSLASH_ESCAPES) would store doubled; the column was left unchanged.",
        column));
}

}  // namespace morvex::db::mysql_common
