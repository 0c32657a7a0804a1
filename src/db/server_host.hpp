// The check every server family makes of a configured host before its client library sees it: one
// name or address, never a list, options or a path, which client libraries would each read in
// their own way.
// Invariant: the answer is trimmed, and an IPv6 address comes without its brackets.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db {

// Fails with "error with configuration: ..." when the trimmed host is empty (client libraries take
// that for a local default) or holds white space or one of `refused_characters`.
Result<std::string> single_server_host(std::string_view configured, std::string_view refused_characters);

}  // namespace morvex::db
