// The content-security policy attached to each served HTML document: the configured directives,
// with the hashed directive extended by the set's script hashes and that document's inline ones.
// Invariant: a directive named in never_extended is written exactly as configured.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/asset_set.hpp"

namespace morvex::shell {

std::string content_security_policy(const ContentSecurityPolicy &policy, const EmbeddedAssetSet &assets,
                                    std::string_view document_path);

}  // namespace morvex::shell
