// The content-security-policy source that admits one script: "'sha256-<standard Base64 digest>'".
// Invariant: the digest is taken over the exact bytes given, with no normalisation.
#pragma once

#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace morvex::embed {

Result<std::string> sha256_policy_source(std::string_view script);

}  // namespace morvex::embed
