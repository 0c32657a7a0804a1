// A port number written in the SSH files: decimal digits with an optional leading "+", nothing
// else, at most 65535. Invariant: blanks, signs other than one "+", and overflow give none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/sql/numeric.hpp"

namespace morvex::db {

inline std::optional<std::uint16_t> read_port_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // from_chars reads no sign for an unsigned type, so a second "+" or a "-" fails here.
    return util::sql::read_whole<std::uint16_t>(text);
}

}  // namespace morvex::db
