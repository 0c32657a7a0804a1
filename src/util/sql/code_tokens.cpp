// Code tokens of a statement under PostgreSQL's, the MySQL family's or SQL Server's lexical rules,
// taken from lexical_rules() and, for the MySQL family, the session's sql_mode. Invariant: every construct is stepped over whole (a literal, a comment, a quoted name), an
// unterminated one takes the rest of the text, and the scan only moves forwards.
#include "util/sql/code_tokens.hpp"

#include <algorithm>

#include "util/sql/keywords.hpp"
#include "util/sql/lexical_rules.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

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

// The byte after the "]" that closes the "[" at `open` ("]]" stays inside), or the end.
std::size_t bracketed_end(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != ']') continue;
        if (i + 1 >= text.size() || text[i + 1] != ']') return i + 1;
        ++i;
    }
    return text.size();
}

bool dashes_comment(std::string_view rest) {
    std::size_t at = 2;
    return dashes_comment_before(rest.size() == 2 ? std::nullopt : std::optional<char32_t>(next_code_point(rest, at)));
}

// A reading is its engine's rules, and for the MySQL family the session's sql_mode on top.
LexicalRules reading_rules(Reading reading) {
    switch (reading) {
    case Reading::Standard: return lexical_rules(SqlDialect::PostgreSql);
    case Reading::SqlServer: return lexical_rules(SqlDialect::SqlServer);
    case Reading::MySql: break;
    case Reading::MySqlNoBackslashEscapes: {
        LexicalRules rules = lexical_rules(SqlDialect::MySql);
        rules.backslash_escapes = false;
        return rules;
    }
    case Reading::MySqlAnsiQuotes: {
        LexicalRules rules = lexical_rules(SqlDialect::MySql);
        rules.double_quoted_strings = false;
        return rules;
    }
    }
    return lexical_rules(SqlDialect::MySql);
}

}  // namespace

CodeScanner::CodeScanner(std::string_view code, Reading reading)
    : text_(reading == Reading::Standard ? skip_leading_comments(code) : code), rules_(reading_rules(reading)) {}

std::optional<CodeToken> CodeScanner::next_token() {
    const LexicalRules &rules = rules_;
    while (pos_ < text_.size()) {
        const std::size_t start = pos_;
        const char32_t cp = next_code_point(text_, pos_);
        const std::string_view rest = text_.substr(start);
        const auto token = [&](CodeToken::Kind kind) {
            const std::string_view text = text_.substr(start, pos_ - start);
            return CodeToken{kind, kind == CodeToken::Kind::Word ? ascii_upper(text) : std::string(text), start, pos_};
        };
        if (is_whitespace(cp)) continue;
        if (rules.executable_comments && in_executable_comment_ && rest.starts_with("*/")) {
            in_executable_comment_ = false;
            pos_ = start + 2;
        } else if ((rest.starts_with("--") && (!rules.dashes_need_blank || dashes_comment(rest))) ||
                   (rules.hash_comments && cp == '#')) {
            pos_ = std::min(text_.find('\n', start), text_.size());
        } else if (const std::size_t opening = rules.executable_comments ? executable_comment_opening(rest) : 0;
                   opening > 0) {
            in_executable_comment_ = true;
            pos_ = start + opening;
        } else if (rest.starts_with("/*")) {
            pos_ = block_comment_close(text_, start, rules.nested_comments);
        } else if (cp == '\'') {
            pos_ = quoted_end(text_, start, rules.backslash_escapes || (rules.e_strings && is_e_string(text_, start)));
            return token(CodeToken::Kind::Literal);
        } else if (const auto dollar_quote = rules.dollar_quotes ? dollar_quote_at(text_, start, *rules.dollar_quotes)
                                                                 : std::nullopt) {
            pos_ = dollar_quote->end;
            return token(CodeToken::Kind::Literal);
        } else if (cp == '"' || (cp == '`' && rules.backquoted_names)) {
            // A double-quoted string of the MySQL family is a name under ANSI_QUOTES: kept as one.
            pos_ = quoted_end(text_, start, cp == '"' && rules.double_quoted_strings && rules.backslash_escapes);
            return token(CodeToken::Kind::Name);
        } else if (cp == '[' && rules.bracketed_names) {
            pos_ = bracketed_end(text_, start);
            return token(CodeToken::Kind::Name);
        } else if (is_word_char(cp)) {
            for (std::size_t after = pos_; after < text_.size();) {
                const char32_t more = next_code_point(text_, after);
                if (!is_word_char(more) && more != '$') break;
                pos_ = after;
            }
            return token(CodeToken::Kind::Word);
        } else {
            return token(CodeToken::Kind::Symbol);
        }
    }
    return std::nullopt;
}

std::string CodeScanner::next() {
    for (auto token = next_token(); token; token = next_token()) {
        if (token->kind != CodeToken::Kind::Literal) return std::move(token->text);
    }
    return {};
}

bool in_any_mysql_reading(std::string_view code, const std::function<bool(CodeScanner &)> &finds) {
    return std::any_of(mysql_readings.begin(), mysql_readings.end(), [&](Reading reading) {
        CodeScanner scanner(code, reading);
        return finds(scanner);
    });
}

std::string literal_text(std::string_view literal) {
    if (literal.starts_with('$')) {
        const std::size_t delimiter = literal.find('$', 1) + 1;
        const bool closed = literal.size() >= 2 * delimiter && literal.ends_with(literal.substr(0, delimiter));
        return std::string(literal.substr(delimiter, closed ? literal.size() - 2 * delimiter : std::string_view::npos));
    }
    std::string text;
    const char quote = literal.front();
    for (std::size_t i = 1; i < literal.size(); ++i) {
        if (literal[i] == quote && (i + 1 == literal.size() || literal[++i] != quote)) break;
        text += literal[i];
    }
    return text;
}

bool names(std::string_view token, std::string_view upper_name) {
    if (token == upper_name) return true;
    const bool quoted = token.size() >= 2 && (token.front() == '"' || token.front() == '`') &&
                        token.back() == token.front();
    return quoted && ascii_iequals(token.substr(1, token.size() - 2), upper_name);
}

}  // namespace morvex::util::sql
