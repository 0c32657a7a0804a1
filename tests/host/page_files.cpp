// Serving the embedded interface; see page_files.hpp.
// Invariant: the lookup, decoding, content types and policy are the window's own functions.
#include "page_files.hpp"

#include <utility>

#include "shell/assets.hpp"
#include "shell/csp.hpp"

namespace morvex::test_host {

PageFiles::PageFiles() : config_(shell::generate_context(shell::embedded_assets())) {}

PageFile PageFiles::serve(std::string_view path) const {
    const shell::EmbeddedFile *file = shell::find_embedded_file(config_.assets, path);
    if (file == nullptr) return {dispatch::text_reply(404, "Not found"), std::nullopt};
    auto bytes = shell::brotli_decompress(file->brotli);
    if (!bytes) return {dispatch::text_reply(500, bytes.message()), std::nullopt};
    PageFile served{{200, std::string(shell::content_type_for(file->path)), std::move(bytes).value()}, std::nullopt};
    if (shell::is_html_document(file->path)) {
        served.content_security_policy = shell::content_security_policy(config_.csp, config_.assets, file->path);
    }
    return served;
}

}  // namespace morvex::test_host
