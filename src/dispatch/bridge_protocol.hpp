// The command bridge's wire protocol, shared by the window's URI scheme and the test host: the path
// "/ipc/<command>" names the command, the body becomes the payload, the answer becomes a status.
// Invariant: both transports build payloads and replies only here, so the page meets the same
// statuses and texts from either, and every accepted call is delivered exactly one reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"
#include "records/command_args.hpp"
#include "runtime/result.hpp"

namespace morvex::dispatch {

inline constexpr std::string_view bridge_path_prefix = "/ipc/";
// The largest body the page sends is an import of the largest CSV file the import dialog accepts,
// all its rows in one `import_data` call. Its JSON is at most six times the file: a control
// character becomes a six-byte escape ("\u0001"), more than the row syntax around one-letter fields
// costs (a line "a" of 2 bytes becomes ["a"], of 6). The margin holds the rest of the request:
// connection id, names, the column list.
inline constexpr std::uint64_t largest_csv_import_bytes = 100ull * 1024 * 1024;
inline constexpr std::uint64_t max_bridge_body_bytes = 6 * largest_csv_import_bytes + 16ull * 1024 * 1024;

inline constexpr const char *json_content_type = "application/json";
inline constexpr const char *text_content_type = "text/plain; charset=utf-8";
// The refusal of a body over max_bridge_body_bytes (status 413).
inline constexpr const char *body_too_large_text = "Request body too large";

struct BridgeReply {
    unsigned status;
    std::string content_type;
    std::string body;
};

BridgeReply text_reply(unsigned status, std::string text);

// The command named by a bridge path, percent escapes decoded (the page encodes the name as one
// path segment); none for a path outside the bridge.
std::optional<std::string> bridge_command_name(std::string_view path);

// An empty body is a null payload, an "application/octet-stream" body the raw bytes, anything else
// JSON text; text that is not JSON is refused without quoting it. A number no 64-bit integer or double
// holds is kept whole, so the cell values of change sets and imports reach the database unrounded.
// The rows of an `import_data` request stay text (records::DeferredRows), read a slice at a time.
Result<records::CommandPayload> payload_from_body(std::string_view content_type, std::string_view body,
                                                  std::string_view command);

// 200 with the answer's JSON text, or 400 with its error text.
BridgeReply reply_to(Answer answer);

// Hands the call to the dispatcher. `deliver` receives the reply exactly once: from the runtime
// thread that answers, or at once, on the calling thread, with 404 "Command {} not found".
void call_over_bridge(Dispatcher &dispatcher, std::string name, records::CommandPayload payload,
                      std::function<void(BridgeReply)> deliver);

}  // namespace morvex::dispatch
