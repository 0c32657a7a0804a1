// Whether an address or an Origin header belongs to the application's own pages.
// Invariant: only "morvex://localhost/..." is ours; a prefix of it ("morvex://localhost.evil/") is not.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace morvex::shell {

inline bool is_app_address(std::string_view address) {
    return address.starts_with(app_origin) && address.substr(app_origin.size()).starts_with('/');
}

inline std::string app_address(std::string_view path) { return std::string(app_origin) + std::string(path); }

}  // namespace morvex::shell
