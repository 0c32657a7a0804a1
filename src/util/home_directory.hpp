// The user's home directory: the profile folder under which the data directory lies and to which a
// leading "~" expands. Invariant: an empty answer is never given; no home reads as none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::util {

// $HOME when set and not empty, else the account's directory from the password database.
std::optional<std::string> home_directory();

// `path` with a leading "~", "~/" or "~\\" read as the home directory; any other path, or any path
// when there is no home, as it is.
std::string expand_tilde(std::string_view path);

}  // namespace morvex::util
