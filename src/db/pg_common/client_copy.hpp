// The refusal of COPY statements whose data would flow through the client (TO STDOUT, FROM STDIN,
// psql's \copy): the console and the export have no channel for it. Invariant: only the words of a
// statement's own code decide; "stdin" inside a quoted file name or quoted identifier never refuses.
#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *client_copy_refused_message =
    "COPY ... TO STDOUT / FROM STDIN (and psql's \\copy) aren't supported in the Query Console. Use Export (table "
    "or result context menu) or Import instead, or COPY to / from a file on the database server.";

// The refusal for the first statement that copies through the client; the rest are not looked at.
Result<void> refuse_client_copy(const std::vector<std::string> &statements);

}  // namespace morvex::db::pg_common
