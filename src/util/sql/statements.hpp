// Quote-aware statement splitting and literal masking: one forward scan over the code points with
// each dialect's lexical rules (keyword reading is in keywords.hpp, included for its callers).
// Invariant: every statement returned is a verbatim, trimmed slice of the input (only the splitting
// semicolons, surrounding whitespace and, for SQLite, pieces of only comments are dropped).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/sql/dialect.hpp"
#include "util/sql/keywords.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {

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
