// The routine bodies a statement splitter must not cut: the nesting of BEGIN ... END, CASE and
// loops inside CREATE PROCEDURE, FUNCTION, TRIGGER and EVENT (and MariaDB's BEGIN NOT ATOMIC), and
// SQL Server's module bodies, which run to the end of their batch. Invariant: both are fed by the
// splitter's one walk and only answer where a ";" may split; neither moves the walk backwards.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "util/sql/dialect.hpp"
#include "util/sql/keywords.hpp"
#include "util/sql/lexical_rules.hpp"

namespace morvex::util::sql {

// BEGIN at `i` opens a block unless a transaction follows it (BEGIN TRAN, BEGIN DISTRIBUTED ...).
inline bool opens_block(std::u32string_view cps, std::size_t i) {
    const auto begin = keyword_at(cps, i, "BEGIN");
    if (!begin.matched) return false;
    const std::size_t next = skip_whitespace(cps, i + begin.length);
    for (std::string_view word : {"TRAN", "TRANSACTION", "DISTRIBUTED"}) {
        if (keyword_at(cps, next, word).matched) return false;
    }
    return true;
}

// Routine bodies: the words that open and close their nesting. Semicolons split only at depth 0.
class RoutineNesting {
public:
    RoutineNesting(std::u32string_view cps, SqlDialect dialect)
        : cps_(cps), dialect_(dialect), rules_(splitting_rules(dialect)) {}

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
            if (const auto end = block_comment_end(cps_, at, rules_)) {
                at = *end;
            } else if (starts_line_comment(cps_, at, rules_)) {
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
            if (const auto rule = quote_rule(cps_, at, rules_)) {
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
    LexicalRules rules_;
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
        case Stage::AfterOr: stage_ = is(i, "ALTER") ? Stage::AfterAlter : Stage::NotAModule; break;
        case Stage::AfterAlter: stage_ = is_module(i) ? Stage::Header : Stage::NotAModule; break;
        case Stage::Header: header_word(i); break;
        case Stage::BodyStart: stage_ = opens_block(cps_, i) ? Stage::Block : Stage::ToEnd; break;
        default: break;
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

}  // namespace morvex::util::sql
