// The shape every command shares: a call (name, payload, a responder that must be called exactly
// once) and a handler that reads its state and arguments, does its work and yields one answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "db/cancel.hpp"
#include "db/pool_manager.hpp"
#include "records/command_args.hpp"
#include "runtime/event_emitter.hpp"
#include "runtime/result.hpp"

namespace morvex::dispatch {

// Success: one compact JSON text ("null" when the work has no result). Failure: the error text.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

struct CommandCall {
    std::string name;
    records::CommandPayload payload;
    Responder respond;
};

// The state every handler can receive; created once at start-up and shared for the whole process.
struct AppState {
    std::shared_ptr<db::PoolManager> pool;
    std::shared_ptr<db::CancelRegistry> cancels;
    runtime::EventEmitter emit;  // the application handle of the commands that send events
};

struct CommandContext {
    const std::string &name;
    const records::CommandPayload &payload;
    const AppState &state;
};

using CommandHandler = std::function<boost::asio::awaitable<Answer>(CommandContext context)>;
// A handler that answers on the calling thread, before the dispatcher returns.
using ImmediateHandler = std::function<Answer(CommandContext context)>;

// One entry of the command table. Almost every command runs as a task; ssh_config_lookup, a short
// read of one local file, answers at once (Command::immediate).
class Command {
public:
    template <class Handler>
        requires(!std::is_same_v<std::remove_cvref_t<Handler>, Command> &&
                 std::is_constructible_v<CommandHandler, Handler>)
    Command(Handler handler) : task_(std::move(handler)) {}

    static Command immediate(ImmediateHandler handler) {
        Command command;
        command.immediate_ = std::move(handler);
        return command;
    }

    bool is_immediate() const { return static_cast<bool>(immediate_); }
    explicit operator bool() const { return task_ || immediate_; }

    Answer answer_at_once(CommandContext context) const { return immediate_(context); }
    // The command as a task; an immediate one finishes without suspending, on its own copy of the
    // handler, so that it borrows no more of this entry than a task handler's call does.
    boost::asio::awaitable<Answer> operator()(CommandContext context) const {
        if (immediate_) return answer_in_task(immediate_, context);
        return task_(context);
    }

private:
    Command() = default;

    static boost::asio::awaitable<Answer> answer_in_task(ImmediateHandler handler, CommandContext context) {
        co_return handler(context);
    }

    CommandHandler task_;
    ImmediateHandler immediate_;
};

}  // namespace morvex::dispatch
