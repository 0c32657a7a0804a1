// SQL Server session, transaction and row-filter judgements over user-typed SQL (the other
// engines' session judgement is in session_state.cpp). Invariant: every search for words or markers
// runs on text whose quoted literals are masked (when they can be), or on the code tokens of a
// statement, so what stands inside a literal never decides; the filter reasons keep their fixed
// texts and order.
#include "util/sql/checks.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/sql/code_tokens.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

constexpr std::array<std::string_view, 37> sql_server_session_options = {"ANSI_DEFAULTS",
                                                                         "ANSI_NULL_DFLT_OFF",
                                                                         "ANSI_NULL_DFLT_ON",
                                                                         "ANSI_NULLS",
                                                                         "ANSI_PADDING",
                                                                         "ANSI_WARNINGS",
                                                                         "ARITHABORT",
                                                                         "ARITHIGNORE",
                                                                         "CONCAT_NULL_YIELDS_NULL",
                                                                         "CONTEXT_INFO",
                                                                         "CURSOR_CLOSE_ON_COMMIT",
                                                                         "DATEFIRST",
                                                                         "DATEFORMAT",
                                                                         "DEADLOCK_PRIORITY",
                                                                         "FIPS_FLAGGER",
                                                                         "FMTONLY",
                                                                         "FORCEPLAN",
                                                                         "IDENTITY_INSERT",
                                                                         "IMPLICIT_TRANSACTIONS",
                                                                         "LANGUAGE",
                                                                         "LOCK_TIMEOUT",
                                                                         "NOCOUNT",
                                                                         "NOEXEC",
                                                                         "NUMERIC_ROUNDABORT",
                                                                         "OFFSETS",
                                                                         "PARSEONLY",
                                                                         "QUERY_GOVERNOR_COST_LIMIT",
                                                                         "QUOTED_IDENTIFIER",
                                                                         "REMOTE_PROC_TRANSACTIONS",
                                                                         "ROWCOUNT",
                                                                         "SHOWPLAN_ALL",
                                                                         "SHOWPLAN_TEXT",
                                                                         "SHOWPLAN_XML",
                                                                         "STATISTICS",
                                                                         "TEXTSIZE",
                                                                         "TRANSACTION",
                                                                         "XACT_ABORT"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N> &choices) {
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Masked text where the quotes close; the text as it stands where one does not.
std::string masked_or_as_is(std::string_view text) {
    return mask_quoted_literals(text, SqlDialect::Generic).value_or(std::string(text));
}

// ---- row filters --------------------------------------------------------------------------------

// Whether a keyword at `at` begins a token: after the start, after any code point that cannot go
// on with a name (a closing quote, a parenthesis, an operator), or where a number ends, which it
// may do before letters (1UNION, 1e0UNION), and after MySQL's \N.
bool begins_token(std::u32string_view cps, std::size_t at) {
    if (at == 0 || !is_word_char(cps[at - 1])) return true;
    std::size_t run = at - 1;
    while (run > 0 && is_word_char(cps[run - 1])) --run;
    if (is_ascii_digit(cps[run])) return true;
    return run + 1 == at && cps[run] == 'N' && run > 0 && cps[run - 1] == '\\';
}

// `words`: the upper-cased masked filter, its whitespace runs made single blanks. A second query
// joins by UNION [ALL | DISTINCT] followed by SELECT, TABLE, VALUES or a parenthesis; nothing needs
// to follow it.
bool has_union_query(std::string_view words) {
    static constexpr std::array<std::u32string_view, 4> queries = {U"SELECT", U"TABLE", U"VALUES", U"("};
    const CodePoints cps = decode_utf8(words);
    const auto starts_with = [&](std::size_t at, std::u32string_view word) {
        return cps.compare(at, word.size(), word) == 0;
    };
    const auto past_blank = [&](std::size_t at) { return at < cps.size() && cps[at] == ' ' ? at + 1 : at; };
    for (auto at = cps.find(U"UNION"); at != CodePoints::npos; at = cps.find(U"UNION", at + 1)) {
        if (!begins_token(cps, at)) continue;
        std::size_t query = past_blank(at + 5);
        for (std::u32string_view quantifier : {std::u32string_view(U"ALL"), std::u32string_view(U"DISTINCT")}) {
            const std::size_t after = query + quantifier.size();
            if (starts_with(query, quantifier) && (after == cps.size() || !is_word_char(cps[after]))) {
                query = past_blank(after);
                break;
            }
        }
        if (std::any_of(queries.begin(), queries.end(), [&](auto word) { return starts_with(query, word); })) {
            return true;
        }
    }
    return false;
}

// A parenthesised query: "(SELECT", "(TABLE t", the shorthand of (SELECT * FROM t), and "(WITH c AS
// (...) SELECT ...)". TABLE and WITH count as whole words only: (withdrawn > 0) is a condition.
bool has_nested_query(std::string_view words) {
    if (contains_any(words, {"(SELECT", "( SELECT"})) return true;
    static constexpr std::array<std::u32string_view, 4> word_forms = {U"(TABLE", U"( TABLE", U"(WITH", U"( WITH"};
    const CodePoints cps = decode_utf8(words);
    for (std::u32string_view form : word_forms) {
        for (auto at = cps.find(form); at != CodePoints::npos; at = cps.find(form, at + 1)) {
            const std::size_t after = at + form.size();
            if (after == cps.size() || !is_word_char(cps[after])) return true;
        }
    }
    return false;
}

// ---- one T-SQL condition or expression -----------------------------------------------------------

constexpr std::string_view sql_server_second_statement = "statement keyword or unbalanced parenthesis outside quotes";

// The reserved T-SQL words that begin a statement. T-SQL runs a statement that follows another
// without any separator, and none of them can stand at the top level of a condition or a value.
constexpr std::array<std::string_view, 48> sql_server_statement_words = {
    "ALTER",    "BACKUP",  "BEGIN",      "BREAK",      "BULK",     "CHECKPOINT",  "CLOSE",   "COMMIT",
    "CONTINUE", "CREATE",  "DBCC",       "DEALLOCATE", "DECLARE",  "DELETE",      "DENY",    "DROP",
    "EXEC",     "EXECUTE", "FETCH",      "GOTO",       "GRANT",    "IF",          "INSERT",  "KILL",
    "MERGE",    "OPEN",    "PRINT",      "RAISERROR",  "READTEXT", "RECONFIGURE", "RESTORE", "RETURN",
    "REVERT",   "REVOKE",  "ROLLBACK",   "SAVE",       "SELECT",   "SET",         "SETUSER", "SHUTDOWN",
    "TRUNCATE", "UPDATE",  "UPDATETEXT", "USE",        "WAITFOR",  "WHILE",       "WITH",    "WRITETEXT"};

// Whether a quoted name or literal token ends with the closer of its opening quote; the scanner
// lets an unterminated one run to the end of the text.
bool is_closed(std::string_view quoted) {
    const char close = quoted.front() == '[' ? ']' : quoted.front();
    for (std::size_t at = 1; at < quoted.size(); ++at) {
        if (quoted[at] != close) continue;
        if (at + 1 == quoted.size()) return true;
        ++at;  // the closer written twice stays inside
    }
    return false;
}

bool all_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the word begins a statement: it is a statement word, or a number that the T-SQL lexer
// ends right before one (1DELETE reads as 1 DELETE, and 1.E5DELETE as 1.E5 DELETE).
bool begins_statement(std::string_view code, const CodeToken &word) {
    const std::string_view text = word.text;
    return std::any_of(sql_server_statement_words.begin(), sql_server_statement_words.end(), [&](auto keyword) {
        if (!text.ends_with(keyword)) return false;
        const std::string_view number = text.substr(0, text.size() - keyword.size());
        if (number.empty() || is_ascii_digit(static_cast<unsigned char>(number.front()))) return true;
        const bool exponent = number.front() == 'E' && all_ascii_digits(number.substr(1));
        return exponent && word.begin >= 2 && code[word.begin - 1] == '.' &&
               is_ascii_digit(static_cast<unsigned char>(code[word.begin - 2]));
    });
}

// ---- SQL Server and transactions ----------------------------------------------------------------

bool is_sql_server_token_separator(char32_t cp) { return cp != '@' && !is_word_char(cp); }

// The first three code tokens after leading comments, one space apart: COMMIT/* done */ still commits.
std::string transaction_head(std::string_view statement) {
    CodeScanner scanner(statement, Reading::Standard);
    std::string head;
    for (int words = 0; words < 3; ++words) {
        const std::string token = scanner.next();
        if (token.empty()) break;
        if (!head.empty()) head += ' ';
        head += token;
    }
    return head;
}

}  // namespace

bool sql_server_changes_session_state(std::string_view script) {
    const std::string upper = ascii_upper(masked_or_as_is(script));
    const auto tokens = split_tokens(upper, is_sql_server_token_separator);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        const std::string_view next = i + 1 < tokens.size() ? tokens[i + 1] : std::string_view();
        if (token == "SET" && is_one_of(next, sql_server_session_options)) return true;
        if ((token == "EXEC" || token == "EXECUTE") && next == "AS") return true;
        if (token == "SETUSER" || token == "SP_SET_SESSION_CONTEXT") return true;
    }
    return false;
}

TransactionState transaction_state_after(const std::vector<std::string> &statements) {
    TransactionState state = TransactionState::NotSeen;
    for (const std::string &statement : statements) {
        const std::string head = transaction_head(statement);
        const std::string_view first = std::string_view(head).substr(0, head.find(' '));
        const bool ends = ((first == "END" || first == "COMMIT" || first == "ABORT" || first == "ROLLBACK") &&
                           !head.starts_with("ROLLBACK TO")) ||
                          head.starts_with("PREPARE TRANSACTION");
        if (ends) {
            state = head.find("AND CHAIN") != std::string::npos ? TransactionState::Open : TransactionState::Closed;
        } else if ((first == "BEGIN" && !head.starts_with("BEGIN ATOMIC") && !head.starts_with("BEGIN NOT ATOMIC")) ||
                   head.starts_with("START TRANSACTION")) {
            state = TransactionState::Open;
        }
    }
    return state;
}

std::optional<std::string_view> row_filter_rejection(std::string_view filter, SqlDialect dialect) {
    const auto masked = mask_quoted_literals(trim(filter), dialect);
    if (!masked) return "unterminated quoted string";
    if (masked->find(';') != std::string::npos) return "statement terminator (`;`)";
    // MySQL also reads "#" as a line comment, CQL "//": either would hide whatever the query adds
    // after the filter.
    const bool mysql_comment = dialect == SqlDialect::MySql && masked->find('#') != std::string::npos;
    if (mysql_comment || contains_any(*masked, {"--", "/*", "*/"})) {
        return dialect == SqlDialect::Cql ? "CQL comment markers (`--` / `/* */`)"
                                          : "SQL comment markers (`--` / `/* */`)";
    }
    if (dialect == SqlDialect::Cql && masked->find("//") != std::string::npos) return "CQL line comment marker (`//`)";
    const std::string upper = unicode_upper(*masked);
    const std::string words = fmt::format("{}", fmt::join(split_tokens(upper, is_whitespace), " "));
    if (has_nested_query(words)) return "nested `(SELECT ...)` subquery";
    if (has_union_query(words)) return "`UNION SELECT` clause";
    if (dialect == SqlDialect::SqlServer) return sql_server_statement_rejection(trim(filter));
    return std::nullopt;
}

std::optional<std::string_view> sql_server_statement_rejection(std::string_view text) {
    CodeScanner scanner(text, Reading::SqlServer);
    std::size_t depth = 0;
    while (auto token = scanner.next_token()) {
        switch (token->kind) {
        case CodeToken::Kind::Literal:
        case CodeToken::Kind::Name:
            if (!is_closed(token->text)) return "unterminated quoted string";
            break;
        case CodeToken::Kind::Symbol:
            if (token->text == "(") ++depth;
            if (token->text == ")" && depth-- == 0) return sql_server_second_statement;
            break;
        case CodeToken::Kind::Word:
            if (depth == 0 && begins_statement(text, *token)) return sql_server_second_statement;
            break;
        }
    }
    if (depth != 0) return sql_server_second_statement;
    return std::nullopt;
}

bool has_unsafe_sql_chars(std::string_view text) { return contains_any(text, {";", "--", "/*", "*/", "'"}); }

bool has_unsafe_default_chars(std::string_view text) { return contains_any(text, {";", "--", "/*", "*/"}); }

std::optional<std::string> column_text_rejection(std::string_view column, std::string_view data_type,
                                                 const std::optional<std::string> &default_value) {
    if (has_unsafe_sql_chars(data_type)) return fmt::format("Invalid character in data type for column {}", column);
    if (default_value && has_unsafe_default_chars(*default_value)) {
        return fmt::format("Invalid character in default value for column {}", column);
    }
    return std::nullopt;
}

}  // namespace morvex::util::sql
