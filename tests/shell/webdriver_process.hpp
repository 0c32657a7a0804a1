// WebKitWebDriver run as a child process on a free loopback port, with the environment the program
// it launches will inherit. Invariant: the driver and everything it launched (its process group)
// are always ended, so no test leaves a driver or a window behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace morvex::shell_smoke {

class WebDriverProcess {
public:
    // Throws std::runtime_error when the driver cannot be started or does not become ready. Its
    // output goes to `log_file`.
    WebDriverProcess(const std::map<std::string, std::string> &environment, const std::filesystem::path &log_file);
    ~WebDriverProcess();
    WebDriverProcess(const WebDriverProcess &) = delete;
    WebDriverProcess &operator=(const WebDriverProcess &) = delete;

    std::uint16_t port() const { return port_; }
    // The process group of the driver and of everything it launched.
    pid_t group() const { return pid_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace morvex::shell_smoke
