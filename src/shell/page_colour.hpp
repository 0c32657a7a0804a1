// Reading a colour the page reports (a computed CSS colour such as "rgb(253, 246, 227)") so the window
// can take the page's background before it is presented. Invariant: only an opaque colour is taken;
// anything else (transparent, malformed, out of range) gives nothing and the window keeps its own.
#pragma once

#include <optional>
#include <string_view>

#include "shell/app_config.hpp"

namespace morvex::shell {

std::optional<Rgba> parse_computed_colour(std::string_view text);

}  // namespace morvex::shell
