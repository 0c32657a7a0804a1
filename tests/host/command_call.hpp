// One command call made for an HTTP request: hands it to the dispatcher and waits for its reply
// without holding a thread. Invariant: the waiting coroutine is resumed exactly once, on its own
// executor, whichever runtime thread answers (or at once with "not found" for an unknown name).
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "dispatch/bridge_protocol.hpp"
#include "dispatch/dispatcher.hpp"
#include "records/command_args.hpp"

namespace morvex::test_host {

boost::asio::awaitable<dispatch::BridgeReply> call_command(dispatch::Dispatcher &dispatcher, std::string name,
                                                           records::CommandPayload payload);

}  // namespace morvex::test_host
