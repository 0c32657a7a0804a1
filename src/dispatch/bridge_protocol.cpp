// The command bridge's payloads and replies; see bridge_protocol.hpp.
// Invariant: a reply is delivered once even when a handler's responder is called again.
#include "dispatch/bridge_protocol.hpp"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "records/json_scan.hpp"
#include "records/json_text.hpp"
#include "records/json_writer.hpp"

namespace morvex::dispatch {

namespace {

constexpr unsigned status_ok = 200;
constexpr unsigned status_bad_request = 400;
constexpr unsigned status_not_found = 404;

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// A malformed escape stays as written: it then simply names no command.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

bool is_octet_stream(std::string_view content_type) {
    auto type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    constexpr std::string_view octet_stream = "application/octet-stream";
    if (type.size() != octet_stream.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        const char lower = (type[i] >= 'A' && type[i] <= 'Z') ? static_cast<char>(type[i] - 'A' + 'a') : type[i];
        if (lower != octet_stream[i]) return false;
    }
    return true;
}

// The command whose request rows are kept as text, and where they are.
constexpr std::string_view rows_as_text_command = "import_data";
constexpr std::string_view rows_argument = "request";

// The payload with the request's rows held apart as text, or none when the body is not of that
// form; then the body is parsed whole, which also words any refusal as for every other call.
std::optional<records::CommandPayload> payload_with_rows_as_text(std::string_view body) {
    const auto request = records::json_member(body, 0, rows_argument);
    if (!request) return std::nullopt;
    const auto rows = records::json_member(body, request->begin, "rows");
    if (!rows || body[rows->begin] != '[') return std::nullopt;
    std::string rest;
    rest.reserve(body.size() - (rows->end - rows->begin) + 2);
    rest.append(body.substr(0, rows->begin)).append("[]").append(body.substr(rows->end));
    auto arguments = records::parse_json_text(rest, records::LongNumbers::kept_whole);
    if (!arguments) return std::nullopt;
    auto kept = records::ImportRows::from_array_text(std::string(body.substr(rows->begin, rows->end - rows->begin)));
    if (!kept) return std::nullopt;
    return records::CommandPayload{std::move(arguments).value(),
                                   records::DeferredRows{std::string(rows_argument), std::move(kept).value()}};
}

// Shared by every copy of the responder, since std::function copies what it holds.
class PendingReply {
public:
    explicit PendingReply(std::function<void(BridgeReply)> deliver) : deliver_(std::move(deliver)) {}

    void complete(BridgeReply reply) {
        if (completed_.test_and_set()) return;
        auto deliver = std::move(deliver_);
        deliver(std::move(reply));
    }

private:
    std::function<void(BridgeReply)> deliver_;
    std::atomic_flag completed_;
};

}  // namespace

BridgeReply text_reply(unsigned status, std::string text) {
    return BridgeReply{status, text_content_type, std::move(text)};
}

std::optional<std::string> bridge_command_name(std::string_view path) {
    if (!path.starts_with(bridge_path_prefix)) return std::nullopt;
    return percent_decoded(path.substr(bridge_path_prefix.size()));
}

// g++ 12 takes the byte alternative of a payload built from JSON for maybe uninitialized when the
// payload moves into its Result: a false report of its std::variant analysis, silenced here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Result<records::CommandPayload> payload_from_body(std::string_view content_type, std::string_view body,
                                                  std::string_view command) {
    if (is_octet_stream(content_type)) {
        return records::CommandPayload{std::vector<std::uint8_t>(body.begin(), body.end())};
    }
    if (body.empty()) return records::CommandPayload{records::Json(nullptr)};
    if (command == rows_as_text_command) {
        if (auto kept = payload_with_rows_as_text(body)) return std::move(*kept);
    }
    auto parsed = records::parse_json_text(body, records::LongNumbers::kept_whole);
    if (!parsed) return make_error("Invalid command payload: " + parsed.message());
    return records::CommandPayload{std::move(parsed).value()};
}
#pragma GCC diagnostic pop

BridgeReply reply_to(Answer answer) {
    // An error text can carry a server's bytes in another encoding; the reply is declared UTF-8.
    if (!answer) return text_reply(status_bad_request, records::with_valid_utf8(std::move(answer).error().message));
    return BridgeReply{status_ok, json_content_type, std::move(answer).value()};
}

void call_over_bridge(Dispatcher &dispatcher, std::string name, records::CommandPayload payload,
                      std::function<void(BridgeReply)> deliver) {
    auto pending = std::make_shared<PendingReply>(std::move(deliver));
    Responder respond = [pending](Answer answer) { pending->complete(reply_to(std::move(answer))); };
    const auto unknown = command_not_found(name);
    if (!dispatcher.invoke_handler(CommandCall{std::move(name), std::move(payload), std::move(respond)})) {
        pending->complete(text_reply(status_not_found, unknown));
    }
}

}  // namespace morvex::dispatch
