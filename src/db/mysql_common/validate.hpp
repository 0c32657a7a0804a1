// The statement check of the MySQL-family drivers: the server prepares the text as one statement
// and the preparation is dropped. Invariant: the text is never executed (a prepared statement runs
// only when executed, and a text of two statements is refused by the server, which reads one); every
// problem is the answer, never the call's error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// None when the server prepares the text as given (not trimmed). Otherwise "Empty query" for a
// text of white space only, with nothing sent; the server's own message for its refusal; or the
// client's full error text (no connection within the pool's wait, a lost connection). The position
// is never known.
Task<std::optional<records::ValidationError>> validate_query(const Pool &pool, std::string sql);

// What a refusal says to the user: for the server's refusal ("error returned from database: CODE
// (SQLSTATE): message") the message alone, for any other failure its whole text.
std::string validation_message(std::string_view client_error_text);

}  // namespace morvex::db::mysql_common
