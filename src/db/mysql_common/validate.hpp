// The statement check of the MySQL-family drivers: the server prepares the text as one statement
// and the preparation is dropped. Invariant: the text is never executed (a prepared statement runs
// only when executed, and a text of two statements is refused by the server, which reads one); every
// problem is the answer, never the call's error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/query_results.hpp"

namespace morvex::db::mysql_common {

// What a refusal says to the user: for the server's refusal ("error returned from database: CODE
// (SQLSTATE): message") the message alone, for any other failure its whole text.
std::string validation_message(std::string_view client_error_text);

}  // namespace morvex::db::mysql_common
