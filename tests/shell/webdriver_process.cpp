// Starting, probing and reaping WebKitWebDriver; see webdriver_process.hpp.
#include "webdriver_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "host/blackbox/http_client.hpp"
#include "support/environment.hpp"

namespace morvex::shell_smoke {

namespace {

// Starts a WebDriver server as a child process, waits until it answers HTTP, and later ends it
// together with its process group. The constructor picks a port, builds the environment and
// arguments, spawns the child and polls its status endpoint; a child that does not become ready
// goes through the same stop() that the destructor uses. The shared state is pid_: a positive
// value names both the child and its group, and -1 means there is nothing to end.
constexpr const char *driver_program = "WebKitWebDriver";
// Hang guards only: the driver is ready in well under a second.
constexpr auto ready_timeout = std::chrono::seconds(30);
constexpr auto stop_timeout = std::chrono::seconds(30);

// A port nobody listens on right now; the driver binds it a moment later.
std::uint16_t free_loopback_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one;
    // getsockname then reads back the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(probe);
    if (!bound) throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    return ntohs(address.sin_port);
}

bool answers_status(std::uint16_t port) {
    try {
        const auto response = test_host::blackbox::send_once(port, test_host::blackbox::get_request("/status"));
        return response.result_int() == 200;
    } catch (const std::exception &) {
        return false;  // not listening yet
    }
}

}  // namespace

WebDriverProcess::WebDriverProcess(const std::map<std::string, std::string> &environment,
                                   const std::filesystem::path &log_file) {
    port_ = free_loopback_port();
    auto env_texts = testing::merged_environment(environment);
    std::vector<char *> env_pointers;
    // These pointers aim into env_texts, so that vector must stay unchanged until the spawn call.
    // The null entry marks the end of the list.
    for (auto &text : env_texts) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);
    std::string program = driver_program;
    std::string port_flag = "--port=" + std::to_string(port_);
    char *argv[] = {program.data(), port_flag.data(), nullptr};

    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) throw std::runtime_error("cannot open " + log_file.string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the two copies, so the child keeps its output while the
    // original log descriptor closes at exec.
    posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    // A process group of its own, which the program it launches joins: stop() ends them together.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group numbered with the child's own pid, which is why stop() can
    // signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = ::posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv, env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(log);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start WebKitWebDriver: ") + std::strerror(spawned));
    }
    const auto give_up = std::chrono::steady_clock::now() + ready_timeout;
    while (!answers_status(port_)) {
        // WNOHANG yields 0 while the child runs and its pid once it has exited, so an early exit
        // fails at once instead of using up the 30 seconds. The explicit stop() is needed because
        // the destructor does not run when the constructor throws.
        if (std::chrono::steady_clock::now() > give_up || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            stop();
            throw std::runtime_error("WebKitWebDriver did not become ready; see " + log_file.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WebDriverProcess::~WebDriverProcess() { stop(); }

void WebDriverProcess::stop() {
    // Without this guard a pid_ of -1 would turn kill(-pid_) into a signal to process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + stop_timeout;
    pid_t reaped = 0;
    // Only 0, still running, keeps this polling. When the constructor has already reaped the
    // child, waitpid gives -1 and the loop ends at once.
    while ((reaped = ::waitpid(pid_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (reaped == 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::kill(-pid_, SIGKILL);  // whatever of the group is left: a window whose session did not end
    pid_ = -1;
}

}  // namespace morvex::shell_smoke
