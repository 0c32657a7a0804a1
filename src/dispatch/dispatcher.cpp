// The command dispatcher: exact name lookup, then one detached task per accepted call (or, for an
// immediate command, the answer on the calling thread).
// Invariant: the task answers its call exactly once, whatever the handler does, and owns
// everything the handler borrows (the call, the handler, the state) until then; after a large call
// it gives the freed memory back, once the answer is on its way.
#include "dispatch/dispatcher.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "dispatch/memory_return.hpp"

namespace morvex::dispatch {

namespace {

// A failure whose exception says nothing the user could read.
constexpr const char *abnormal_end = "the command ended abnormally";

// The answer for a handler that threw: its what(), when it has one.
Answer failure_answer(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception &e) {
        return make_error(e.what());
    } catch (...) {
        return make_error(abnormal_end);
    }
}

boost::asio::awaitable<void> run_call(Command handler, CommandCall call, std::shared_ptr<const AppState> state) {
    std::optional<Answer> answer;
    try {
        const CommandContext context{call.name, call.payload, *state};
        auto work = handler(context);
        answer.emplace(co_await std::move(work));
    } catch (...) {
        answer.emplace(failure_answer(std::current_exception()));
    }
    const auto &answer_text = answer->ok() ? answer->value() : answer->error().message;
    const bool large_answer = answer_text.size() > large_call_bytes;
    call.respond(std::move(*answer));
    if (large_answer || payload_larger_than(call.payload, large_call_bytes)) {
        call.payload = {};
        return_free_memory();
    }
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

Dispatcher::Dispatcher(std::shared_ptr<const AppState> state, CommandTable commands,
                       boost::asio::any_io_executor executor)
    : state_(std::move(state)), commands_(std::move(commands)), executor_(std::move(executor)) {}

bool Dispatcher::invoke_handler(CommandCall call) {
    const auto found = commands_.find(call.name);
    if (found == commands_.end()) return false;
    if (found->second.is_immediate()) {
        std::optional<Answer> answer;
        try {
            answer.emplace(found->second.answer_at_once(CommandContext{call.name, call.payload, *state_}));
        } catch (...) {
            answer.emplace(failure_answer(std::current_exception()));
        }
        call.respond(std::move(*answer));
        return true;
    }
    // The handler is copied into the task so a dispatcher torn down early leaves no task dangling.
    boost::asio::co_spawn(executor_, run_call(found->second, std::move(call), state_), boost::asio::detached);
    return true;
}

}  // namespace morvex::dispatch
