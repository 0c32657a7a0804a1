// Code tokens of a statement under PostgreSQL's, the MySQL family's or SQL Server's lexical rules.
// Invariant: every construct is stepped over whole (a literal, a comment, a quoted name), an
// unterminated one takes the rest of the text, and the scan only moves forwards.
#include "util/sql/code_tokens.hpp"

#include <algorithm>

#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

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

// The byte after the "]" that closes the "[" at `open` ("]]" stays inside), or the end.
std::size_t bracketed_end(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != ']') continue;
        if (i + 1 >= text.size() || text[i + 1] != ']') return i + 1;
        ++i;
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

// The MySQL family reads "--" as a comment only before whitespace, a control code point or the end.
bool mysql_dashes_comment(std::string_view rest) {
    if (rest.size() == 2) return true;
    std::size_t at = 2;
    const char32_t after = next_code_point(rest, at);
    return is_whitespace(after) || is_control(after);
}

// The length of the opening of an executable comment (/*!, /*!50100, /*M!100401), or 0.
std::size_t executable_comment_opening(std::string_view rest) {
    std::size_t length = rest.starts_with("/*!") ? 3 : rest.starts_with("/*M!") ? 4 : 0;
    if (length == 0) return 0;
    while (length < rest.size() && is_ascii_digit(static_cast<unsigned char>(rest[length]))) ++length;
    return length;
}

}  // namespace

CodeScanner::CodeScanner(std::string_view code, Reading reading)
    : text_(reading == Reading::Standard ? skip_leading_comments(code) : code), reading_(reading) {}

std::optional<CodeToken> CodeScanner::next_token() {
    const bool mysql = reading_ == Reading::MySql || reading_ == Reading::MySqlNoBackslashEscapes ||
                       reading_ == Reading::MySqlAnsiQuotes;
    const bool backslash_escapes = reading_ == Reading::MySql || reading_ == Reading::MySqlAnsiQuotes;
    const bool double_quoted_strings = reading_ == Reading::MySql;
    const bool sql_server = reading_ == Reading::SqlServer;
    while (pos_ < text_.size()) {
        const std::size_t start = pos_;
        const char32_t cp = next_code_point(text_, pos_);
        const std::string_view rest = text_.substr(start);
        const auto token = [&](CodeToken::Kind kind) {
            const std::string_view text = text_.substr(start, pos_ - start);
            return CodeToken{kind, kind == CodeToken::Kind::Word ? ascii_upper(text) : std::string(text), start, pos_};
        };
        if (is_whitespace(cp)) continue;
        if (mysql && in_executable_comment_ && rest.starts_with("*/")) {
            in_executable_comment_ = false;
            pos_ = start + 2;
        } else if ((rest.starts_with("--") && (!mysql || mysql_dashes_comment(rest))) || (mysql && cp == '#')) {
            pos_ = std::min(text_.find('\n', start), text_.size());
        } else if (const std::size_t opening = mysql ? executable_comment_opening(rest) : 0; opening > 0) {
            in_executable_comment_ = true;
            pos_ = start + opening;
        } else if (rest.starts_with("/*")) {
            pos_ = block_comment_close(text_, start, !mysql);
        } else if (cp == '\'') {
            pos_ = quoted_end(text_, start, backslash_escapes || (!mysql && !sql_server && is_e_string(text_, start)));
            return token(CodeToken::Kind::Literal);
        } else if (const std::size_t dollar_end = cp == '$' && !sql_server ? dollar_quoted_end(text_, start) : start;
                   dollar_end != start) {
            pos_ = dollar_end;
            return token(CodeToken::Kind::Literal);
        } else if (cp == '"' || (cp == '`' && !sql_server)) {
            // A double-quoted string of the MySQL family is a name under ANSI_QUOTES: kept as one.
            pos_ = quoted_end(text_, start, double_quoted_strings && cp == '"');
            return token(CodeToken::Kind::Name);
        } else if (cp == '[' && sql_server) {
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
    const bool quoted = token.size() >= 2 && (token.front() == '"' || token.front() == '`') && token.back() == token.front();
    return quoted && ascii_iequals(token.substr(1, token.size() - 2), upper_name);
}

}  // namespace morvex::util::sql
