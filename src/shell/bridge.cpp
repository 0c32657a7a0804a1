// Serving one bridge call; see bridge.hpp.
// Invariant: the request holds one reference of its own until it is finished, and its body stream is
// released on the GTK thread, where the engine made it.
#include "shell/bridge.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "dispatch/bridge_protocol.hpp"
#include "shell/app_config.hpp"
#include "shell/app_origin.hpp"
#include "shell/bridge_credential.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/responses.hpp"

namespace morvex::shell {

namespace {

constexpr unsigned status_forbidden = 403;
constexpr unsigned status_method_not_allowed = 405;
constexpr unsigned status_payload_too_large = 413;
constexpr unsigned status_bad_request = 400;
constexpr unsigned status_internal_error = 500;
constexpr const char *without_credential_text =
    "Forbidden: the command bridge serves only calls made through window.__MORVEX_SHELL__.invoke";

void finish_with(WebKitURISchemeRequest *request, dispatch::BridgeReply reply, const HeaderList &headers = {}) {
    finish_request(request, reply.status, reply.content_type, std::move(reply.body), headers);
}

const char *header_of(WebKitURISchemeRequest *request, const char *name) {
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

// A call from a subframe or from another page would carry another origin; our fetches carry ours.
bool from_our_page(WebKitURISchemeRequest *request, const std::vector<std::unique_ptr<MainWindow>> &windows) {
    WebKitWebView *view = webkit_uri_scheme_request_get_web_view(request);
    const auto ours = std::ranges::any_of(windows, [view](const auto &window) { return window->web_view() == view; });
    if (view == nullptr || !ours) return false;
    const char *page = webkit_web_view_get_uri(view);
    if (page == nullptr || !is_app_address(page)) return false;
    const char *origin = header_of(request, "Origin");
    return origin == nullptr || std::string_view(origin) == app_origin;
}

bool carries_credential(WebKitURISchemeRequest *request, std::string_view credential) {
    const char *presented = header_of(request, bridge_credential_header);
    return presented != nullptr && is_bridge_credential(presented, credential);
}

using Outcome = std::variant<records::CommandPayload, dispatch::BridgeReply>;

// Either the whole body or the reply that refuses it. The buffer grows with the body and never
// past the cap, so a body over it is refused after one read more.
std::variant<std::string, dispatch::BridgeReply> read_body(GInputStream *stream) {
    std::string body;
    if (stream == nullptr) return body;
    constexpr std::size_t first_read = std::size_t{64} * 1024;
    constexpr std::size_t refused_at = dispatch::max_bridge_body_bytes + 1;
    for (;;) {
        const std::size_t before = body.size();
        body.resize(std::min(std::max(2 * before, first_read), refused_at));
        const std::size_t wanted = body.size() - before;
        gsize read = 0;
        GError *error = nullptr;
        if (!g_input_stream_read_all(stream, body.data() + before, wanted, &read, nullptr, &error)) {
            std::string message = "The request body could not be read: ";
            message += error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return dispatch::text_reply(status_internal_error, std::move(message));
        }
        body.resize(before + read);
        if (body.size() >= refused_at)
            return dispatch::text_reply(status_payload_too_large, dispatch::body_too_large_text);
        if (read < wanted) return body;
    }
}

Outcome payload_of(GInputStream *stream, std::string_view content_type, std::string_view command) {
    auto body = read_body(stream);
    if (auto *refusal = std::get_if<dispatch::BridgeReply>(&body)) return std::move(*refusal);
    auto payload = dispatch::payload_from_body(content_type, std::get<std::string>(body), command);
    if (!payload) return dispatch::text_reply(status_bad_request, payload.message());
    return std::move(payload).value();
}

std::string content_type_of(WebKitURISchemeRequest *request) {
    const char *type = header_of(request, "Content-Type");
    return type != nullptr ? type : "";
}

struct FinishedCall {
    GObjectPtr<WebKitURISchemeRequest> request;
    dispatch::BridgeReply reply;
};

// Finishes the request from any thread: the reply is handed to the GTK thread.
void finish_later(GObjectPtr<WebKitURISchemeRequest> request, dispatch::BridgeReply reply) {
    auto *finished = new FinishedCall{std::move(request), std::move(reply)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto *call = static_cast<FinishedCall *>(data);
            finish_with(call->request.get(), std::move(call->reply));
            return G_SOURCE_REMOVE;
        },
        finished, [](gpointer data) { delete static_cast<FinishedCall *>(data); });
}

// A call whose body is being read and parsed on a worker thread, so a large one (hundreds of
// megabytes for the largest import) never stalls the window.
struct PendingCall {
    GObjectPtr<WebKitURISchemeRequest> request;  // used and released on the GTK thread only
    // The engine's request body: made and released on the GTK thread, read by the worker alone.
    GObjectPtr<GInputStream> body;
    std::string content_type;
    std::string command;
    dispatch::Dispatcher &dispatcher;
    std::optional<Outcome> outcome;
};

// Nothing may escape a worker thread: a body too large for the memory left is refused, the
// program goes on.
void read_on_worker(GTask *task, gpointer, gpointer data, GCancellable *) {
    auto &call = *static_cast<PendingCall *>(data);
    try {
        call.outcome = payload_of(call.body.get(), call.content_type, call.command);
    } catch (const std::bad_alloc &) {
        call.outcome = dispatch::text_reply(status_internal_error, "Not enough memory to read the request");
    }
    g_task_return_boolean(task, TRUE);
}

// Back on the GTK thread, where the `ssh_config_lookup` command answers inside invoke_handler. The
// engine's objects leave the call here: the worker may hold the task's last reference.
void dispatch_when_read(GObject *, GAsyncResult *result, gpointer) {
    auto &call = *static_cast<PendingCall *>(g_task_get_task_data(G_TASK(result)));
    call.body.reset();
    auto request = std::move(call.request);
    auto outcome = std::move(*call.outcome);
    if (auto *refusal = std::get_if<dispatch::BridgeReply>(&outcome)) {
        finish_with(request.get(), std::move(*refusal));
        return;
    }
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(request));
    auto payload = std::get<records::CommandPayload>(std::move(outcome));
    dispatch::call_over_bridge(
        call.dispatcher, std::move(call.command), std::move(payload),
        [held](dispatch::BridgeReply reply) { finish_later(std::move(*held), std::move(reply)); });
}

}  // namespace

void serve_bridge_call(WebKitURISchemeRequest *request, std::string command, dispatch::Dispatcher &dispatcher,
                       const std::vector<std::unique_ptr<MainWindow>> &windows, std::string_view credential) {
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::strcmp(method, "POST") != 0) {
        finish_with(request, dispatch::text_reply(status_method_not_allowed, "Method not allowed"),
                    {{"Allow", "POST"}});
        return;
    }
    if (!from_our_page(request, windows)) {
        finish_with(request, dispatch::text_reply(status_forbidden, "Forbidden"));
        return;
    }
    if (!carries_credential(request, credential)) {
        finish_with(request, dispatch::text_reply(status_forbidden, without_credential_text));
        return;
    }
    auto *pending = new PendingCall{retain(request),
                                    adopt(webkit_uri_scheme_request_get_http_body(request)),
                                    content_type_of(request),
                                    std::move(command),
                                    dispatcher,
                                    std::nullopt};
    GTask *task = g_task_new(nullptr, nullptr, dispatch_when_read, nullptr);
    g_task_set_task_data(task, pending, [](gpointer data) { delete static_cast<PendingCall *>(data); });
    g_task_run_in_thread(task, read_on_worker);
    g_object_unref(task);
}

}  // namespace morvex::shell
