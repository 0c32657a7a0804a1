// A WebDriver session on the real window: WebKitWebDriver launches the program in automation mode,
// and scripts run in its page. Invariant: the session is ended (which closes the window) before
// the driver is stopped, and every request carries the HTTP client's deadline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "webdriver_process.hpp"

namespace morvex::shell_smoke {

using nlohmann::json;

class WebDriverSession {
public:
    // `environment` is what the program sees besides this process's own (HOME, data directories).
    WebDriverSession(const std::filesystem::path &program, const std::map<std::string, std::string> &environment,
                     const std::filesystem::path &driver_log);
    ~WebDriverSession();
    WebDriverSession(const WebDriverSession &) = delete;
    WebDriverSession &operator=(const WebDriverSession &) = delete;

    // Runs `script` as a function body in the page and answers its return value.
    json execute(const std::string &script, const json &args = json::array());
    // Runs `script` with a callback as its last argument (arguments[arguments.length - 1]) and
    // answers the value the callback receives.
    json execute_async(const std::string &script, const json &args = json::array());
    // The window's content as PNG bytes.
    std::string screenshot();
    json window_rect();
    void set_page_load_timeout(int milliseconds);
    // How long an asynchronous script may take before the driver gives up on it (30 s at first).
    void set_script_timeout(int milliseconds);
    // Asks the driver to load `url`; answers the driver's error name ("timeout" when the load never
    // completes), or an empty text when the page loaded.
    std::string navigate(const std::string &url);
    // The process group of the driver, the program and the program's web processes.
    pid_t process_group() const { return driver_.group(); }
    // Ends the session, which closes the window; the destructor does it when a test has not.
    void end();

private:
    json command(const std::string &method, const std::string &path, const json &body);
    // The driver's answer whatever its status.
    std::pair<unsigned, json> exchange(const std::string &method, const std::string &path, const json &body);

    WebDriverProcess driver_;
    std::string session_id_;
};

}  // namespace morvex::shell_smoke
