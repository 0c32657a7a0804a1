// quoted_text: a text as it is shown inside an error message, double-quoted with quotes, backslashes
// and control characters escaped, so blanks around it and invisible characters can be seen.
#pragma once

#include <string>
#include <string_view>

namespace morvex::records {

std::string quoted_text(std::string_view text);

}  // namespace morvex::records
