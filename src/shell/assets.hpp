// The embedded web files as served: lookup by path ("/" is "/index.html"), Brotli decompression and
// the content type by extension. Invariant: only paths in the set are served; nothing reads disk.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "shell/asset_set.hpp"

namespace morvex::shell {

// The file served for a request path, or nullptr when the set holds none.
const EmbeddedFile *find_embedded_file(const EmbeddedAssetSet &assets, std::string_view path);

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

std::string_view content_type_for(std::string_view path);

bool is_html_document(std::string_view path);

}  // namespace morvex::shell
