// The settings every session of this program gives itself when it connects, which the reading of
// values relies on, and the test that tells them apart from the server's own in the settings list.
// Invariant: this list is the one source of the connection's options and of that test.
#pragma once

#include <string>
#include <string_view>

namespace morvex::db::pg_common {

struct SessionSetting {
    std::string_view name;
    std::string_view value;
};

// Sent as "-c name=value" options of the startup packet.
inline constexpr SessionSetting session_options_settings[] = {
    {"DateStyle", "ISO, MDY"}, {"TimeZone", "UTC"}, {"extra_float_digits", "2"}};

// Sent as libpq's own client_encoding keyword.
inline constexpr SessionSetting session_client_encoding = {"client_encoding", "UTF8"};

// The options keyword's value; blanks in a value are escaped, since the server splits the options
// at unescaped blanks.
std::string session_options();

// Whether a listed setting holds this program's session value: one of the names above (compared
// as the server compares setting names, ignoring case) whose value came from the client, or from
// nowhere the server says (CockroachDB names no source).
bool set_by_this_program(std::string_view name, std::string_view source);

}  // namespace morvex::db::pg_common
