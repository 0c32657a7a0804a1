// The test host as the memory benches drive it: started as a child process, sent any command over
// HTTP, its connections opened under ids of the bench's choosing. Invariant: the host process ends
// with this object.
#pragma once

#include <sys/types.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::bench {

class HostCalls {
public:
    HostCalls();

    // The answer's body; throws std::runtime_error on a failed answer.
    std::string call(const std::string &command, std::string body);
    std::string call(const std::string &command, const nlohmann::json &arguments) {
        return call(command, arguments.dump());
    }
    // Opens `config` (a connection's fields but its id, name and colour) under `id`.
    void connect(const std::string &id, nlohmann::json config);
    pid_t pid() const { return process_.pid(); }
    // The host's resident memory in MB once the trim that follows a large call has had its moment.
    double settled_resident_memory_mb() const;

private:
    test_host::blackbox::HostProcess process_;
    boost::asio::io_context io_;
    test_host::blackbox::HostConnection connection_;
};

}  // namespace morvex::bench
