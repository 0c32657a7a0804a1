// Entry of the test-only host: the real dispatcher and shared state behind a loopback HTTP server,
// with the built interface, for tests that drive the command bridge or the page from outside.
// Never installed or shipped.
// Invariant: the one stdout line "listening on 127.0.0.1:<port>" is printed only once requests are served.
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include <pthread.h>
#include <unistd.h>

#include "app/startup.hpp"
#include "db/mssql/client_environment.hpp"
#include "db/pg_common/client_environment.hpp"
#include "dispatch/memory_return.hpp"
#include "http_server.hpp"
#include "runtime/runtime.hpp"

namespace {

// "--port N" (N from 0 to 65535; 0 lets the system choose); no arguments means port 0.
std::optional<std::uint16_t> parse_port(int argc, char **argv) {
    if (argc == 1) return std::uint16_t{0};
    if (argc != 3 || std::string_view{argv[1]} != "--port") return std::nullopt;
    const std::string_view text{argv[2]};
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return port;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace morvex;
    // Before any thread exists, as the program does.
    dispatch::bound_allocator_arenas();
    db::pg_common::forget_client_environment();
    db::mssql::forget_client_environment();
    app::remove_stale_store_files();
    const auto port = parse_port(argc, argv);
    if (!port) {
        std::fprintf(stderr, "usage: morvex-test-host [--port N]\n");
        return 2;
    }
    // Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        runtime::Runtime runtime;
        auto services = std::make_shared<test_host::HostServices>();
        auto &events = services->events;
        services->dispatcher = std::make_shared<dispatch::Dispatcher>(
            app::create_app_state(
                [&events](const std::string &name, const std::string &payload) { events.publish(name, payload); }),
            app::all_commands(), runtime.executor());
        const auto endpoint = test_host::start_http_server(runtime.executor(), *port, std::move(services));
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(endpoint.port()));
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop_signals, &received);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "morvex-test-host: %s\n", failure.what());
        return 1;
    }
    // Ends as the program does: a tunnel's detached thread may still be closing its channels, and
    // the exit handlers would tear the crypto library down under it.
    db::mssql::remove_client_configuration();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
