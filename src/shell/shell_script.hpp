// The page's only way into the shell: the object window.__MORVEX_SHELL__, injected as a user script
// at document start in the top frame of our own pages. Invariant: the object is defined once, frozen
// and not replaceable, every call it makes goes to this origin's bridge or to the message handler,
// and a bridge call's body is JSON text or bytes, never a Blob.
#pragma once

#include <string>
#include <string_view>

namespace morvex::shell {

// The script message handler (window.webkit.messageHandlers.<name>) behind the window and dialog calls.
inline constexpr const char *shell_message_handler = "morvexShell";

// The object's source, with the bridge's base address ("<origin>/ipc/") and the bridge credential
// written in.
std::string shell_script_source(std::string_view bridge_base, std::string_view credential);

// A statement that hands one notification to the object: `kind` is "event" (a backend event,
// with its name) or "resized"; `payload_json` is JSON text. Every value is passed as a JSON string
// literal, so no text of the payload can end the statement.
std::string page_notification(std::string_view kind, std::string_view name, std::string_view payload_json);

}  // namespace morvex::shell
