// The memory benches' host; see host_calls.hpp.
#include "host_calls.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_process.hpp"

namespace morvex::bench {

namespace blackbox = test_host::blackbox;
namespace http = boost::beast::http;

namespace {

// A 100 MB import through the sanitized host on a busy machine takes minutes.
constexpr auto call_hang_guard = std::chrono::minutes(30);
// The trim after a large call runs on the host's pool soon after the answer.
constexpr auto trim_settle = std::chrono::milliseconds(500);

}  // namespace

HostCalls::HostCalls() : connection_(io_, process_.port(), call_hang_guard) {}

std::string HostCalls::call(const std::string &command, std::string body) {
    auto response = blackbox::run(io_, connection_.exchange(blackbox::ipc_request(command, std::move(body))));
    if (response.result() != http::status::ok) throw std::runtime_error(command + ": " + response.body());
    return std::move(response.body());
}

double HostCalls::settled_resident_memory_mb() const {
    std::this_thread::sleep_for(trim_settle);
    return resident_memory_mb(pid());
}

void HostCalls::connect(const std::string &id, nlohmann::json config) {
    config["id"] = id;
    config["name"] = id;
    config["color"] = "";
    call("connect", nlohmann::json{{"config", config}});
}

}  // namespace morvex::bench
