// Finds the inline scripts of an HTML document: the text of every script element without a src
// attribute. Invariant: each text is the exact byte range between the start tag's '>' and the end
// tag, which is what a browser hashes against the content-security policy.
#pragma once

#include <string_view>
#include <vector>

namespace morvex::embed {

std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace morvex::embed
