// The environment of a child process that tests start: this process's own, with some variables
// replaced or added. Invariant: a name given in `overrides` appears exactly once, with its new value.
// And a variable of this process's own environment set for a scope.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

extern char **environ;

namespace morvex::testing {

inline std::vector<std::string> merged_environment(const std::map<std::string, std::string> &overrides) {
    std::map<std::string, std::string> merged;
    for (char **each = environ; *each != nullptr; ++each) {
        const std::string entry(*each);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto &[name, value] : overrides) merged[name] = value;
    std::vector<std::string> texts;
    for (const auto &[name, value] : merged) texts.push_back(name + "=" + value);
    return texts;
}

// Sets an environment variable of this process for its lifetime.
class VariableOverride {
public:
    VariableOverride(std::string name, const std::string &value) : name_(std::move(name)) {
        if (const char *before = std::getenv(name_.c_str())) before_ = before;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~VariableOverride() {
        if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    VariableOverride(const VariableOverride &) = delete;
    VariableOverride &operator=(const VariableOverride &) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace morvex::testing
