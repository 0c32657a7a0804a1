// Statement splitting, literal masking and keyword reading: one forward scan over the code points
// with the dialect's quoting and comment rules. Invariant: the splitter only ever steps over whole
// constructs (a quoted section, a comment, a keyword) or single code points and drops nothing but
// splitting semicolons, so every statement is a contiguous slice of the input.
#include "util/sql/statements.hpp"

#include <initializer_list>

#include <fmt/format.h>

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

char32_t ascii_fold_lower(char32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp; }
char32_t ascii_fold_upper(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp; }

// The first non-whitespace index at or after `from` (the size when there is none).
std::size_t skip_whitespace(std::u32string_view cps, std::size_t from) {
    while (from < cps.size() && is_whitespace(cps[from])) ++from;
    return from;
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

struct QuoteRule {
    char32_t close;
    bool doubling;  // the closing code point written twice stays inside
    bool escapes;   // a backslash takes the next code point with it
};

// An E string: the quote follows "E" or "e" that begins the text or follows a non-word code point.
bool is_e_string(std::u32string_view cps, std::size_t quote) {
    if (quote == 0 || (cps[quote - 1] != 'E' && cps[quote - 1] != 'e')) return false;
    return quote == 1 || !is_word_char(cps[quote - 2]);
}

// The quoting rule of a section opened at `i`, if the code point there opens one.
std::optional<QuoteRule> quote_rule(std::u32string_view cps, std::size_t i, SqlDialect dialect, bool brackets) {
    switch (cps[i]) {
        case '\'':
            return QuoteRule{'\'', true,
                             dialect == SqlDialect::MySql || (dialect == SqlDialect::PostgreSql && is_e_string(cps, i))};
        case '"':
            return QuoteRule{'"', true, dialect == SqlDialect::MySql};
        case '`':
            return QuoteRule{'`', true, false};
        case '[':
            if (brackets) return QuoteRule{']', false, false};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// The index just after the section's closing code point; absent when the text ends inside it.
std::optional<std::size_t> quoted_section_end(std::u32string_view cps, std::size_t open, QuoteRule rule) {
    for (std::size_t i = open + 1; i < cps.size(); ++i) {
        if (rule.escapes && cps[i] == '\\') {
            ++i;
        } else if (cps[i] == rule.close) {
            if (!rule.doubling || i + 1 >= cps.size() || cps[i + 1] != rule.close) return i + 1;
            ++i;
        }
    }
    return std::nullopt;
}

// A dollar-quoted section at `i` ("$tag$ ... $tag$"): the index after its closing delimiter, or the
// size when it is not closed; absent when no delimiter is formed here.
std::optional<std::size_t> dollar_quote_end(std::u32string_view cps, std::size_t i) {
    std::size_t tag_end = i + 1;
    while (tag_end < cps.size() && is_word_char(cps[tag_end])) ++tag_end;
    if (tag_end >= cps.size() || cps[tag_end] != '$') return std::nullopt;
    const std::u32string_view delimiter = cps.substr(i, tag_end + 1 - i);
    const std::size_t close = cps.find(delimiter, tag_end + 1);
    return close == npos ? cps.size() : close + delimiter.size();
}

// The comment step of the splitter: where the walk goes on when a line comment starts at `i` (at
// its line feed), or past MySQL's "--" that is no comment; absent otherwise.
std::optional<std::size_t> comment_step(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    const bool hash = dialect == SqlDialect::MySql && cps[i] == '#';
    const bool dashes = cps[i] == '-' && i + 1 < cps.size() && cps[i + 1] == '-';
    if (!hash && !dashes) return std::nullopt;
    if (dashes && dialect == SqlDialect::MySql) {
        const bool comment = i + 2 == cps.size() || is_whitespace(cps[i + 2]) || is_control(cps[i + 2]);
        if (!comment) return i + 2;
    }
    const std::size_t line_feed = cps.find(U'\n', i);
    return line_feed == npos ? cps.size() : line_feed;
}

// The character step's constructs that are stepped over whole: quotes, dollar quotes, block
// comments. Absent when none starts at `i`.
std::optional<std::size_t> construct_end(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    if (const auto rule = quote_rule(cps, i, dialect, true)) {
        return quoted_section_end(cps, i, *rule).value_or(cps.size());
    }
    if (cps[i] == '$') return dollar_quote_end(cps, i);
    if (cps[i] == '/' && i + 1 < cps.size() && cps[i + 1] == '*') {
        const std::size_t close = cps.find(U"*/", i + 2);
        return close == npos ? cps.size() : close + 2;
    }
    return std::nullopt;
}

bool is_keyword_separator(char32_t cp) { return cp == '(' || cp == ';' || is_whitespace(cp); }

// Routine bodies: the words that open and close their nesting. Semicolons split only at depth 0.
class RoutineNesting {
public:
    RoutineNesting(std::u32string_view cps, SqlDialect dialect) : cps_(cps), dialect_(dialect) {}

    // The keyword step at a word boundary: where the walk goes on when a keyword was consumed.
    std::optional<std::size_t> step(std::size_t i) {
        if (!routine_) {
            for (std::string_view word : {"TRIGGER", "PROCEDURE", "FUNCTION"}) {
                if (const auto match = keyword_at(cps_, i, word); match.matched) {
                    routine_ = true;
                    depth_ = 0;
                    return i + match.length;
                }
            }
            return std::nullopt;
        }
        if (const auto begin = keyword_at(cps_, i, "BEGIN"); begin.matched) {
            const std::size_t next = skip_whitespace(cps_, i + begin.length);
            if (!word_length_at(next, {"TRAN", "TRANSACTION", "DISTRIBUTED"})) ++depth_;
            return i + begin.length;
        }
        if (const auto match = keyword_at(cps_, i, "CASE"); match.matched) {
            ++depth_;
            return i + match.length;
        }
        if (const auto end = keyword_at(cps_, i, "END"); end.matched) return end_step(i + end.length);
        return std::nullopt;
    }

    // A splitting semicolon ends the routine.
    void reset() {
        routine_ = false;
        depth_ = 0;
    }

    bool nested() const { return depth_ > 0; }

private:
    std::optional<std::size_t> word_length_at(std::size_t i, std::initializer_list<std::string_view> words) const {
        for (std::string_view word : words) {
            if (const auto match = keyword_at(cps_, i, word); match.matched) return match.length;
        }
        return std::nullopt;
    }
    // Outside MySQL a compound END word counts only when the statement ends right after it.
    bool closes_statement(std::size_t after) const {
        const std::size_t next = skip_whitespace(cps_, after);
        return next == cps_.size() || cps_[next] == ';';
    }

    std::size_t end_step(std::size_t after_end) {
        const std::size_t next = skip_whitespace(cps_, after_end);
        const bool mysql = dialect_ == SqlDialect::MySql;
        if (const auto loop = word_length_at(next, {"IF", "LOOP", "WHILE", "REPEAT"})) {
            if (mysql || closes_statement(next + *loop)) return next + *loop;  // depth unchanged
        } else if (const auto match = keyword_at(cps_, next, "CASE"); match.matched) {
            if (depth_ > 0) --depth_;
            return mysql || closes_statement(next + match.length) ? next + match.length : after_end;
        }
        if (depth_ > 0) --depth_;
        return after_end;
    }

    std::u32string_view cps_;
    SqlDialect dialect_;
    bool routine_ = false;
    std::size_t depth_ = 0;
};

// The code points of `text` after leading whitespace and comments start with `keyword`, compared
// after ASCII upper-casing both.
bool starts_with_upper(std::string_view text, std::string_view keyword) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < keyword.size();) {
        if (at >= text.size()) return false;
        if (ascii_fold_upper(next_code_point(text, at)) != ascii_fold_upper(next_code_point(keyword, k))) return false;
    }
    return true;
}

}  // namespace

std::string_view skip_leading_comments(std::string_view text) {
    for (;;) {
        text = trim_start(text);
        std::size_t skip = std::string_view::npos;
        if (text.starts_with("--") || text.starts_with('#')) {
            skip = text.find('\n');
            if (skip != std::string_view::npos) skip += 1;
        } else if (text.starts_with("/*")) {
            skip = text.find("*/", 2);
            if (skip != std::string_view::npos) skip += 2;
        } else {
            return text;
        }
        if (skip == std::string_view::npos) return text.substr(text.size());
        text.remove_prefix(skip);
    }
}

bool starts_with_any_keyword(std::string_view text, const std::vector<std::string_view> &keywords) {
    const std::string_view rest = trim_start(skip_leading_comments(trim_start(text)));
    for (std::string_view keyword : keywords) {
        if (starts_with_upper(rest, keyword)) return true;
    }
    return false;
}

std::vector<std::string> leading_words(std::string_view text, std::size_t n) {
    std::vector<std::string> words;
    for (std::string_view token : split_tokens(skip_leading_comments(text), is_keyword_separator, n)) {
        words.push_back(ascii_upper(token));
    }
    return words;
}

std::string leading_keywords(std::string_view text, std::size_t n) {
    return fmt::format("{}", fmt::join(leading_words(text, n), " "));
}

KeywordMatch keyword_at(std::u32string_view code_points, std::size_t index, std::string_view keyword) {
    KeywordMatch match{.matched = true, .length = 0};
    std::size_t at = index;
    for (std::size_t k = 0; k < keyword.size(); ++at) {
        const char32_t expected = next_code_point(keyword, k);
        ++match.length;
        if (at >= code_points.size() || ascii_fold_lower(code_points[at]) != ascii_fold_lower(expected)) {
            match.matched = false;
        }
    }
    if (at < code_points.size() && is_word_char(code_points[at])) match.matched = false;
    return match;
}

std::optional<std::string> mask_quoted_literals(std::string_view text, SqlDialect dialect) {
    const CodePoints cps = decode_utf8(text);
    BytePosition bytes(text);
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0;  // bytes of `text` already in `masked`
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const auto rule = quote_rule(cps, i, dialect, dialect == SqlDialect::Generic);
        if (!rule) continue;
        const auto end = quoted_section_end(cps, i, *rule);
        if (!end) return std::nullopt;
        const std::size_t inside = bytes.at(i + 1);
        masked.append(text.substr(copied, inside - copied));
        // One space per code point, whatever its encoded length.
        masked.append(*end - 1 - (i + 1), ' ');
        copied = bytes.at(*end - 1);
        i = *end - 1;
    }
    masked.append(text.substr(copied));
    return masked;
}

std::vector<std::string> split_statements(std::string_view script, SqlDialect dialect) {
    const CodePoints decoded = decode_utf8(script);
    const std::u32string_view cps = decoded;
    BytePosition bytes(script);
    RoutineNesting nesting(cps, dialect);
    std::vector<std::string> statements;
    std::size_t start = 0;  // byte where the current statement begins
    const auto close_statement = [&](std::size_t end) {
        const std::string_view statement = trim(script.substr(start, end - start));
        if (!statement.empty()) statements.emplace_back(statement);
    };

    for (std::size_t i = 0; i < cps.size();) {
        if (i == 0 || !is_word_char(cps[i - 1])) {
            if (const auto next = nesting.step(i)) {
                i = *next;
                continue;
            }
        }
        if (const auto next = comment_step(cps, i, dialect)) {
            i = *next;
            continue;
        }
        if (const auto next = construct_end(cps, i, dialect)) {
            i = *next;
            continue;
        }
        if (cps[i] == ';' && !nesting.nested()) {
            close_statement(bytes.at(i));
            start = bytes.at(i + 1);
            nesting.reset();
        }
        ++i;
    }
    close_statement(script.size());
    return statements;
}

}  // namespace morvex::util::sql
