// The user's home directory: the profile folder under which the data directory lies and to which a
// leading "~" expands. Invariant: an empty answer is never given; no home reads as none.
#pragma once

#include <optional>
#include <string>

namespace morvex::util {

// $HOME when set and not empty, else the account's directory from the password database.
std::optional<std::string> home_directory();

}  // namespace morvex::util
