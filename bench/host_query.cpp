// See host_query.hpp.
#include "host_query.hpp"

#include <stdexcept>
#include <utility>

namespace morvex::bench {

namespace blackbox = test_host::blackbox;
namespace http = boost::beast::http;

// Opens one connection to the host's port, connects the database under a fixed id and builds the
// query's request text once. Each answer() then sends that same text over the same connection, so
// building the JSON is not repeated per call. The id in both requests must agree, and a status
// other than ok throws.
HostQuery::HostQuery(nlohmann::json config, const std::string &sql) : connection_(io_, host_.port()) {
    config["id"] = "bench";
    config["name"] = "bench";
    config["color"] = "";
    const auto connected = blackbox::run(
        io_, connection_.exchange(blackbox::ipc_request("connect", nlohmann::json{{"config", config}}.dump())));
    if (connected.result() != http::status::ok) throw std::runtime_error("connect: " + connected.body());
    request_ = nlohmann::json{{"request", {{"connection_id", "bench"}, {"database", ""}, {"sql", sql}}}}.dump();
}

std::string HostQuery::answer() {
    auto response = blackbox::run(io_, connection_.exchange(blackbox::ipc_request("execute_query", request_)));
    if (response.result() != http::status::ok) throw std::runtime_error("execute_query: " + response.body());
    return std::move(response.body());
}

}  // namespace morvex::bench
