// The environment of a child process that tests start: this process's own, with some variables
// replaced or added. Invariant: a name given in `overrides` appears exactly once, with its new value.
#pragma once

#include <map>
#include <string>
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

}  // namespace morvex::testing
