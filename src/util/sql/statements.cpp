// Statement splitting, literal masking and keyword reading: one forward scan over the code points
// with the dialect's quoting and comment rules (SQLite's statement ends are the engine's own, in
// sqlite_statements.cpp). Invariant: the splitter only ever steps over whole constructs (a quoted
// section, a comment, a keyword) or single code points and drops nothing but splitting semicolons,
// so every statement is a contiguous slice of the input.
#include "util/sql/statements.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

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

// Brackets quote a name in the splitter of every dialect; the mask hides them only where they are
// quoting (SQL Server, SQLite; in CQL they hold a list), and doubles "]" only for SQL Server, whose
// names keep "]]" inside, so that it cannot hide what an engine without doubling reads as text
// after the name, nor show SQL Server's text inside a name as code.
enum class QuoteUse { Split, Mask };

bool masks_brackets(SqlDialect dialect) {
    return dialect != SqlDialect::PostgreSql && dialect != SqlDialect::MySql && dialect != SqlDialect::Cql;
}

// The quoting rule of a section opened at `i`, if the code point there opens one.
std::optional<QuoteRule> quote_rule(std::u32string_view cps, std::size_t i, SqlDialect dialect, QuoteUse use) {
    switch (cps[i]) {
        case '\'':
            return QuoteRule{'\'', true,
                             dialect == SqlDialect::MySql || (dialect == SqlDialect::PostgreSql && is_e_string(cps, i))};
        case '"':
            return QuoteRule{'"', true, dialect == SqlDialect::MySql};
        case '`':
            // T-SQL and CQL have no backquoted names: what a backquote seems to enclose is code
            // there, so the mask must leave it in view.
            if (use == QuoteUse::Mask && (dialect == SqlDialect::SqlServer || dialect == SqlDialect::Cql)) {
                return std::nullopt;
            }
            return QuoteRule{'`', true, false};
        case '[':
            if (use == QuoteUse::Split) return QuoteRule{']', dialect == SqlDialect::SqlServer, false};
            if (masks_brackets(dialect)) return QuoteRule{']', dialect == SqlDialect::SqlServer, false};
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

// A name goes on through "$" (a$b$c is one name in PostgreSQL, MySQL and SQL Server), so a dollar
// quote can only open where a token can start.
bool continues_name(char32_t cp) { return cp == '$' || is_word_char(cp); }

// A dollar-quoted section at `i` ("$tag$ ... $tag$"): the index after its closing delimiter, or the
// size when it is not closed; absent when no delimiter is formed here.
std::optional<std::size_t> dollar_quote_end(std::u32string_view cps, std::size_t i) {
    if (i > 0 && continues_name(cps[i - 1])) return std::nullopt;
    std::size_t tag_end = i + 1;
    while (tag_end < cps.size() && is_word_char(cps[tag_end])) ++tag_end;
    if (tag_end >= cps.size() || cps[tag_end] != '$') return std::nullopt;
    const std::u32string_view delimiter = cps.substr(i, tag_end + 1 - i);
    const std::size_t close = cps.find(delimiter, tag_end + 1);
    return close == npos ? cps.size() : close + delimiter.size();
}

// A block comment at `i`: the index after it, or the size when it is not closed. PostgreSQL's
// comments nest: each inner "/*" needs its own "*/".
std::optional<std::size_t> block_comment_end(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    if (cps[i] != '/' || i + 1 >= cps.size() || cps[i + 1] != '*') return std::nullopt;
    return block_comment_close(cps, i, dialect == SqlDialect::PostgreSql);
}

// SQLite's name characters: ASCII letters and digits, "_", "$" and everything from U+0080 up
// (the engine reads every byte of a multi-byte sequence as one).
bool is_sqlite_name_char(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
           cp == '$' || cp >= 0x80;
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

// PostgreSQL's lexer classes: a name starts with an ASCII letter, "_" or any non-ASCII byte, and
// goes on through digits and "$"; a dollar-quote tag is such a name without "$".
bool is_postgresql_name_start(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp >= 0x80;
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

struct DollarQuote {
    std::size_t body_begin;
    std::size_t body_end;
    std::size_t end;  // after the closing delimiter, or the size when there is none
    bool closed;
};

// The dollar-quoted section that opens at `i` by PostgreSQL's rules, if a delimiter is formed here.
std::optional<DollarQuote> postgresql_dollar_quote(std::u32string_view cps, std::size_t i) {
    std::size_t tag_end = i + 1;
    if (tag_end < cps.size() && is_postgresql_name_start(cps[tag_end])) {
        while (++tag_end < cps.size() && (is_postgresql_name_start(cps[tag_end]) || is_ascii_digit(cps[tag_end]))) {
        }
    }
    if (tag_end >= cps.size() || cps[tag_end] != '$') return std::nullopt;
    const std::u32string_view delimiter = cps.substr(i, tag_end + 1 - i);
    const std::size_t close = cps.find(delimiter, tag_end + 1);
    if (close == npos) return DollarQuote{tag_end + 1, cps.size(), cps.size(), false};
    return DollarQuote{tag_end + 1, close, close + delimiter.size(), true};
}

bool starts_dashes(std::u32string_view cps, std::size_t i) {
    return cps[i] == '-' && i + 1 < cps.size() && cps[i + 1] == '-';
}

// A line comment starts at `i`: "--" (in `MySql` only before whitespace, a control code point or
// the end), or MySQL's "#".
bool starts_line_comment(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    if (dialect != SqlDialect::MySql) return starts_dashes(cps, i);
    if (cps[i] == '#') return true;
    return starts_dashes(cps, i) && (i + 2 == cps.size() || is_whitespace(cps[i + 2]) || is_control(cps[i + 2]));
}

// The comment step of the splitter: where the walk goes on when a line comment starts at `i` (at
// its line feed), or past MySQL's "--" that is no comment; absent otherwise.
std::optional<std::size_t> comment_step(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    if (starts_line_comment(cps, i, dialect)) {
        const std::size_t line_feed = cps.find(U'\n', i);
        return line_feed == npos ? cps.size() : line_feed;
    }
    if (starts_dashes(cps, i)) return i + 2;  // MySQL: both dashes are ordinary characters
    return std::nullopt;
}

// The quoted sections of the character step, stepped over whole: strings, quoted names, dollar
// quotes. Absent when none starts at `i`.
std::optional<std::size_t> quoted_end(std::u32string_view cps, std::size_t i, SqlDialect dialect) {
    if (const auto rule = quote_rule(cps, i, dialect, QuoteUse::Split)) {
        return quoted_section_end(cps, i, *rule).value_or(cps.size());
    }
    if (cps[i] == '$') return dollar_quote_end(cps, i);
    return std::nullopt;
}

// BEGIN at `i` opens a block unless a transaction follows it (BEGIN TRAN, BEGIN DISTRIBUTED ...).
bool opens_block(std::u32string_view cps, std::size_t i) {
    const auto begin = keyword_at(cps, i, "BEGIN");
    if (!begin.matched) return false;
    const std::size_t next = skip_whitespace(cps, i + begin.length);
    for (std::string_view word : {"TRAN", "TRANSACTION", "DISTRIBUTED"}) {
        if (keyword_at(cps, next, word).matched) return false;
    }
    return true;
}

bool is_keyword_separator(char32_t cp) { return cp == '(' || cp == ';' || is_whitespace(cp); }

// Routine bodies: the words that open and close their nesting. Semicolons split only at depth 0.
class RoutineNesting {
public:
    RoutineNesting(std::u32string_view cps, SqlDialect dialect) : cps_(cps), dialect_(dialect) {}

    // The keyword step at a word boundary: where the walk goes on when a keyword was consumed.
    std::optional<std::size_t> step(std::size_t i) {
        if (!routine_) return routine_start(i);
        if (const auto begin = keyword_at(cps_, i, "BEGIN"); begin.matched) {
            if (opens_block(cps_, i)) ++depth_;
            return i + begin.length;
        }
        if (const auto match = keyword_at(cps_, i, "CASE"); match.matched) {
            ++depth_;
            return i + match.length;
        }
        if (const auto end = keyword_at(cps_, i, "END"); end.matched) return end_step(i + end.length);
        return std::nullopt;
    }

    // A splitting semicolon ends the routine; the next statement starts at `next_statement`.
    void reset(std::size_t next_statement) {
        routine_ = false;
        depth_ = 0;
        statement_start_ = next_statement;
    }

    bool nested() const { return depth_ > 0; }

private:
    // The MySQL family also runs compound bodies outside routines: an event's DO BEGIN ... END and
    // MariaDB's anonymous BEGIN NOT ATOMIC ... END block.
    std::optional<std::size_t> routine_start(std::size_t i) {
        const bool mysql = dialect_ == SqlDialect::MySql;
        for (std::string_view word : {"TRIGGER", "PROCEDURE", "FUNCTION", "EVENT"}) {
            const auto match = keyword_at(cps_, i, word);
            if (!match.matched || (word == "EVENT" && !(mysql && names_event_in_header(i)))) continue;
            routine_ = true;
            depth_ = 0;
            return i + match.length;
        }
        const auto begin = keyword_at(cps_, i, "BEGIN");
        if (!mysql || !begin.matched) return std::nullopt;
        const std::size_t not_at = skip_whitespace(cps_, i + begin.length);
        const auto not_word = keyword_at(cps_, not_at, "NOT");
        if (!not_word.matched || !keyword_at(cps_, skip_whitespace(cps_, not_at + not_word.length), "ATOMIC").matched) {
            return std::nullopt;
        }
        routine_ = true;
        depth_ = 1;
        return i + begin.length;
    }

    // The first index at or after `at` that is neither whitespace nor inside a comment.
    std::size_t skip_blanks(std::size_t at) const {
        for (;;) {
            at = skip_whitespace(cps_, at);
            if (at >= cps_.size()) return at;
            if (const auto end = block_comment_end(cps_, at, dialect_)) {
                at = *end;
            } else if (starts_line_comment(cps_, at, dialect_)) {
                at = std::min(cps_.find(U'\n', at), cps_.size());
            } else {
                return at;
            }
        }
    }

    // Past the word at `at`, or absent when another stands there.
    std::optional<std::size_t> past_word(std::size_t at, std::string_view word) const {
        const auto match = keyword_at(cps_, at, word);
        return match.matched ? std::optional<std::size_t>(at + match.length) : std::nullopt;
    }

    // Past one part of a definer (a quoted name, or a run up to a blank or "@").
    std::size_t past_definer_part(std::size_t at) const {
        if (at < cps_.size()) {
            if (const auto rule = quote_rule(cps_, at, dialect_, QuoteUse::Split)) {
                return quoted_section_end(cps_, at, *rule).value_or(cps_.size());
            }
        }
        while (at < cps_.size() && !is_whitespace(cps_[at]) && cps_[at] != '@') ++at;
        return at;
    }

    // The EVENT at `event` is the object word of the statement: CREATE [OR REPLACE]
    // [DEFINER = user[@host]] EVENT or ALTER [DEFINER = ...] EVENT. Elsewhere "event" is a name.
    bool names_event_in_header(std::size_t event) const {
        std::size_t at = skip_blanks(statement_start_);
        const bool create = keyword_at(cps_, at, "CREATE").matched;
        const auto verb = past_word(at, create ? "CREATE" : "ALTER");
        if (!verb) return false;
        at = skip_blanks(*verb);
        if (const auto or_word = create ? past_word(at, "OR") : std::nullopt) {
            const auto replace = past_word(skip_blanks(*or_word), "REPLACE");
            if (!replace) return false;
            at = skip_blanks(*replace);
        }
        if (const auto definer = past_word(at, "DEFINER")) {
            at = skip_blanks(*definer);
            if (at >= cps_.size() || cps_[at] != '=') return false;
            at = skip_blanks(past_definer_part(skip_blanks(at + 1)));
            if (at < cps_.size() && cps_[at] == '@') at = skip_blanks(past_definer_part(skip_blanks(at + 1)));
        }
        return at == event;
    }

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
    std::size_t statement_start_ = 0;
};

// SQL Server makes everything after CREATE/ALTER PROCEDURE, FUNCTION or TRIGGER ... AS, up to the
// end of the batch, the module's body. A body that is one BEGIN ... END block keeps the routine
// nesting's cut after its END; any other body takes the rest of the text, semicolons and all.
// Fed with every token of the statement outside blanks and comments.
class SqlServerModuleBody {
public:
    SqlServerModuleBody(std::u32string_view cps, SqlDialect dialect)
        : cps_(cps), enabled_(dialect == SqlDialect::SqlServer) {
        reset();
    }

    // A word starts at `i`.
    void word(std::size_t i) {
        switch (stage_) {
            case Stage::Start:
                stage_ = is(i, "CREATE") ? Stage::AfterCreate : is(i, "ALTER") ? Stage::AfterAlter : Stage::NotAModule;
                break;
            case Stage::AfterCreate:
                stage_ = is_module(i) ? Stage::Header : is(i, "OR") ? Stage::AfterOr : Stage::NotAModule;
                break;
            case Stage::AfterOr:
                stage_ = is(i, "ALTER") ? Stage::AfterAlter : Stage::NotAModule;
                break;
            case Stage::AfterAlter:
                stage_ = is_module(i) ? Stage::Header : Stage::NotAModule;
                break;
            case Stage::Header:
                header_word(i);
                break;
            case Stage::BodyStart:
                stage_ = opens_block(cps_, i) ? Stage::Block : Stage::ToEnd;
                break;
            default:
                break;
        }
    }

    // Any other token: a quoted section, or a code point that is neither blank nor part of a word.
    void other(char32_t cp) {
        if (stage_ == Stage::Header) {
            if (cp == '(') ++parens_;
            if (cp == ')' && parens_ > 0) --parens_;
            previous_ = Previous::Other;
        } else if (stage_ == Stage::BodyStart) {
            stage_ = Stage::ToEnd;
        } else if (stage_ < Stage::Header) {
            stage_ = Stage::NotAModule;  // something other than a word among CREATE OR ALTER PROC
        }
    }

    bool runs_to_end() const { return stage_ == Stage::ToEnd; }

    void reset() {
        stage_ = enabled_ ? Stage::Start : Stage::NotAModule;
        previous_ = Previous::Other;
        parens_ = 0;
    }

private:
    // The stages before Header read the leading words; their order matters.
    enum class Stage { Start, AfterCreate, AfterOr, AfterAlter, Header, BodyStart, Block, ToEnd, NotAModule };
    // AS also follows a parameter (@p AS int) and EXECUTE (WITH EXECUTE AS OWNER) before the body.
    enum class Previous { Variable, Execute, Other };

    bool is(std::size_t i, std::string_view keyword) const { return keyword_at(cps_, i, keyword).matched; }
    bool is_module(std::size_t i) const {
        return is(i, "PROC") || is(i, "PROCEDURE") || is(i, "FUNCTION") || is(i, "TRIGGER");
    }

    void header_word(std::size_t i) {
        if (parens_ == 0 && previous_ == Previous::Other && is(i, "AS")) {
            stage_ = Stage::BodyStart;
        } else if (i > 0 && cps_[i - 1] == '@') {
            previous_ = Previous::Variable;
        } else {
            previous_ = is(i, "EXEC") || is(i, "EXECUTE") ? Previous::Execute : Previous::Other;
        }
    }

    std::u32string_view cps_;
    bool enabled_;
    Stage stage_ = Stage::NotAModule;
    Previous previous_ = Previous::Other;
    std::size_t parens_ = 0;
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
    PostgreSqlNames names;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (dialect == SqlDialect::Sqlite) {
            // A parameter token is copied whole: the quotes it may hold open nothing.
            if (const std::size_t end = sqlite_parameter_end(cps, i); end != i) {
                i = end - 1;
                continue;
            }
        }
        // CQL's only dollar string is $$...$$, which opens even right after a name.
        const bool dollar_opens = dialect == SqlDialect::PostgreSql ? names.may_open_dollar_quote(cps, i)
                                                                    : dialect == SqlDialect::Cql &&
                                                                          cps.compare(i, 2, U"$$") == 0;
        if (dollar_opens) {
            if (const auto section = postgresql_dollar_quote(cps, i)) {
                if (!section->closed) return std::nullopt;
                blank(section->body_begin, section->body_end);
                i = section->end - 1;
                names.reset();
                continue;
            }
        }
        const auto rule = quote_rule(cps, i, dialect, QuoteUse::Mask);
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
        if (const auto next = comment_step(cps, i, dialect)) {
            i = *next;
            continue;
        }
        if (const auto next = block_comment_end(cps, i, dialect)) {
            i = *next;
            continue;
        }
        if (const auto next = quoted_end(cps, i, dialect)) {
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
