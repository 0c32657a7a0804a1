// Quoting as the SQL dialects do it: a text between an opening and a closing mark, every closing mark
// inside it doubled. Invariant: nothing in the text can end the quoted part early.
#pragma once

#include <string>
#include <string_view>

namespace morvex::util::sql {

inline std::string enclose_doubling(std::string_view text, std::string_view open, char close) {
    std::string quoted;
    quoted.reserve(text.size() + open.size() + 1);
    quoted += open;
    for (const char c : text) {
        if (c == close) quoted += close;
        quoted += c;
    }
    quoted += close;
    return quoted;
}

}  // namespace morvex::util::sql
