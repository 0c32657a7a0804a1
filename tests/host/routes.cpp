// Routing and payload building for the test host. Invariant: every request gets exactly one
// response, and refusals of a malformed payload use the same text the window shell gives.
#include "routes.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/core/string.hpp>

#include "command_call.hpp"
#include "records/json_text.hpp"

namespace morvex::test_host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::string_view ipc_prefix = "/ipc/";

Response make_response(const Request &request, Reply reply) {
    Response response{reply.status, request.version()};
    response.set(http::field::content_type, reply.content_type);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(reply.body);
    response.prepare_payload();
    return response;
}

Response method_not_allowed(const Request &request, std::string_view allowed) {
    auto response = make_response(request, text_reply(http::status::method_not_allowed, "Method not allowed"));
    response.set(http::field::allow, allowed);
    return response;
}

bool is_octet_stream(const Request &request) {
    std::string_view type = request[http::field::content_type];
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return boost::beast::iequals(type, "application/octet-stream");
}

Result<records::CommandPayload> payload_of(const Request &request) {
    const std::string &body = request.body();
    if (is_octet_stream(request)) return records::CommandPayload{std::vector<std::uint8_t>(body.begin(), body.end())};
    if (body.empty()) return records::CommandPayload{records::Json(nullptr)};
    auto parsed = records::parse_json_text(body);
    if (!parsed) return make_error("Invalid command payload: " + parsed.message());
    return records::CommandPayload{std::move(parsed).value()};
}

}  // namespace

asio::awaitable<Response> respond_to(const Request &request, app::Dispatcher &dispatcher) {
    const std::string_view target = request.target();
    if (target.starts_with(ipc_prefix)) {
        if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
        auto payload = payload_of(request);
        if (!payload) co_return make_response(request, text_reply(http::status::bad_request, payload.message()));
        std::string name{target.substr(ipc_prefix.size())};
        co_return make_response(request, co_await call_command(dispatcher, std::move(name), std::move(payload).value()));
    }
    if (target == "/health") {
        if (request.method() != http::verb::get) co_return method_not_allowed(request, "GET");
        co_return make_response(request, text_reply(http::status::ok, "ok"));
    }
    co_return make_response(request, text_reply(http::status::not_found, "Not found"));
}

Response body_too_large() {
    Response response{http::status::payload_too_large, 11};
    response.set(http::field::content_type, text_type);
    response.keep_alive(false);
    response.body() = "Request body too large";
    response.prepare_payload();
    return response;
}

}  // namespace morvex::test_host
