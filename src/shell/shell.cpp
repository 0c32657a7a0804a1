// Starting the shell and running its loop; see shell.hpp.
// Invariant: the scheme is registered and each window's shell object injected before any page loads,
// and the scheme has its dispatcher before the loop serves the first request.
#include "shell/shell.hpp"

#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "shell/app_origin.hpp"
#include "shell/application_icon.hpp"
#include "shell/automation.hpp"
#include "shell/bridge_credential.hpp"
#include "shell/scheme.hpp"
#include "shell/shell_calls.hpp"
#include "shell/shell_script.hpp"
#include "shell/web_context.hpp"

namespace morvex::shell {

namespace {

using Task = std::function<void()>;

// The shell object exists in the top frame of our own pages only.
void inject_shell_object(WebKitUserContentManager *content, std::string_view bridge_credential) {
    const auto source = shell_script_source(app_address("/ipc/"), bridge_credential);
    const std::string own_pages = app_address("/*");
    const gchar *allowed[] = {own_pages.c_str(), nullptr};
    WebKitUserScript *script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void quit_when_last_closes(GtkWidget *, gpointer open_windows) {
    auto &count = *static_cast<int *>(open_windows);
    if (--count == 0) gtk_main_quit();
}

}  // namespace

MainWindow *Shell::window(std::string_view label) const {
    for (const auto &window : windows_) {
        if (window->label() == label) return window.get();
    }
    return nullptr;
}

void Shell::after(std::chrono::milliseconds delay, Task task) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<Task *>(data))();
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task *>(data); });
}

Result<Shell *> start_shell(const AppConfig &config, PageEvents &events, const ShellOptions &options) {
    // Never released: from here on a post from another thread waits for the loop instead of running
    // on that thread, which GLib does for a context nobody owns.
    g_main_context_acquire(g_main_context_default());
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return make_error("no display is available");
    auto credential = new_bridge_credential();
    if (!credential) return make_error(credential.message());
    // Lives until the process ends, like everything the loop's callbacks reach.
    static Shell shell;
    const bool incognito = !config.windows.empty() && config.windows.front().incognito;
    shell.context_ = create_web_context(incognito);
    shell.services_ = std::make_unique<SchemeServices>(
        SchemeServices{config, nullptr, shell.windows_, std::move(credential).value()});
    register_app_scheme(shell.context_.get(), *shell.services_);

    for (const auto &window_config : config.windows) {
        WebKitUserContentManager *content = webkit_user_content_manager_new();
        inject_shell_object(content, shell.services_->bridge_credential);
        auto window = std::make_unique<MainWindow>(window_config, shell.context_.get(), content, options.automation);
        serve_shell_calls(content, *window);
        g_object_unref(content);  // the web view holds its own reference
        g_signal_connect(window->gtk_window(), "destroy", G_CALLBACK(quit_when_last_closes), &shell.open_windows_);
        ++shell.open_windows_;
        shell.windows_.push_back(std::move(window));
    }
    if (MainWindow *main = shell.window("main")) {
        events.attach(main->web_view());
        main->on_resized([&events](int width, int height) { events.notify_resized(width, height); });
        if (options.automation) allow_automation(shell.context_.get(), config, *main);
    }
    for (const auto &window : shell.windows_) window->load_page();
    // Not needed before a window is mapped, so the pages start loading first. Without an icon the
    // windows simply have none: start-up goes on either way.
    use_as_default_window_icon(application_icon_images());
    // While the web engine's processes start, so the page's request to show its window only maps it.
    // After the default icon is set: a window realized before that would be left without it.
    for (const auto &window : shell.windows_) window->realize();
    return &shell;
}

int run_shell(Shell &shell, dispatch::Dispatcher &dispatcher, const std::function<void(Shell &)> &setup_hook) {
    shell.services_->dispatcher = &dispatcher;
    setup_hook(shell);
    gtk_main();
    return 0;
}

}  // namespace morvex::shell
