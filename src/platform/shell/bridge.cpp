// Serving one bridge call; see bridge.hpp.
// Invariant: the request holds one reference of its own until it is finished.
#include "platform/shell/bridge.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include <libsoup/soup.h>

#include "app/app_config.hpp"
#include "app/bridge_protocol.hpp"
#include "platform/shell/app_origin.hpp"
#include "platform/shell/gobject_ptr.hpp"
#include "platform/shell/responses.hpp"

namespace morvex::platform::shell {

namespace {

constexpr unsigned status_forbidden = 403;
constexpr unsigned status_method_not_allowed = 405;
constexpr unsigned status_payload_too_large = 413;
constexpr unsigned status_bad_request = 400;
constexpr unsigned status_internal_error = 500;

void finish_with(WebKitURISchemeRequest *request, app::BridgeReply reply, const HeaderList &headers = {}) {
    finish_request(request, reply.status, reply.content_type, std::move(reply.body), headers);
}

// A call from a subframe or from another page would carry another origin; our fetches carry ours.
bool from_our_page(WebKitURISchemeRequest *request, const std::vector<std::unique_ptr<MainWindow>> &windows) {
    WebKitWebView *view = webkit_uri_scheme_request_get_web_view(request);
    const auto ours = std::ranges::any_of(windows, [view](const auto &window) { return window->web_view() == view; });
    // The view must be one of the windows' own, compared by address; a request without a view is
    // refused before its page address is asked for.
    if (view == nullptr || !ours) return false;
    const char *page = webkit_web_view_get_uri(view);
    if (page == nullptr || !is_app_address(page)) return false;
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    const char *origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // A request without an Origin header passes on the view and page checks alone; a header that
    // is present must equal app_origin exactly.
    return origin == nullptr || std::string_view(origin) == app::app_origin;
}

// The body is held in memory by the web view (a pollable stream), so reading it here does not wait.
// Either the whole body or the reply that refuses it.
std::variant<std::string, app::BridgeReply> read_body(WebKitURISchemeRequest *request) {
    std::string body;
    const auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
    // No stream means an empty body, not a refusal; payload_from_body decides what that is worth.
    if (!stream) return body;
    char chunk[64 * 1024];
    for (;;) {
        gsize read = 0;
        GError *error = nullptr;
        if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &read, nullptr, &error)) {
            std::string message = "The request body could not be read: ";
            message += error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return app::text_reply(status_internal_error, std::move(message));
        }
        body.append(chunk, read);
        // Checked after each append, so an oversized body is given up at most one chunk (64 KiB)
        // past the limit, and one of exactly the limit still passes.
        if (body.size() > app::max_bridge_body_bytes) {
            return app::text_reply(status_payload_too_large, app::body_too_large_text);
        }
        // g_input_stream_read_all without an error stops short only at the end of the stream. A
        // body of 100,000 bytes reads 65,536, then 34,464 and returns; one of exactly 65,536 needs
        // a second round that reads 0.
        if (read < sizeof chunk) return body;
    }
}

// The view points into the request's own headers, so use it only while the request is held; a
// missing header gives an empty view.
std::string_view content_type_of(WebKitURISchemeRequest *request) {
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    const char *type = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    return type != nullptr ? type : "";
}

// Carries the request's reference and its reply together to the main context, where both are
// released once the request is finished.
struct FinishedCall {
    GObjectPtr<WebKitURISchemeRequest> request;
    app::BridgeReply reply;
};

}  // namespace

// Checks run from cheap to costly: method, calling page, body, payload. Each refusal finishes the
// request and returns, so the dispatcher sees only calls that passed all four, and no body is read
// for a foreign page.
void serve_bridge_call(WebKitURISchemeRequest *request, std::string command, app::Dispatcher &dispatcher,
                       const std::vector<std::unique_ptr<MainWindow>> &windows) {
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::strcmp(method, "POST") != 0) {
        finish_with(request, app::text_reply(status_method_not_allowed, "Method not allowed"), {{"Allow", "POST"}});
        return;
    }
    if (!from_our_page(request, windows)) {
        finish_with(request, app::text_reply(status_forbidden, "Forbidden"));
        return;
    }
    auto body = read_body(request);
    if (auto *refusal = std::get_if<app::BridgeReply>(&body)) {
        finish_with(request, std::move(*refusal));
        return;
    }
    auto payload = app::payload_from_body(content_type_of(request), std::get<std::string>(body));
    body = std::string();
    if (!payload) {
        finish_with(request, app::text_reply(status_bad_request, payload.message()));
        return;
    }
    // The `ssh_config_lookup` command, once registered, answers inside invoke_handler on this
    // (the GTK) thread; its reply then finishes the request at once below.
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(retain(request));
    // The reply callback must run once only: it moves the request's reference out of `held`, which
    // copies of the callback share.
    app::call_over_bridge(dispatcher, std::move(command), std::move(payload).value(), [held](app::BridgeReply reply) {
        auto *finished = new FinishedCall{std::move(*held), std::move(reply)};
        // The null context is the global default one, which GTK runs on. Called from the thread
        // that owns it, the function runs at once; from another thread it is queued there, so the
        // request is not finished on a worker thread.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                // Returning G_SOURCE_REMOVE keeps this from running again for the same request;
                // the destroy function below then deletes the call, so nothing here may free it.
                auto *call = static_cast<FinishedCall *>(data);
                finish_with(call->request.get(), std::move(call->reply));
                return G_SOURCE_REMOVE;
            },
            finished, [](gpointer data) { delete static_cast<FinishedCall *>(data); });
    });
}

}  // namespace morvex::platform::shell
