// Session, transaction and row-filter judgements over user-typed SQL. Invariant: every search for
// words or markers runs on text whose quoted literals are masked (when they can be), or on the code
// tokens of a statement, so what stands inside a literal never decides; the filter reasons keep
// their fixed texts and order.
#include "util/sql/checks.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

constexpr std::array<std::string_view, 37> sql_server_session_options = {
    "ANSI_DEFAULTS", "ANSI_NULL_DFLT_OFF", "ANSI_NULL_DFLT_ON", "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS",
    "ARITHABORT", "ARITHIGNORE", "CONCAT_NULL_YIELDS_NULL", "CONTEXT_INFO", "CURSOR_CLOSE_ON_COMMIT", "DATEFIRST",
    "DATEFORMAT", "DEADLOCK_PRIORITY", "FIPS_FLAGGER", "FMTONLY", "FORCEPLAN", "IDENTITY_INSERT",
    "IMPLICIT_TRANSACTIONS", "LANGUAGE", "LOCK_TIMEOUT", "NOCOUNT", "NOEXEC", "NUMERIC_ROUNDABORT", "OFFSETS",
    "PARSEONLY", "QUERY_GOVERNOR_COST_LIMIT", "QUOTED_IDENTIFIER", "REMOTE_PROC_TRANSACTIONS", "ROWCOUNT",
    "SHOWPLAN_ALL", "SHOWPLAN_TEXT", "SHOWPLAN_XML", "STATISTICS", "TEXTSIZE", "TRANSACTION", "XACT_ABORT"};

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

// ---- code tokens --------------------------------------------------------------------------------

bool is_ascii_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// The code point that ends just before byte `pos` (pos > 0); a malformed byte reads as U+FFFD.
char32_t code_point_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t end = start;
    const char32_t cp = next_code_point(text, end);
    return end == pos ? cp : U'\uFFFD';
}

// An E string: the quote follows an "E" or "e" that begins the text or follows a non-word code point.
bool is_e_string(std::string_view text, std::size_t quote) {
    if (quote == 0 || (text[quote - 1] != 'E' && text[quote - 1] != 'e')) return false;
    return quote == 1 || !is_word_char(code_point_before(text, quote - 1));
}

// The byte after the quote that closes the one at `open` (a doubled quote stays inside), or the end.
std::size_t quoted_end(std::string_view text, std::size_t open, bool escapes) {
    const char quote = text[open];
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (escapes && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (i + 1 >= text.size() || text[i + 1] != quote) return i + 1;
            ++i;
        }
    }
    return text.size();
}

// The byte after a dollar-quoted body opened at `open`, or `open` when no delimiter opens there: a
// dollar quote only starts where a token can, and its tag does not start with a digit.
std::size_t dollar_quoted_end(std::string_view text, std::size_t open) {
    if (open > 0) {
        const char32_t before = code_point_before(text, open);
        if (is_word_char(before) || before == '$') return open;
    }
    std::size_t tag_end = open + 1;
    for (std::size_t at = tag_end; at < text.size() && is_word_char(next_code_point(text, at));) tag_end = at;
    if (tag_end >= text.size() || text[tag_end] != '$' ||
        (tag_end > open + 1 && is_ascii_digit(static_cast<unsigned char>(text[open + 1])))) {
        return open;
    }
    const std::string_view delimiter = text.substr(open, tag_end + 1 - open);
    const auto close = text.find(delimiter, tag_end + 1);
    return close == std::string_view::npos ? text.size() : close + delimiter.size();
}

// The code of a statement, one token at a time: words ASCII upper-cased, double-quoted and
// backquoted names as written (quotes included, so they never equal a keyword), any other code
// point but whitespace alone. Single-quoted literals (Generic rule; backslash escapes only in an E
// string), dollar-quoted bodies and comments yield nothing, so neither what a literal holds nor what
// a comment says can decide, and words glued to them still stand apart. "#" is no comment here
// (PostgreSQL's operators use it); callers skip leading comments of every kind first.
class CodeScanner {
public:
    explicit CodeScanner(std::string_view text) : text_(text) {}

    // The next token; the empty text once the code has ended.
    std::string next() {
        while (pos_ < text_.size()) {
            const std::size_t start = pos_;
            const char32_t cp = next_code_point(text_, pos_);
            const std::string_view rest = text_.substr(start);
            const std::size_t dollar_end = cp == '$' ? dollar_quoted_end(text_, start) : start;
            if (is_whitespace(cp)) continue;
            if (rest.starts_with("--")) {
                pos_ = std::min(text_.find('\n', start), text_.size());
            } else if (rest.starts_with("/*")) {
                const auto close = text_.find("*/", start + 2);
                pos_ = close == std::string_view::npos ? text_.size() : close + 2;
            } else if (cp == '\'') {
                pos_ = quoted_end(text_, start, is_e_string(text_, start));
            } else if (dollar_end != start) {
                pos_ = dollar_end;
            } else if (cp == '"' || cp == '`') {
                pos_ = quoted_end(text_, start, false);
                return std::string(text_.substr(start, pos_ - start));
            } else if (is_word_char(cp)) {
                for (std::size_t after = pos_; after < text_.size();) {
                    const char32_t more = next_code_point(text_, after);
                    if (!is_word_char(more) && more != '$') break;
                    pos_ = after;
                }
                return ascii_upper(text_.substr(start, pos_ - start));
            } else {
                return std::string(text_.substr(start, pos_ - start));
            }
        }
        return {};
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The first `n` tokens of the code after its leading comments; "" stands for those it lacks.
template <std::size_t N>
std::array<std::string, N> first_tokens(std::string_view code) {
    CodeScanner scanner(skip_leading_comments(code));
    std::array<std::string, N> tokens;
    for (auto &token : tokens) token = scanner.next();
    return tokens;
}

// Five tokens around one: the token before it, itself and the three after it ("" before the start
// and past the end).
using TokenWindow = std::array<std::string, 5>;

// Whether `matches` holds for the window around some token of the code after its leading comments.
// One pass that keeps five tokens, so a long statement costs no more memory than a short one.
template <class Match>
bool any_token_window(std::string_view code, Match &&matches) {
    CodeScanner scanner(skip_leading_comments(code));
    TokenWindow window;
    for (std::size_t i = 1; i < window.size(); ++i) window[i] = scanner.next();
    while (!window[1].empty()) {
        if (matches(window)) return true;
        std::rotate(window.begin(), window.begin() + 1, window.end());
        window.back() = scanner.next();
    }
    return false;
}

// ---- session state ------------------------------------------------------------------------------

constexpr std::array<std::string_view, 2> temporary_words = {"TEMP", "TEMPORARY"};
constexpr std::array<std::string_view, 2> temporary_scopes = {"LOCAL", "GLOBAL"};

bool starts_session_state_keyword(const std::array<std::string, 5> &words) {
    static constexpr std::array<std::string_view, 9> first_words = {
        "XA", "SET", "LOAD", "LOCK", "RESET", "LISTEN", "PREPARE", "HANDLER", "DECLARE"};
    // MariaDB's backup locks stay with the session until it releases them.
    static constexpr std::array<std::string_view, 2> backup_locks = {"STAGE", "LOCK"};
    if (is_one_of(words[0], first_words)) return true;
    if (words[0] == "BACKUP") return is_one_of(words[1], backup_locks);
    if (words[0] != "CREATE") return false;
    // CREATE [OR REPLACE] [LOCAL | GLOBAL] TEMP | TEMPORARY ...
    const std::size_t kind = words[1] == "OR" && words[2] == "REPLACE" ? 3 : 1;
    return is_one_of(words[kind], temporary_words) ||
           (is_one_of(words[kind], temporary_scopes) && is_one_of(words[kind + 1], temporary_words));
}

// Calls whose effect outlives the statement: settings, session-level advisory and user locks (the
// transaction-level ones end with the transaction), and dblink's named connections. Searched in the
// whole masked text, so that a call inside a DO block's dollar-quoted body counts too.
bool calls_session_state_function(std::string_view statement) {
    static constexpr std::array<std::string_view, 8> functions = {
        "set_config",  "pg_advisory_lock", "pg_advisory_lock_shared", "pg_try_advisory_lock",
        "pg_try_advisory_lock_shared", "get_lock", "dblink_connect", "dblink_connect_u"};
    const std::string text = ascii_lower(masked_or_as_is(statement));
    return std::any_of(functions.begin(), functions.end(), [&](std::string_view name) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            const auto after = text.find_first_not_of(" \t\n\r\f\v", at + name.size());
            if (after != std::string::npos && text[after] == '(') return true;
        }
        return false;
    });
}

// PostgreSQL's per-session schema used as a qualifier: pg_temp.t or "pg_temp".t.
bool names_temporary_schema(std::string_view schema, std::string_view after) {
    return (schema == "PG_TEMP" || schema == "\"pg_temp\"") && after == ".";
}

// SELECT ... INTO [LOCAL | GLOBAL] TEMP | TEMPORARY [TABLE] t, INTO [TABLE] pg_temp.t, or MySQL's
// INTO @variable. The INTO of INSERT and MERGE (in a WITH statement) names an existing table.
bool selects_into_session_storage(const TokenWindow &w) {
    if (w[1] != "INTO" || w[0] == "INSERT" || w[0] == "MERGE") return false;
    if (is_one_of(w[2], temporary_words) || w[2] == "@") return true;
    if (is_one_of(w[2], temporary_scopes) && is_one_of(w[3], temporary_words)) return true;
    return w[2] == "TABLE" ? names_temporary_schema(w[3], w[4]) : names_temporary_schema(w[2], w[3]);
}

// MySQL's @variable := value (also @'quoted name' := value).
bool assigns_user_variable(const TokenWindow &w) {
    return w[1] == "@" && ((w[2] == ":" && w[3] == "=") || (w[3] == ":" && w[4] == "="));
}

// What the first words alone do not show: rows kept in session storage, objects created in the
// temporary schema, and MySQL's FLUSH ... WITH READ LOCK and FOR EXPORT, which hold until UNLOCK
// TABLES. The bodies of routines, triggers and events that a CREATE or ALTER stores run later.
bool keeps_session_state_in_body(std::string_view code, std::string_view first) {
    if (first == "FLUSH") {
        return any_token_window(code, [](const TokenWindow &w) {
            return (w[1] == "READ" && w[2] == "LOCK") || (w[1] == "FOR" && w[2] == "EXPORT");
        });
    }
    if (first == "CREATE") {
        return any_token_window(code, [](const TokenWindow &w) { return names_temporary_schema(w[1], w[2]); });
    }
    if (first == "ALTER") return false;
    const bool selects = first == "SELECT" || first == "WITH";
    return any_token_window(code, [selects](const TokenWindow &w) {
        return (selects && selects_into_session_storage(w)) || assigns_user_variable(w);
    });
}

// The first word of a query, past the parentheses that may open it.
std::string first_word(std::string_view code) {
    CodeScanner scanner(skip_leading_comments(code));
    std::string token = scanner.next();
    while (token == "(") token = scanner.next();
    return token;
}

// MySQL runs the text of a /*!NNNNN ... */ comment (MariaDB also /*M!NNNNN ... */) as code. When
// one stands first after the ordinary leading comments: the statement as the server reads it.
std::optional<std::string> executable_comment_unwrapped(std::string_view statement) {
    std::string_view rest = trim_start(statement);
    while (!rest.starts_with("/*!") && !rest.starts_with("/*M!")) {
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("--") || rest.starts_with("#")) {
            end = rest.find('\n');
        } else if (rest.starts_with("/*")) {
            end = rest.find("*/", 2);
            if (end != std::string_view::npos) end += 1;
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest = trim_start(rest.substr(end + 1));
    }
    rest.remove_prefix(rest.find('!') + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of("0123456789"), rest.size()));
    const auto close = rest.find("*/");
    if (close == std::string_view::npos) return std::string(rest);
    return fmt::format("{} {}", rest.substr(0, close), rest.substr(close + 2));
}

bool code_changes_session(std::string_view code) {
    return starts_session_state_keyword(first_tokens<5>(code)) || calls_session_state_function(code) ||
           keeps_session_state_in_body(code, first_word(code));
}

// One level of executable comment: MySQL does not nest comments either.
bool statement_changes_session(std::string_view statement) {
    const auto unwrapped = executable_comment_unwrapped(statement);
    return code_changes_session(unwrapped ? std::string_view(*unwrapped) : statement);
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

// `words`: the upper-cased masked filter, its whitespace runs made single blanks. Nothing needs to
// follow SELECT.
bool has_union_select(std::string_view words) {
    static constexpr std::array<std::u32string_view, 3> forms = {U"UNION SELECT", U"UNION ALL SELECT",
                                                                 U"UNION DISTINCT SELECT"};
    const CodePoints cps = decode_utf8(words);
    return std::any_of(forms.begin(), forms.end(), [&](std::u32string_view form) {
        for (auto at = cps.find(form); at != CodePoints::npos; at = cps.find(form, at + 1)) {
            if (begins_token(cps, at)) return true;
        }
        return false;
    });
}

// ---- SQL Server and transactions ----------------------------------------------------------------

bool is_sql_server_token_separator(char32_t cp) { return cp != '@' && !is_word_char(cp); }

// The first three code tokens after leading comments, one space apart: COMMIT/* done */ still commits.
std::string transaction_head(std::string_view statement) {
    std::string head;
    for (const std::string &token : first_tokens<3>(statement)) {
        if (token.empty()) break;
        if (!head.empty()) head += ' ';
        head += token;
    }
    return head;
}

}  // namespace

bool changes_session_state(const std::vector<std::string> &statements) {
    return std::any_of(statements.begin(), statements.end(),
                       [](const std::string &statement) { return statement_changes_session(statement); });
}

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
        } else if ((first == "BEGIN" && !head.starts_with("BEGIN ATOMIC")) || head.starts_with("START TRANSACTION")) {
            state = TransactionState::Open;
        }
    }
    return state;
}

std::optional<std::string_view> row_filter_rejection(std::string_view filter, SqlDialect dialect) {
    const auto masked = mask_quoted_literals(trim(filter), dialect);
    if (!masked) return "unterminated quoted string";
    if (masked->find(';') != std::string::npos) return "statement terminator (`;`)";
    // MySQL also reads "#" as a line comment: it would hide whatever the query adds after the filter.
    const bool hash_comment = dialect == SqlDialect::MySql && masked->find('#') != std::string::npos;
    if (hash_comment || contains_any(*masked, {"--", "/*", "*/"})) return "SQL comment markers (`--` / `/* */`)";
    const std::string upper = unicode_upper(*masked);
    const std::string words = fmt::format("{}", fmt::join(split_tokens(upper, is_whitespace), " "));
    if (contains_any(words, {"(SELECT", "( SELECT"})) return "nested `(SELECT ...)` subquery";
    if (has_union_select(words)) return "`UNION SELECT` clause";
    return std::nullopt;
}

bool has_unsafe_sql_chars(std::string_view text) { return contains_any(text, {";", "--", "/*", "*/", "'"}); }

}  // namespace morvex::util::sql
