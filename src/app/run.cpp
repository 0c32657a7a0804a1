// The process's start: the application configuration built on its own 8 MiB thread, the window
// shell started so its pages load while the shared state, the runtime and the command dispatcher are
// built, then the shell's loop on the main thread until the window closes.
// Invariant: the state and the dispatcher exist before the loop first runs, and only the loop serves
// the page's calls, so the first one finds them; the three start-up failures end the process with
// status 101.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/run.hpp"
#include "app/startup.hpp"
#include "db/mssql/client_environment.hpp"
#include "db/pg_common/client_environment.hpp"
#include "dispatch/memory_return.hpp"
#include "platform/open_files_limit.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_config.hpp"
#include "shell/asset_set.hpp"
#include "shell/automation.hpp"
#include "shell/events.hpp"
#include "shell/shell.hpp"

namespace morvex::app {

namespace {

constexpr int start_failure = 101;
constexpr std::size_t configuration_stack_bytes = std::size_t{8} * 1024 * 1024;
constexpr auto show_fallback_delay = std::chrono::seconds(3);

// Ends the process at once: the state objects, open connections and running queries end with it,
// and no destructor races the runtime's threads; what a destructor would have removed from the
// disk is removed first.
[[noreturn]] void end_process(int status) {
    db::mssql::remove_client_configuration();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

struct ConfigurationBuild {
    shell::EmbeddedAssetSet assets;
    std::optional<shell::AppConfig> config;
    std::string failure;
};

void *build_configuration(void *data) {
    auto &build = *static_cast<ConfigurationBuild *>(data);
    try {
        build.config = shell::generate_context(std::move(build.assets));
    } catch (const std::exception &error) {
        build.failure = error.what();
    } catch (...) {
        build.failure = "unknown error";
    }
    return nullptr;
}

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
shell::AppConfig configuration_on_own_thread(shell::EmbeddedAssetSet assets) {
    ConfigurationBuild build{std::move(assets), std::nullopt, {}};
    pthread_attr_t attributes;
    pthread_t thread;
    const bool started = pthread_attr_init(&attributes) == 0 &&
                         pthread_attr_setstacksize(&attributes, configuration_stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, build_configuration, &build) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        std::fputs("morvex: unable to create thread with 8MiB stack\n", stderr);
        end_process(start_failure);
    }
    pthread_join(thread, nullptr);
    if (!build.config) {
        std::fprintf(stderr, "morvex: building the application configuration failed: %s\n", build.failure.c_str());
        end_process(start_failure);
    }
    return std::move(*build.config);
}

// The page shows the window once laid out; this makes it visible even if the page never does.
void show_main_window_later(shell::MainWindow &window) { window.show(); }

void setup_hook(shell::Shell &shell) {
    shell::MainWindow *window = shell.window("main");
    if (window == nullptr) return;
    shell.after(show_fallback_delay, [window] { show_main_window_later(*window); });
}

bool automation_requested(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == shell::automation_flag) return true;
    }
    return false;
}

}  // namespace

void run(int argc, char **argv) {
    // Before any thread exists: these change the process environment and the allocator.
    dispatch::bound_allocator_arenas();
    db::pg_common::forget_client_environment();
    db::mssql::forget_client_environment();
    platform::raise_open_files_limit();
    remove_stale_store_files();
    // The page's events go through the shell once its window exists; the object lives as long as the process.
    static shell::PageEvents page_events;
    const shell::ShellOptions options{.automation = automation_requested(argc, argv)};
    const shell::AppConfig config = configuration_on_own_thread(shell::embedded_assets());

    // The web engine's processes start as soon as the page loads, and take longer than the rest.
    auto shell = shell::start_shell(config, page_events, options);
    if (!shell) {
        std::fprintf(stderr, "morvex: the window cannot start: %s\n", shell.message().c_str());
        end_process(start_failure);
    }
    const auto state = create_app_state(
        [](const std::string &event, const std::string &json_text) { page_events.emit(event, json_text); });
    runtime::Runtime runtime;
    dispatch::Dispatcher dispatcher(state, all_commands(), runtime.executor());
    if (options.automation) shell::start_test_events(state->emit, runtime.executor());
    end_process(shell::run_shell(**shell, dispatcher, setup_hook));
}

}  // namespace morvex::app
