// Statement splitting and literal masking: one forward scan over the code points with the
// dialect's splitting or masking rules (SQLite's statement ends are the engine's own, in
// sqlite_statements.cpp). Invariant: the splitter only ever steps over whole constructs (a quoted
// section, a comment, a keyword) or single code points and drops nothing but splitting semicolons,
// so every statement is a contiguous slice of the input.
#include "util/sql/statements.hpp"

#include "util/sql/lexical_rules.hpp"
#include "util/sql/routine_bodies.hpp"
#include "util/sql/sqlite_statements.hpp"

namespace morvex::util::sql {
namespace {

constexpr std::size_t npos = std::u32string_view::npos;

// The byte offset that belongs to a code point index, moved forwards only, so that slices of the
// input can be cut without keeping an offset per code point.
class BytePosition {
public:
    explicit BytePosition(std::string_view text) : text_(text) {}

    std::size_t at(std::size_t index) {
        while (index_ < index) {
            next_code_point(text_, byte_);
            ++index_;
        }
        return byte_;
    }

private:
    std::string_view text_;
    std::size_t index_ = 0;
    std::size_t byte_ = 0;
};

// SQLite's name characters: ASCII letters and digits, "_", "$" and everything from U+0080 up
// (the engine reads every byte of a multi-byte sequence as one).
bool is_sqlite_name_char(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' || cp == '$' ||
           cp >= 0x80;
}

bool is_sqlite_space(char32_t cp) { return cp == ' ' || (cp >= '\t' && cp <= '\r'); }

// The end of a SQLite parameter token that starts at `i` ($name, @name, :name, #name, with the
// Tcl forms name::more and name(anything up to a blank or ")")), or `i` when none starts there.
// Quotes and brackets inside it quote nothing for the engine. "$" inside a name goes on with it.
std::size_t sqlite_parameter_end(std::u32string_view cps, std::size_t i) {
    const char32_t prefix = cps[i];
    if (prefix != '@' && prefix != ':' && prefix != '#' && prefix != '$') return i;
    if (prefix == '$' && i > 0 && is_sqlite_name_char(cps[i - 1])) return i;
    std::size_t at = i + 1;
    std::size_t name_chars = 0;
    while (at < cps.size()) {
        if (is_sqlite_name_char(cps[at])) {
            ++name_chars;
            ++at;
        } else if (cps[at] == '(' && name_chars > 0) {
            while (++at < cps.size() && !is_sqlite_space(cps[at]) && cps[at] != ')') {
            }
            return at < cps.size() && cps[at] == ')' ? at + 1 : at;
        } else if (cps[at] == ':' && at + 1 < cps.size() && cps[at + 1] == ':') {
            at += 2;
        } else {
            break;
        }
    }
    return name_chars == 0 ? i : at;
}

// Whether the walk stands inside a PostgreSQL name or keyword, which takes a "$" into itself
// (a$b$c is one name), so that a dollar quote opens only where the server starts a token.
class PostgreSqlNames {
public:
    bool may_open_dollar_quote(std::u32string_view cps, std::size_t i) const { return cps[i] == '$' && !in_name_; }
    void step(char32_t cp, bool opens_quote) {
        in_name_ = !opens_quote && (is_postgresql_name_start(cp) || (in_name_ && (is_ascii_digit(cp) || cp == '$')));
    }
    void reset() { in_name_ = false; }

private:
    bool in_name_ = false;
};

bool starts_dashes(std::u32string_view cps, std::size_t i) {
    return cps[i] == '-' && i + 1 < cps.size() && cps[i + 1] == '-';
}

// The comment step of the splitter: where the walk goes on when a line comment starts at `i` (at
// its line feed), or past MySQL's "--" that is no comment; absent otherwise.
std::optional<std::size_t> comment_step(std::u32string_view cps, std::size_t i, const LexicalRules &rules) {
    if (starts_line_comment(cps, i, rules)) {
        const std::size_t line_feed = cps.find(U'\n', i);
        return line_feed == npos ? cps.size() : line_feed;
    }
    if (starts_dashes(cps, i)) return i + 2;  // MySQL: both dashes are ordinary characters
    return std::nullopt;
}

// The quoted sections of the character step, stepped over whole: strings, quoted names, dollar
// quotes. Absent when none starts at `i`.
std::optional<std::size_t> quoted_end(std::u32string_view cps, std::size_t i, const LexicalRules &rules) {
    if (const auto rule = quote_rule(cps, i, rules)) {
        return quoted_section_end(cps, i, *rule).value_or(cps.size());
    }
    if (!rules.dollar_quotes) return std::nullopt;
    if (const auto section = dollar_quote_at(cps, i, *rules.dollar_quotes)) return section->end;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> mask_quoted_literals(std::string_view text, SqlDialect dialect) {
    const CodePoints decoded = decode_utf8(text);
    const std::u32string_view cps = decoded;
    BytePosition bytes(text);
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0;  // bytes of `text` already in `masked`
    // Replaces the code points [from, to) by one space each, whatever their encoded length.
    const auto blank = [&](std::size_t from, std::size_t to) {
        masked.append(text.substr(copied, bytes.at(from) - copied));
        masked.append(to - from, ' ');
        copied = bytes.at(to);
    };
    const LexicalRules rules = masking_rules(dialect);
    PostgreSqlNames names;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (dialect == SqlDialect::Sqlite) {
            // A parameter token is copied whole: the quotes it may hold open nothing.
            if (const std::size_t end = sqlite_parameter_end(cps, i); end != i) {
                i = end - 1;
                continue;
            }
        }
        if (rules.dollar_quotes && (dialect != SqlDialect::PostgreSql || names.may_open_dollar_quote(cps, i))) {
            if (const auto section = dollar_quote_at(cps, i, *rules.dollar_quotes)) {
                if (!section->closed) return std::nullopt;
                blank(section->body_begin, section->body_end);
                i = section->end - 1;
                names.reset();
                continue;
            }
        }
        const auto rule = quote_rule(cps, i, rules);
        names.step(cps[i], rule.has_value());
        if (!rule) continue;
        const auto end = quoted_section_end(cps, i, *rule);
        if (!end) return std::nullopt;
        blank(i + 1, *end - 1);
        i = *end - 1;
    }
    masked.append(text.substr(copied));
    return masked;
}

std::vector<std::string> split_statements(std::string_view script, SqlDialect dialect) {
    if (dialect == SqlDialect::Sqlite) return split_sqlite_statements(script);
    const CodePoints decoded = decode_utf8(script);
    const std::u32string_view cps = decoded;
    BytePosition bytes(script);
    const LexicalRules rules = splitting_rules(dialect);
    RoutineNesting nesting(cps, dialect);
    SqlServerModuleBody module(cps, dialect);
    std::size_t parens = 0;  // a semicolon inside parentheses ends no PostgreSQL statement
    std::vector<std::string> statements;
    std::size_t start = 0;  // byte where the current statement begins
    const auto close_statement = [&](std::size_t end) {
        const std::string_view statement = trim(script.substr(start, end - start));
        if (!statement.empty()) statements.emplace_back(statement);
    };

    for (std::size_t i = 0; i < cps.size();) {
        if (i == 0 || !is_word_char(cps[i - 1])) {
            if (is_word_char(cps[i])) module.word(i);
            if (const auto next = nesting.step(i)) {
                i = *next;
                continue;
            }
        }
        if (const auto next = comment_step(cps, i, rules)) {
            i = *next;
            continue;
        }
        if (const auto next = block_comment_end(cps, i, rules)) {
            i = *next;
            continue;
        }
        if (const auto next = quoted_end(cps, i, rules)) {
            module.other(cps[i]);
            i = *next;
            continue;
        }
        if (cps[i] == '(') ++parens;
        if (cps[i] == ')' && parens > 0) --parens;
        const bool splits = cps[i] == ';' && !nesting.nested() && !module.runs_to_end() &&
                            (dialect != SqlDialect::PostgreSql || parens == 0);
        if (splits) {
            close_statement(bytes.at(i));
            start = bytes.at(i + 1);
            nesting.reset(i + 1);
            module.reset();
            parens = 0;
        } else if (!is_whitespace(cps[i]) && !is_word_char(cps[i])) {
            module.other(cps[i]);
        }
        ++i;
    }
    close_statement(script.size());
    return statements;
}

}  // namespace morvex::util::sql
