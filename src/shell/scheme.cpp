// Routing the scheme's requests and serving the embedded files; see scheme.hpp.
#include "shell/scheme.hpp"

#include <string>
#include <utility>

#include "dispatch/bridge_protocol.hpp"
#include "shell/app_origin.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/csp.hpp"
#include "shell/responses.hpp"

namespace morvex::shell {

namespace {

// A request enters through on_request, which checks the address, hands command paths to the bridge
// and treats the rest as file lookups. serve_file then finds the embedded entry, decompresses it
// and finishes the request with the content type of that entry. Both work from the SchemeServices
// given at registration and read it anew for each request, which is why the dispatcher may be
// filled in after the scheme is registered.
constexpr unsigned status_ok = 200;
constexpr unsigned status_not_found = 404;
constexpr unsigned status_server_error = 500;

void serve_file(WebKitURISchemeRequest *request, const SchemeServices &services, const char *path) {
    const auto &assets = services.config.assets;
    const EmbeddedFile *file = find_embedded_file(assets, path);
    if (file == nullptr) {
        finish_request(request, status_not_found, dispatch::text_content_type, "Not found");
        return;
    }
    // Decompressed again on each request, nothing is cached; a failure becomes a 500 whose body is
    // the error text.
    auto bytes = brotli_decompress(file->brotli);
    if (!bytes) {
        finish_request(request, status_server_error, dispatch::text_content_type, bytes.message());
        return;
    }
    HeaderList headers;
    // The policy depends on the document, so it is built from the entry's own path; other file
    // types go out without the header.
    if (is_html_document(file->path)) {
        headers.emplace_back("Content-Security-Policy",
                             content_security_policy(services.config.csp, assets, file->path));
    }
    finish_request(request, status_ok, content_type_for(file->path), std::move(bytes).value(), headers);
}

void on_request(WebKitURISchemeRequest *request, gpointer data) {
    auto &services = *static_cast<SchemeServices *>(data);
    const char *uri = webkit_uri_scheme_request_get_uri(request);
    const char *path = webkit_uri_scheme_request_get_path(request);
    // Tested before the path is used, because the path leaves out the host: a bridge path under
    // another host would look just like ours.
    if (uri == nullptr || path == nullptr || !is_app_address(uri)) {
        finish_request(request, status_not_found, dispatch::text_content_type, "Not found");
        return;
    }
    if (auto command = dispatch::bridge_command_name(path)) {
        serve_bridge_call(request, std::move(*command), *services.dispatcher, services.windows,
                          services.bridge_credential);
        return;
    }
    serve_file(request, services, path);
}

}  // namespace

void register_app_scheme(WebKitWebContext *context, SchemeServices &services) {
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    // Only the address of `services` is registered, with no destroy function, so the context never
    // frees it.
    webkit_web_context_register_uri_scheme(context, app_scheme, on_request, &services, nullptr);
}

}  // namespace morvex::shell
