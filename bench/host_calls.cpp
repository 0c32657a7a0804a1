// The memory benches' host; see host_calls.hpp.
#include "host_calls.hpp"

#include <stdexcept>
#include <utility>

namespace morvex::bench {

namespace blackbox = test_host::blackbox;
namespace http = boost::beast::http;

HostCalls::HostCalls() : connection_(io_, process_.port()) {}

std::string HostCalls::call(const std::string &command, std::string body) {
    auto response = blackbox::run(io_, connection_.exchange(blackbox::ipc_request(command, std::move(body))));
    if (response.result() != http::status::ok) throw std::runtime_error(command + ": " + response.body());
    return std::move(response.body());
}

void HostCalls::connect(const std::string &id, nlohmann::json config) {
    config["id"] = id;
    config["name"] = id;
    config["color"] = "";
    call("connect", nlohmann::json{{"config", config}});
}

}  // namespace morvex::bench
