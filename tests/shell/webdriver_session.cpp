// The WebDriver protocol over the black-box suite's HTTP client; see webdriver_session.hpp.
#include "webdriver_session.hpp"

#include <stdexcept>
#include <utility>

#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http/verb.hpp>

#include "host/blackbox/http_client.hpp"

namespace morvex::shell_smoke {

namespace http = boost::beast::http;
using test_host::blackbox::Request;

namespace {

// Turns method calls into WebDriver HTTP requests and unpacks the JSON replies. Constructing the
// object starts the driver, then opens a session whose id becomes part of each later path. Most
// calls go through command(), which throws on any status but 200 and itself relies on exchange()
// to send the request and take out the "value" member. An empty session_id_ means no session is
// open, which makes end() a no-op.
constexpr const char *automation_flag = "--automation";

// decoded_size is only an upper bound, because padding yields fewer bytes, so the buffer is cut to
// what was written. For "TWE=" it reserves 3 bytes, decode writes 2, and without the resize a
// stray zero byte would follow.
std::string decode_base64(const std::string &text) {
    std::string bytes(boost::beast::detail::base64::decoded_size(text.size()), '\0');
    const auto [written, read] = boost::beast::detail::base64::decode(bytes.data(), text.data(), text.size());
    bytes.resize(written);
    return bytes;
}

}  // namespace

// The driver must be up before the session request, so it is started in the initializer list. If
// the request throws, this class's destructor does not run, but the one of driver_ does and stops
// the process.
WebDriverSession::WebDriverSession(const std::filesystem::path &program,
                                   const std::map<std::string, std::string> &environment,
                                   const std::filesystem::path &driver_log)
    : driver_(environment, driver_log) {
    const json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", json::array({automation_flag})}}}}}}}};
    const auto created = command("POST", "/session", capabilities);
    session_id_ = created.at("sessionId").get<std::string>();
}

WebDriverSession::~WebDriverSession() {
    // A destructor must not let an exception out, since that would terminate the test process.
    try {
        end();
    } catch (const std::exception &) {
        // The driver's process group is ended next in any case.
    }
}

json WebDriverSession::execute(const std::string &script, const json &args) {
    return command("POST", "/session/" + session_id_ + "/execute/sync", {{"script", script}, {"args", args}});
}

json WebDriverSession::execute_async(const std::string &script, const json &args) {
    return command("POST", "/session/" + session_id_ + "/execute/async", {{"script", script}, {"args", args}});
}

std::string WebDriverSession::screenshot() {
    return decode_base64(command("GET", "/session/" + session_id_ + "/screenshot", nullptr).get<std::string>());
}

json WebDriverSession::window_rect() { return command("GET", "/session/" + session_id_ + "/window/rect", nullptr); }

void WebDriverSession::set_page_load_timeout(int milliseconds) {
    command("POST", "/session/" + session_id_ + "/timeouts", {{"pageLoad", milliseconds}});
}

void WebDriverSession::set_script_timeout(int milliseconds) {
    command("POST", "/session/" + session_id_ + "/timeouts", {{"script", milliseconds}});
}

std::string WebDriverSession::navigate(const std::string &url) {
    // Uses exchange() instead of command() because a failed load is a result here, not an
    // exception. A reply without a "value" member still throws.
    const auto [status, answer] = exchange("POST", "/session/" + session_id_ + "/url", {{"url", url}});
    if (status == 200) return {};
    return answer.is_object() && answer.contains("error") ? answer["error"].get<std::string>() : answer.dump();
}

void WebDriverSession::end() {
    if (session_id_.empty()) return;
    // The id is cleared before the request goes out, so if sending throws, a second end() from the
    // destructor does not try again.
    const auto path = "/session/" + std::exchange(session_id_, std::string());
    Request request{http::verb::delete_, path, 11};
    request.set(http::field::host, "127.0.0.1");
    // Closing the window is the point; the driver then reports the window gone, which is no failure.
    test_host::blackbox::send_once(driver_.port(), std::move(request));
}

json WebDriverSession::command(const std::string &method, const std::string &path, const json &body) {
    auto [status, answer] = exchange(method, path, body);
    if (status != 200) {
        throw std::runtime_error("WebDriver " + method + " " + path + " answered " + std::to_string(status) + ": " +
                                 answer.dump().substr(0, 2000));
    }
    return answer;
}

std::pair<unsigned, json> WebDriverSession::exchange(const std::string &method, const std::string &path,
                                                     const json &body) {
    Request request{http::string_to_verb(method), path, 11};
    request.set(http::field::host, "127.0.0.1");
    // A null body means none at all, as the GET calls pass; an empty object would still be sent as
    // "{}".
    if (!body.is_null()) {
        request.set(http::field::content_type, "application/json");
        request.body() = body.dump();
    }
    // Must follow the body assignment, because it derives Content-Length from the body.
    request.prepare_payload();
    const auto response = test_host::blackbox::send_once(driver_.port(), std::move(request));
    // With exceptions turned off, text that is not JSON gives a discarded value, so it gets the
    // same error as a reply without "value". A reply of {"value":null} passes and yields null.
    auto answer = json::parse(response.body(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("value")) {
        throw std::runtime_error("WebDriver " + method + " " + path +
                                 " answered no value: " + response.body().substr(0, 2000));
    }
    return {response.result_int(), std::move(answer["value"])};
}

}  // namespace morvex::shell_smoke
