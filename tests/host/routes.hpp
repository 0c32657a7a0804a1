// The test host's answers to one HTTP request: the command bridge under /ipc/, a health probe, and
// short refusals for everything else. Invariant: a command's payload is built exactly as the window
// shell builds it (empty body = null, octet-stream = raw bytes, otherwise JSON text).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/dispatcher.hpp"

namespace morvex::test_host {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

boost::asio::awaitable<Response> respond_to(const Request &request, app::Dispatcher &dispatcher);

// The answer to a request whose body is over the size cap; the connection closes after it.
Response body_too_large();

}  // namespace morvex::test_host
