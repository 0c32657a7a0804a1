// Routing for the test host. Invariant: every request gets exactly one response, and bridge
// payloads and replies come from the protocol the window shell shares.
#include "routes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "command_call.hpp"
#include "dispatch/bridge_protocol.hpp"
#include "host_services.hpp"

namespace morvex::test_host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Carries the request's HTTP version and keep-alive wish into the reply; serve_connection later
// reads keep_alive() from this response to decide whether to read another request.
Response make_response(const Request &request, dispatch::BridgeReply reply) {
    Response response{static_cast<http::status>(reply.status), request.version()};
    response.set(http::field::content_type, reply.content_type);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(reply.body);
    // Derives Content-Length from the body, so it has to run after the body is assigned.
    response.prepare_payload();
    return response;
}

dispatch::BridgeReply text_reply(http::status status, std::string text) {
    return dispatch::text_reply(static_cast<unsigned>(status), std::move(text));
}

Response method_not_allowed(const Request &request, std::string_view allowed) {
    auto response = make_response(request, text_reply(http::status::method_not_allowed, "Method not allowed"));
    // A 405 answer names the accepted method in its Allow header.
    response.set(http::field::allow, allowed);
    return response;
}

constexpr std::string_view shell_prefix = "/shell/";
constexpr std::string_view test_event_prefix = "/test/events/";
constexpr std::string_view event_stream_path = "/events";

// Without a '?', find gives npos and substr keeps the whole target. The result is a view into the
// request's own text, so it must not outlive the request.
std::string_view without_query(std::string_view target) { return target.substr(0, target.find('?')); }

// "/shell/window/show" is the shell object's "window.show".
std::string shell_operation(std::string_view path) {
    // Relies on the caller having checked the prefix; a shorter path would make substr throw.
    std::string operation{path.substr(shell_prefix.size())};
    std::replace(operation.begin(), operation.end(), '/', '.');
    return operation;
}

// The test's own controls; none for a path that is not one.
std::optional<dispatch::BridgeReply> test_control(std::string_view path, const Request &request,
                                                  HostServices &services) {
    if (path == "/test/dialog-answers") return services.shell.queue_dialog_answers(request.body());
    if (path == "/test/shell-calls") return services.shell.recorded_calls();
    if (path == "/test/commands") return services.commands.recorded();
    if (path == "/test/reset") {
        services.shell.reset();
        services.commands.reset();
        return dispatch::BridgeReply{200, dispatch::json_content_type, "null"};
    }
    // The size check leaves a bare "/test/events/" to the 404, since it names no event. The name
    // is all the text after the prefix, so "/test/events/a/b" publishes "a/b".
    if (path.starts_with(test_event_prefix) && path.size() > test_event_prefix.size()) {
        services.events.publish(std::string(path.substr(test_event_prefix.size())), request.body());
        return dispatch::BridgeReply{200, dispatch::json_content_type, "null"};
    }
    return std::nullopt;
}

Response page_file(const Request &request, const PageFiles &page, std::string_view path) {
    auto file = page.serve(path);
    auto response = make_response(request, std::move(file.reply));
    // Set only when PageFiles supplied a policy, so files other than HTML documents and error
    // replies go out without the header.
    if (file.content_security_policy) response.set("Content-Security-Policy", *file.content_security_policy);
    return response;
}

}  // namespace

bool is_event_stream_request(const Request &request) {
    // Compares the whole path: "/events?x=1" opens the stream, "/events/" does not.
    // serve_connection asks this before respond_to, because a stream cannot be returned as one
    // finished Response.
    return request.method() == http::verb::get && without_query(request.target()) == event_stream_path;
}

// Tries the command bridge, the shell calls, the test controls and then the page, in that order.
// Both references are used after a suspension, so the caller keeps the request and the services
// alive until the coroutine finishes, as serve_connection does with its parser and shared pointer.
asio::awaitable<Response> respond_to(const Request &request, HostServices &services) {
    const std::string_view target = request.target();
    if (auto name = dispatch::bridge_command_name(target)) {
        if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
        // Comes after the method check and before the payload check: a command refused with 400 is
        // in the log, one refused with 405 is not.
        services.commands.record(*name);
        auto payload = dispatch::payload_from_body(request[http::field::content_type], request.body(), *name);
        if (!payload) co_return make_response(request, text_reply(http::status::bad_request, payload.message()));
        // The name is moved only here, after the log and the payload conversion have read it.
        co_return make_response(
            request, co_await call_command(*services.dispatcher, std::move(*name), std::move(payload).value()));
    }
    const std::string_view path = without_query(target);
    if (path.starts_with(shell_prefix)) {
        if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
        co_return make_response(request, services.shell.call(shell_operation(path), request.body()));
    }
    if (path.starts_with("/test/")) {
        if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
        auto reply = test_control(path, request, services);
        // An empty optional from test_control means no control has this path, and it becomes a
        // 404.
        co_return make_response(request, reply ? std::move(*reply) : text_reply(http::status::not_found, "Not found"));
    }
    // Only GET is left from here on, so HEAD is refused too, and a POST to "/events" ends here
    // with 405.
    if (request.method() != http::verb::get) co_return method_not_allowed(request, "GET");
    if (path == "/health") co_return make_response(request, text_reply(http::status::ok, "ok"));
    co_return page_file(request, services.page, path);
}

Response body_too_large() {
    // Takes no request because reading it failed at the body limit, so the version is fixed: 11 is
    // Beast's number for HTTP/1.1.
    Response response{http::status::payload_too_large, 11};
    response.set(http::field::content_type, dispatch::text_content_type);
    // The rest of the oversized body may still be unread on the connection, where it would be
    // taken for the start of the next request.
    response.keep_alive(false);
    response.body() = dispatch::body_too_large_text;
    response.prepare_payload();
    return response;
}

}  // namespace morvex::test_host
