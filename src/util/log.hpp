// Diagnostic records with a module target ("morvex_lib::db::ssh_tunnel"). Nothing is written unless a
// sink is installed, and the program installs none: logging is silent by default. Never pass a
// secret (password, key) in a message.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace morvex::util::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Record {
    Level level;
    std::string target;
    std::string message;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record &record) = 0;
};

// Installs the process-wide sink (nullptr silences logging again); returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

void emit(Level level, std::string_view target, std::string message);
bool enabled();

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
    if (enabled()) emit(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
    if (enabled()) emit(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
    if (enabled()) emit(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args &&...args) {
    if (enabled()) emit(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

// Keeps every record, for tests that check what was logged.
class CapturingSink : public Sink {
public:
    void write(const Record &record) override;
    std::vector<Record> records() const;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// Installs a CapturingSink for the lifetime of the guard and restores the previous sink after.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture &) = delete;
    ScopedCapture &operator=(const ScopedCapture &) = delete;

    std::vector<Record> records() const { return sink_->records(); }

private:
    std::shared_ptr<CapturingSink> sink_;
    std::shared_ptr<Sink> previous_;
};

}  // namespace morvex::util::log
