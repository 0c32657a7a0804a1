// Serving the window and dialog calls; see shell_calls.hpp.
// Invariant: a dialog's reply is held (one reference) until the dialog answers, then released.
#include "shell/shell_calls.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include "shell/app_origin.hpp"
#include "shell/dialogs.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_colour.hpp"
#include "shell/shell_script.hpp"

namespace morvex::shell {

namespace {

using nlohmann::json;

// Messages posted by the page arrive in on_message, which turns away foreign pages, parses the
// value as JSON and picks a window method or a dialog by its op. Window calls are answered before
// on_message returns. Dialog calls go through open_dialog, whose callback keeps the reply and its
// JavaScript context alive until there is a choice to report. Results travel back through answer,
// while refusals and unknown ops are returned as error messages, which reject the page's promise.
struct ReplyUnref {
    void operator()(WebKitScriptMessageReply *reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// JSON text carries the value from one library's type to the other's. The replace handler turns
// invalid UTF-8, which a file name may contain, into U+FFFD; the default handler would throw out
// of a GTK callback.
void answer(WebKitScriptMessageReply *reply, JSCContext *context, const json &value) {
    const auto text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    const auto js_value = adopt(jsc_value_new_from_json(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, js_value.get());
}

// A missing key and a value of another type both give an empty string: {"title": 5} reads as no
// title. The type is tested first because get would throw on a mismatch.
std::string text_or_empty(const json &object, const char *key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Malformed parts are dropped one by one and the rest is kept. From the filters [3, {"name":
// "Images", "extensions": ["png", 7]}] comes a single filter, Images with png.
FileDialogOptions dialog_options(const json &args) {
    FileDialogOptions options;
    if (!args.is_object()) return options;
    options.title = text_or_empty(args, "title");
    options.default_path = text_or_empty(args, "defaultPath");
    const auto filters = args.find("filters");
    if (filters == args.end() || !filters->is_array()) return options;
    for (const auto &filter : *filters) {
        if (!filter.is_object()) continue;
        FileFilter entry{text_or_empty(filter, "name"), {}};
        const auto extensions = filter.find("extensions");
        if (extensions != filter.end() && extensions->is_array()) {
            for (const auto &extension : *extensions) {
                if (extension.is_string()) entry.extensions.push_back(extension.get<std::string>());
            }
        }
        // A filter without an extensions array is still added, with an empty list.
        options.filters.push_back(std::move(entry));
    }
    return options;
}

void open_dialog(MainWindow &window, FileDialogKind kind, const json &args, WebKitScriptMessageReply *reply,
                 JSCContext *context) {
    // The references taken here let the callback answer after on_message has returned. Copies of
    // the lambda share them, and the last copy to go releases them.
    auto held_reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply), ReplyUnref{});
    auto held_context = std::shared_ptr<JSCContext>(retain(context).release(), GObjectUnref{});
    show_file_dialog(window.gtk_window(), kind, dialog_options(args),
                     [held_reply, held_context](std::optional<std::string> chosen) {
                         // No choice reaches the page as null, a choice as a string.
                         answer(held_reply.get(), held_context.get(), chosen ? json(*chosen) : json(nullptr));
                     });
}

// FALSE from the signal would leave the reply to WebKit's default (undefined); every path answers.
gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer data) {
    auto &window = *static_cast<MainWindow *>(data);
    JSCContext *context = jsc_value_get_context(value);
    // Read anew for each call, since it is the page shown now that counts; the view is null once
    // the window has been destroyed.
    const char *page = window.web_view() != nullptr ? webkit_web_view_get_uri(window.web_view()) : nullptr;
    if (page == nullptr || !is_app_address(page)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "Shell calls are served to the application's own pages only");
        return TRUE;
    }
    const GCharPtr text(jsc_value_to_json(value, 0));
    // With exceptions turned off, text that does not parse gives a discarded value. Like null, it
    // is not an object, so op stays empty and the call ends in the unknown-call error.
    const auto message = json::parse(text ? text.get() : "null", nullptr, false);
    const std::string op = message.is_object() ? text_or_empty(message, "op") : std::string();
    const json args = message.is_object() && message.contains("args") ? message["args"] : json(nullptr);

    if (op == "window.show") {
        // Without an args object no colour is passed, and show leaves the background as it was.
        window.show(args.is_object() ? parse_computed_colour(text_or_empty(args, "background")) : std::nullopt);
    } else if (op == "window.minimize") {
        window.minimize();
    } else if (op == "window.toggleMaximize") {
        window.toggle_maximize();
    } else if (op == "window.close") {
        window.close();
    } else if (op == "window.startDragging") {
        window.start_dragging();
    } else if (op == "window.isMaximized") {
        answer(reply, context, window.is_maximized());
        return TRUE;
    } else if (op == "dialog.open" || op == "dialog.save") {
        open_dialog(window, op == "dialog.open" ? FileDialogKind::open : FileDialogKind::save, args, reply, context);
        return TRUE;
    } else {
        webkit_script_message_reply_return_error_message(reply, ("Unknown shell call " + op).c_str());
        return TRUE;
    }
    // Shared by the window operations that have no result. The other branches return earlier,
    // having answered or passed the reply on, so no reply is answered twice.
    answer(reply, context, nullptr);
    return TRUE;
}

}  // namespace

void serve_shell_calls(WebKitUserContentManager *content, MainWindow &window) {
    // The null world name means the default script world, the one the injected shell script runs
    // in and finds the handler from.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, shell_message_handler, nullptr);
    // The handler's name is the signal's detail, so on_message receives only messages posted to
    // this handler.
    const std::string signal = std::string("script-message-with-reply-received::") + shell_message_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &window);
}

}  // namespace morvex::shell
