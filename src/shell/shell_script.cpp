// The text of window.__MORVEX_SHELL__ and of the statements that notify it; see shell_script.hpp.
// Invariant: the page's calls reject with plain error texts, never with Error objects or codes.
#include "shell/shell_script.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_credential.hpp"

namespace morvex::shell {

namespace {

// Backend events reach a listener as { event, payload }; resize listeners get { width, height }.
constexpr std::string_view script_template = R"JS((() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__MORVEX_SHELL__')) return;
  const bridge = @BRIDGE@;
  const credentialHeader = @CREDENTIAL_HEADER@;
  const credential = @CREDENTIAL@;
  // Taken before any script of the page runs: a page that replaces them later can neither change
  // what a call sends (a Blob body would bring the window down) nor see the credential.
  const nativeFetch = window.fetch.bind(window);
  const toJsonText = JSON.stringify;
  const fromJsonText = JSON.parse;
  const isByteView = ArrayBuffer.isView;
  const encodeName = encodeURIComponent;
  const asText = String;
  const computedStyle = window.getComputedStyle.bind(window);
  const channel = window.webkit.messageHandlers[@HANDLER@];
  const plainText = (failure) => (failure && typeof failure.message === 'string' ? failure.message : asText(failure));
  const native = (op, args) =>
    channel.postMessage({ op, args: args === undefined ? null : args }).catch((failure) => {
      throw plainText(failure);
    });

  const pageBackground = () => {
    try {
      return computedStyle(document.documentElement).backgroundColor;
    } catch {
      return null;
    }
  };

  // `contentType` null sends no body.
  const send = async (command, contentType, body) => {
    // Without a prototype, the engine finds only the keys set here, never a getter a page defined.
    const headers = { __proto__: null, [credentialHeader]: credential };
    const init = { __proto__: null, method: 'POST', headers };
    if (contentType !== null) {
      headers['Content-Type'] = contentType;
      init.body = body;
    }
    let response;
    try {
      response = await nativeFetch(bridge + encodeName(asText(command)), init);
    } catch (failure) {
      throw 'The command bridge could not be reached: ' + plainText(failure);
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return fromJsonText(text);
  };

  const invoke = async (command, args) => {
    if (isByteView(args)) return send(command, 'application/octet-stream', args);
    if (args === undefined) return send(command, null, null);
    let text;
    try {
      text = toJsonText(args);
    } catch (failure) {
      throw plainText(failure);
    }
    return typeof text === 'string' ? send(command, 'application/json', text) : send(command, null, null);
  };

  // Arguments the page has written as JSON text itself (UTF-8 bytes), when they are too large to be
  // written in one go without stalling it.
  const invokeWritten = async (command, jsonText) => {
    if (!isByteView(jsonText)) throw 'The written arguments of a command must be bytes';
    return send(command, 'application/json', jsonText);
  };

  const eventListeners = new Map();
  const resizeListeners = new Set();
  const closeListeners = new Set();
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
    invokeWritten,
    events: Object.freeze({
      listen(name, handler) {
        let listeners = eventListeners.get(name);
        if (!listeners) eventListeners.set(name, (listeners = new Set()));
        return subscribe(listeners, handler);
      },
    }),
    window: Object.freeze({
      // The window shows this colour until the view's first frame arrives.
      show: () => native('window.show', { background: pageBackground() }),
      minimize: () => native('window.minimize'),
      toggleMaximize: () => native('window.toggleMaximize'),
      close: () => native('window.close'),
      startDragging: () => native('window.startDragging'),
      isMaximized: () => native('window.isMaximized'),
      onResized: (handler) => subscribe(resizeListeners, handler),
      beforeClose: (handler) => subscribe(closeListeners, handler),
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
  // Called by the shell when the window is asked to close; it waits a bounded moment for the answer.
  Object.defineProperty(shell, '__beforeClose', {
    value() {
      const settled = [];
      for (const handler of [...closeListeners]) {
        try {
          settled.push(Promise.resolve(handler()).catch(() => {}));
        } catch {
          // A failing handler does not keep the others from running.
        }
      }
      return Promise.all(settled).then(() => true);
    },
  });
  Object.defineProperty(window, '__MORVEX_SHELL__', { value: Object.freeze(shell), enumerable: true });
})();
)JS";

// Gives the text with its quotes and escapes, ready to stand as an expression in a script: a"b
// becomes "a\"b". Invalid UTF-8 is replaced by U+FFFD, where the default handler would throw.
std::string json_string_literal(std::string_view text) {
    // Characters outside ASCII are left as they are. That suits JavaScript too, whose string
    // literals have accepted U+2028 and U+2029 unescaped since ES2019.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Replaces the first occurrence only. The placeholder must be in the text: find would otherwise
// return npos, and replace throws std::out_of_range for that position.
void replace_once(std::string &text, std::string_view placeholder, const std::string &value) {
    // Both @ signs belong to the placeholder, so @BRIDGE@ gives up eight characters and the
    // literal brings its own quotes; the template must not put quotes around it. The closing @
    // also keeps @CREDENTIAL@ from matching inside @CREDENTIAL_HEADER@.
    text.replace(text.find(placeholder), placeholder.size(), value);
}

}  // namespace

// Fills a copy of the template, once for each window. A placeholder added to the template needs
// its own line here: left unfilled, it is a syntax error, so the whole script would fail and the
// page would have no shell object.
std::string shell_script_source(std::string_view bridge_base, std::string_view credential) {
    // Each search starts at the beginning of the text, values already written included, so no
    // value may contain the name of a placeholder filled after it.
    std::string source(script_template);
    // The script appends the encoded command name directly to this base, so it must end with a
    // slash: /ipc/ and load make /ipc/load.
    replace_once(source, "@BRIDGE@", json_string_literal(bridge_base));
    replace_once(source, "@CREDENTIAL_HEADER@", json_string_literal(bridge_credential_header));
    // Becomes a constant inside the script's function, not a property of the shell object; send
    // puts it in the header named by the previous replacement.
    replace_once(source, "@CREDENTIAL@", json_string_literal(credential));
    // Must be the name serve_shell_calls registers. With another one the script's channel would be
    // undefined, and the window and dialog calls would fail at postMessage.
    replace_once(source, "@HANDLER@", json_string_literal(shell_message_handler));
    return source;
}

// The arguments match __receive in the template: "resized" goes to the resize listeners and
// ignores the name, while another kind is looked up by name and dropped if nothing ever listened
// for it. Kind event, name saved and payload {"n":1} end in __receive("event", "saved",
// JSON.parse("{\"n\":1}")).
std::string page_notification(std::string_view kind, std::string_view name, std::string_view payload_json) {
    // The test before && makes the statement do nothing in a document without the shell object,
    // where the call would throw. The payload is JSON text quoted once more as a string, which
    // JSON.parse turns back into a value; it must be valid JSON, since an empty payload would
    // throw there and reach no listener.
    return "window.__MORVEX_SHELL__ && window.__MORVEX_SHELL__.__receive(" + json_string_literal(kind) + ", " +
           json_string_literal(name) + ", JSON.parse(" + json_string_literal(payload_json) + "));";
}

}  // namespace morvex::shell
