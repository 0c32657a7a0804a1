// The web interface's files as built into the executable: each served path with its bytes stored as
// one Brotli stream, and the SHA-256 script sources the page's content-security policy admits.
// Invariant: the set holds exactly what the web build produced; nothing in it is written by hand.
#pragma once

#include <span>
#include <string_view>

namespace morvex::shell {

struct EmbeddedFile {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
    std::span<const unsigned char> brotli;
};

// The hashes of the inline scripts of one HTML document, each as a policy source "'sha256-<base64>'".
struct DocumentScriptHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

struct EmbeddedAssetSet {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;  // one per script file of the set, as policy sources
    std::span<const DocumentScriptHashes> documents;
};

// Generated at build time from the web build's output.
const EmbeddedAssetSet &embedded_assets();

}  // namespace morvex::shell
