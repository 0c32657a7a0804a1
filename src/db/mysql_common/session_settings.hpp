// The character set every session of this program asks for when it connects and after each reset,
// and the session variables that request sets, so that the configuration view can tell them from
// the server's own values. Invariant: this is the one source of both.
#pragma once

#include <string_view>

namespace morvex::db::mysql_common {

inline constexpr const char *session_character_set = "utf8mb4";

// What the client's character set request (the handshake's, or SET NAMES) sets for the session.
inline constexpr std::string_view session_character_set_variables[] = {
    "character_set_client", "character_set_connection", "character_set_results", "collation_connection"};

// Whether a variable SHOW VARIABLES lists holds this program's session value (names compared as
// the server compares them, ignoring case).
bool set_by_this_program(std::string_view name);

}  // namespace morvex::db::mysql_common
