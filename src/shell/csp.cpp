// Writing the policy header; see csp.hpp.
#include "shell/csp.hpp"

#include <algorithm>

namespace morvex::shell {

namespace {

// Puts a space before each source, so it can follow a bare directive name and can also be called
// again to lengthen the same directive; an empty list adds nothing.
void append_sources(std::string &text, const auto &sources) {
    for (const auto &source : sources) {
        text += ' ';
        text += source;
    }
}

}  // namespace

std::string content_security_policy(const ContentSecurityPolicy &policy, const EmbeddedAssetSet &assets,
                                    std::string_view document_path) {
    std::string text;
    for (const auto &directive : policy.directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        append_sources(text, directive.sources);
        // never_extended wins: a directive listed there gets no hashes even when it is also the
        // hashed one.
        const bool extended = directive.name == policy.hashed_directive &&
                              std::ranges::find(policy.never_extended, directive.name) == policy.never_extended.end();
        if (!extended) continue;
        append_sources(text, assets.script_hashes);
        for (const auto &document : assets.documents) {
            // A path that matches no document adds no inline hashes; the set's script hashes are
            // still written.
            if (document.path == document_path) append_sources(text, document.hashes);
        }
    }
    return text;
}

}  // namespace morvex::shell
