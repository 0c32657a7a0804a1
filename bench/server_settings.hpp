// The test server a bench runs against, from the variables scripts/test-servers.sh writes: one
// engine's MORVEX_<ENGINE>_HOST, _PORT, _USER and _PASSWORD. A missing one stops the bench with a
// message that says how to start the servers.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace morvex::bench {

struct ServerSettings {
    std::string host, port, user, password;
};

// A variable's value, or empty when it is not set: for a bench that skips a server it does not find.
inline std::string environment_or_empty(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// `engine` as in the variables' names: "PG", "MARIADB", "CASSANDRA".
inline ServerSettings server_from_environment(const std::string &engine) {
    const auto read = [&](const char *setting) {
        const std::string name = fmt::format("MORVEX_{}_{}", engine, setting);
        const char *value = std::getenv(name.c_str());
        if (value == nullptr || *value == '\0')
            throw std::runtime_error(fmt::format("{} is not set: start the test server with scripts/test-servers.sh "
                                                 "start and source the env file it writes",
                                                 name));
        return std::string(value);
    };
    return {read("HOST"), read("PORT"), read("USER"), read("PASSWORD")};
}

}  // namespace morvex::bench
