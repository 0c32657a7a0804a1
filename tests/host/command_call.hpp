// One command call made for an HTTP request: hands it to the dispatcher and waits for its answer
// without holding a thread. Invariant: the waiting coroutine is resumed exactly once, on its own
// executor, whichever runtime thread answers (or at once with "not found" for an unknown name).
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/status.hpp>

#include "app/dispatcher.hpp"
#include "records/command_args.hpp"

namespace morvex::test_host {

struct Reply {
    boost::beast::http::status status;
    std::string content_type;
    std::string body;
};

inline constexpr const char *json_type = "application/json";
inline constexpr const char *text_type = "text/plain; charset=utf-8";

Reply text_reply(boost::beast::http::status status, std::string text);

boost::asio::awaitable<Reply> call_command(app::Dispatcher &dispatcher, std::string name,
                                           records::CommandPayload payload);

}  // namespace morvex::test_host
