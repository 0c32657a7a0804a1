// The test host's HTTP server: accepts connections on 127.0.0.1 and serves each one's requests in
// order, keep-alive included. Invariant: it listens on loopback only, and a connection waiting for a
// command's answer is a suspended coroutine, never a blocked runtime thread.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "host_services.hpp"

namespace morvex::test_host {

// Binds 127.0.0.1:`port` (0 = chosen by the system) now, so a failure reaches the caller, then
// serves on `executor` until the executor's context stops. Answers the bound endpoint.
boost::asio::ip::tcp::endpoint start_http_server(const boost::asio::any_io_executor &executor, std::uint16_t port,
                                                 std::shared_ptr<HostServices> services);

}  // namespace morvex::test_host
