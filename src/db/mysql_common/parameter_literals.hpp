// A statement written for placeholders, with each placeholder replaced by the literal of its text:
// the text-protocol form of a prepared statement, for a server that refuses to prepare one more.
// Invariant: a text becomes one string literal, standing for the same string a bound text does, and
// it replaces only a "?" that the session reads as a placeholder.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/mysql_common/literals.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// `sql` with its n-th placeholder replaced by the string literal of `texts[n]`, written for a session
// that reads backslashes as `backslashes` says. Fails when `sql` does not hold one placeholder per
// text, or when the placeholders stand elsewhere under ANSI_QUOTES than without it (the session's
// sql_mode, which is not read here, would decide).
runtime::Result<std::string> with_parameter_literals(std::string_view sql, std::span<const std::string> texts,
                                                     Backslashes backslashes);

}  // namespace morvex::db::mysql_common
