// The secret that marks a bridge call as made by the shell object. WebKit crashes the process when
// a scheme handler reads a body that holds a Blob (the window's process has no blob registry), so the
// bridge reads only bodies of calls that carry the secret: the shell object sends nothing but text
// and bytes. Invariant: the credential lives in this process and in the shell object's closure only;
// no script of the page can read it.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::shell {

inline constexpr const char *bridge_credential_header = "X-Morvex-Bridge";

// 128 random bits as 32 hexadecimal digits, from the kernel's generator.
Result<std::string> new_bridge_credential();

// Compares in time independent of where the texts differ.
bool is_bridge_credential(std::string_view presented, std::string_view credential);

}  // namespace morvex::shell
