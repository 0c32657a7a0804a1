// The text of window.__MORVEX_SHELL__ and of the statements that notify it; see shell_script.hpp.
// Invariant: the page's calls reject with plain error texts, never with Error objects or codes.
#include "platform/shell/shell_script.hpp"

#include <nlohmann/json.hpp>

namespace morvex::platform::shell {

namespace {

// Backend events reach a listener as { event, payload }; resize listeners get { width, height }.
constexpr std::string_view script_template = R"JS((() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__MORVEX_SHELL__')) return;
  const bridge = @BRIDGE@;
  const nativeFetch = window.fetch.bind(window);
  const channel = window.webkit.messageHandlers[@HANDLER@];
  const plainText = (failure) => (failure && typeof failure.message === 'string' ? failure.message : String(failure));
  const native = (op, args) =>
    channel.postMessage({ op, args: args === undefined ? null : args }).catch((failure) => {
      throw plainText(failure);
    });

  const invoke = async (command, args) => {
    const init = { method: 'POST' };
    if (args instanceof Uint8Array) {
      init.body = args;
      init.headers = { 'Content-Type': 'application/octet-stream' };
    } else if (args !== undefined) {
      init.body = JSON.stringify(args);
      init.headers = { 'Content-Type': 'application/json' };
    }
    let response;
    try {
      response = await nativeFetch(bridge + encodeURIComponent(String(command)), init);
    } catch (failure) {
      throw 'The command bridge could not be reached: ' + plainText(failure);
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return JSON.parse(text);
  };

  const eventListeners = new Map();
  const resizeListeners = new Set();
  const subscribe = (listeners, handler) => {
    listeners.add(handler);
    return Promise.resolve(() => {
      listeners.delete(handler);
    });
  };
  const deliver = (listeners, value) => {
    for (const handler of [...listeners]) {
      try {
        handler(value);
      } catch (failure) {
        console.error(failure);
      }
    }
  };

  const shell = {
    invoke,
    events: Object.freeze({
      listen(name, handler) {
        let listeners = eventListeners.get(name);
        if (!listeners) eventListeners.set(name, (listeners = new Set()));
        return subscribe(listeners, handler);
      },
    }),
    window: Object.freeze({
      show: () => native('window.show'),
      minimize: () => native('window.minimize'),
      toggleMaximize: () => native('window.toggleMaximize'),
      close: () => native('window.close'),
      startDragging: () => native('window.startDragging'),
      isMaximized: () => native('window.isMaximized'),
      onResized: (handler) => subscribe(resizeListeners, handler),
    }),
    dialog: Object.freeze({
      open: (options) => native('dialog.open', options ?? {}),
      save: (options) => native('dialog.save', options ?? {}),
    }),
  };
  Object.defineProperty(shell, '__receive', {
    value(kind, name, payload) {
      if (kind === 'resized') deliver(resizeListeners, payload);
      else if (eventListeners.has(name)) deliver(eventListeners.get(name), { event: name, payload });
    },
  });
  Object.defineProperty(window, '__MORVEX_SHELL__', { value: Object.freeze(shell), enumerable: true });
})();
)JS";

// Gives the text with its surrounding quotes, escaped so that nothing in it can end the literal
// early: a"b becomes "a\"b". The replace handler turns invalid UTF-8 into U+FFFD, where the
// default handler would throw.
std::string json_string_literal(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only the first occurrence is replaced, and the placeholder must be present: otherwise find gives
// npos and replace throws std::out_of_range.
void replace_once(std::string &text, std::string_view placeholder, const std::string &value) {
    text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

// The page appends the percent-encoded command directly to bridge_base, so the base must already
// end with its separator. The script looks its message handler up once, while it runs; a handler
// registered under shell_message_handler after that would not be found by the page's window and
// dialog calls.
std::string shell_script_source(std::string_view bridge_base) {
    std::string source(script_template);
    // The placeholders stand without quotes in the template because the literal brings its own.
    replace_once(source, "@BRIDGE@", json_string_literal(bridge_base));
    replace_once(source, "@HANDLER@", json_string_literal(shell_message_handler));
    return source;
}

// Builds a statement for the page to run. The leading && makes it do nothing where the shell
// object is not installed, such as in a frame. For the kind "resized" the receiver ignores the
// name; for other kinds the name picks the listeners, and without any the notification is dropped.
std::string page_notification(std::string_view kind, std::string_view name, std::string_view payload_json) {
    // The payload is encoded a second time, as a string that JSON.parse turns back into a value:
    // {"width":800} travels as "{\"width\":800}". It must be valid JSON, or the parse throws in
    // the page before any listener is called.
    return "window.__MORVEX_SHELL__ && window.__MORVEX_SHELL__.__receive(" + json_string_literal(kind) + ", " +
           json_string_literal(name) + ", JSON.parse(" + json_string_literal(payload_json) + "));";
}

}  // namespace morvex::platform::shell
