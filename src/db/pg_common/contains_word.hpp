// Whether a statement names a keyword in its own code rather than inside a quoted literal or a
// quoted identifier. Invariant: a quote left open never hides the rest of the text: the whole
// unmasked text is searched instead.
#pragma once

#include <string_view>

namespace morvex::db::pg_common {

// True when `upper_word` (ASCII upper case) is one of the statement's words in any letter case.
// Words are maximal runs of Unicode letters and digits and "_".
bool contains_word(std::string_view statement, std::string_view upper_word);

}  // namespace morvex::db::pg_common
