// The test host as a bench drives it: started as a child process, connected under the id "bench"
// with the configuration given, then asked for the same query over HTTP as often as the bench
// likes. Invariant: the host process ends with this object.
#pragma once

#include <sys/types.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::bench {

class HostQuery {
public:
    // `config`: the connection's fields but its id and name. Throws std::runtime_error when the host
    // cannot start or the connect fails.
    HostQuery(nlohmann::json config, const std::string &sql);

    // The body of the execute_query answer; throws std::runtime_error on a failed answer.
    std::string answer();
    pid_t pid() const { return host_.pid(); }

private:
    test_host::blackbox::HostProcess host_;
    boost::asio::io_context io_;
    test_host::blackbox::HostConnection connection_;
    std::string request_;
};

}  // namespace morvex::bench
