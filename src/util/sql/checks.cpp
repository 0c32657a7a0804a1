// Session, transaction and row-filter judgements over user-typed SQL. Invariant: every search for
// words or markers runs on text whose quoted literals are masked (when they can be), so what stands
// inside a literal never decides; the filter reasons keep their fixed texts and order.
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

bool starts_session_state_keyword(const std::string &statement) {
    static constexpr std::array<std::string_view, 9> first_words = {
        "XA", "SET", "LOAD", "LOCK", "RESET", "LISTEN", "PREPARE", "HANDLER", "DECLARE"};
    static constexpr std::array<std::string_view, 2> temporary = {"TEMP", "TEMPORARY"};
    static constexpr std::array<std::string_view, 2> scope = {"LOCAL", "GLOBAL"};
    const auto words = leading_words(statement, 3);
    const auto word = [&](std::size_t i) { return i < words.size() ? std::string_view(words[i]) : std::string_view(); };
    if (is_one_of(word(0), first_words)) return true;
    if (word(0) != "CREATE") return false;
    return is_one_of(word(1), temporary) || (is_one_of(word(1), scope) && is_one_of(word(2), temporary));
}

bool calls_session_state_function(const std::string &statement) {
    return contains_any(ascii_lower(masked_or_as_is(statement)),
                        {"set_config(", "set_config (", "pg_advisory_lock(", "pg_advisory_lock_shared(", "get_lock("});
}

bool is_sql_server_token_separator(char32_t cp) { return cp != '@' && !is_word_char(cp); }

// The first three whitespace-separated words after leading comments, upper-cased, one space apart.
std::string transaction_head(std::string_view statement) {
    const std::string upper = ascii_upper(skip_leading_comments(statement));
    return fmt::format("{}", fmt::join(split_tokens(upper, is_whitespace, 3), " "));
}

}  // namespace

bool changes_session_state(const std::vector<std::string> &statements) {
    return std::any_of(statements.begin(), statements.end(), [](const std::string &statement) {
        return starts_session_state_keyword(statement) || calls_session_state_function(statement);
    });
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
    const std::string words = fmt::format(" {}", fmt::join(split_tokens(upper, is_whitespace), " "));
    if (contains_any(words, {"(SELECT", "( SELECT"})) return "nested `(SELECT ...)` subquery";
    if (contains_any(words, {" UNION SELECT", " UNION ALL SELECT", " UNION DISTINCT SELECT"})) {
        return "`UNION SELECT` clause";
    }
    return std::nullopt;
}

bool has_unsafe_sql_chars(std::string_view text) { return contains_any(text, {";", "--", "/*", "*/", "'"}); }

}  // namespace morvex::util::sql
