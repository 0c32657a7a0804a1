// The shape every command shares: a call (name, payload, a responder that must be called exactly
// once) and a handler that reads its state and arguments, does its work and yields one answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/cancel.hpp"
#include "db/pool_manager.hpp"
#include "records/command_args.hpp"
#include "runtime/result.hpp"

namespace morvex::app {

// Success: one compact JSON text ("null" when the work has no result). Failure: the error text.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

struct CommandCall {
    std::string name;
    records::CommandPayload payload;
    Responder respond;
};

// Sends an event (name, JSON text) to the page; the application handle of the commands that need one.
using EventEmitter = std::function<void(const std::string &event, const std::string &json_text)>;

// The state every handler can receive; created once at start-up and shared for the whole process.
struct AppState {
    std::shared_ptr<db::PoolManager> pool;
    std::shared_ptr<db::CancelRegistry> cancels;
    EventEmitter emit;
};

struct CommandContext {
    const std::string &name;
    const records::CommandPayload &payload;
    const AppState &state;
};

using CommandHandler = std::function<boost::asio::awaitable<Answer>(CommandContext context)>;

}  // namespace morvex::app
