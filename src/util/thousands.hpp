// Counts as the messages show them to a person: "1,234,567". Invariant: digits are grouped by
// three from the right with ",", whatever the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace morvex::util {

std::string format_thousands(std::uint64_t n);

}  // namespace morvex::util
