// The test host's answers to one HTTP request: the command bridge under /ipc/, the shell's window and
// dialog calls under /shell/, the test's controls under /test/, a health probe, and the built
// interface for every other GET. Invariant: a command's payload is built exactly as the window shell
// builds it (empty body = null, octet-stream = raw bytes, otherwise JSON text).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace morvex::test_host {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

struct HostServices;

boost::asio::awaitable<Response> respond_to(const Request &request, HostServices &services);

// The request that opens the stream of backend events (served apart: its answer never ends).
bool is_event_stream_request(const Request &request);

// The answer to a request whose body is over the size cap; the connection closes after it.
Response body_too_large();

}  // namespace morvex::test_host
