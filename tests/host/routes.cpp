// Routing for the test host. Invariant: every request gets exactly one response, and bridge
// payloads and replies come from the protocol the window shell shares.
#include "routes.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/bridge_protocol.hpp"
#include "command_call.hpp"

namespace morvex::test_host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

Response make_response(const Request &request, app::BridgeReply reply) {
    Response response{static_cast<http::status>(reply.status), request.version()};
    response.set(http::field::content_type, reply.content_type);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(reply.body);
    response.prepare_payload();
    return response;
}

app::BridgeReply text_reply(http::status status, std::string text) {
    return app::text_reply(static_cast<unsigned>(status), std::move(text));
}

Response method_not_allowed(const Request &request, std::string_view allowed) {
    auto response = make_response(request, text_reply(http::status::method_not_allowed, "Method not allowed"));
    response.set(http::field::allow, allowed);
    return response;
}

}  // namespace

asio::awaitable<Response> respond_to(const Request &request, app::Dispatcher &dispatcher) {
    const std::string_view target = request.target();
    if (auto name = app::bridge_command_name(target)) {
        if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
        auto payload = app::payload_from_body(request[http::field::content_type], request.body());
        if (!payload) co_return make_response(request, text_reply(http::status::bad_request, payload.message()));
        co_return make_response(request, co_await call_command(dispatcher, std::move(*name), std::move(payload).value()));
    }
    if (target == "/health") {
        if (request.method() != http::verb::get) co_return method_not_allowed(request, "GET");
        co_return make_response(request, text_reply(http::status::ok, "ok"));
    }
    co_return make_response(request, text_reply(http::status::not_found, "Not found"));
}

Response body_too_large() {
    Response response{http::status::payload_too_large, 11};
    response.set(http::field::content_type, app::text_content_type);
    response.keep_alive(false);
    response.body() = app::body_too_large_text;
    response.prepare_payload();
    return response;
}

}  // namespace morvex::test_host
