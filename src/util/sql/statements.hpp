// Quote-aware statement splitting and keyword reading. No SQL grammar: one forward scan over the
// code points with the fixed rules of each dialect. Invariant: every statement returned is a
// verbatim, trimmed slice of the input (comments, quotes and inner text as written; only the
// splitting semicolons, surrounding whitespace and, for SQLite, pieces of only comments are dropped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/sql/dialect.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {

// The rest of the text after leading whitespace and "--", "#" and "/* */" comments (every dialect).
std::string_view skip_leading_comments(std::string_view text);

// Plain ASCII case-insensitive prefix test after leading comments; no word boundary.
bool starts_with_any_keyword(std::string_view text, const std::vector<std::string_view> &keywords);

// The first n words after leading comments (split at whitespace, "(" and ";"), ASCII upper-cased.
std::vector<std::string> leading_words(std::string_view text, std::size_t n);
// The same words joined by one space.
std::string leading_keywords(std::string_view text, std::size_t n);

struct KeywordMatch {
    bool matched = false;
    std::size_t length = 0;  // the keyword's length in code points, reported either way
};
// The keyword stands at `index` (ASCII case-insensitive) and is followed by the end or a non-word
// code point.
KeywordMatch keyword_at(std::u32string_view code_points, std::size_t index, std::string_view keyword);

// The text with the contents of quoted sections replaced by one space per code point; absent when
// a quoted section is not closed. `PostgreSql` also masks dollar quotes where the server starts a
// token, `Cql` its $$...$$ strings; `Sqlite` copies parameter tokens ($v('), @v("), ...) whole, as
// the engine reads them.
std::optional<std::string> mask_quoted_literals(std::string_view text, SqlDialect dialect);

// The statements of a script, in order. Text after the last semicolon is a statement of its own,
// even when it is only a comment, except in `Sqlite`, where a piece that the engine would not run
// (blanks and comments only) is none.
std::vector<std::string> split_statements(std::string_view script, SqlDialect dialect);

}  // namespace morvex::util::sql
