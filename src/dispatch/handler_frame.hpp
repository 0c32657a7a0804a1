// The frame every command handler shares: read the state it needs and its named arguments in order
// (the first failure is the answer), look up the connection's driver, run one operation, answer once.
// Invariant: nothing after a failed read is read or done, and the driver reference and the
// arguments stay alive until the operation has finished.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "db/driver.hpp"
#include "dispatch/command.hpp"
#include "records/command_args.hpp"
#include "records/json_write.hpp"

namespace morvex::dispatch {

// The answer for a finished piece of work: its JSON text ("null" when it has no result) or its own
// message alone.
template <class T>
Answer to_answer(Result<T> result) {
    if (!result) return std::move(result).error();
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return records::to_json_text(*result);
    }
}

// Start-up registers every state object before the first call; this answers a build that did not.
template <class T>
Result<T *> require_state(const CommandContext &context, const std::shared_ptr<T> &state, std::string_view parameter) {
    if (!state) {
        return make_error(
            fmt::format("command {} needs the state `{}`, which was not registered", context.name, parameter));
    }
    return state.get();
}

// Reads the named arguments in order; the first one that cannot be read ends the reading.
template <class First, class... Rest>
Result<std::tuple<First, Rest...>> read_arguments(const CommandContext &context, const std::string_view *keys) {
    auto first = records::from_command<First>(context.name, keys[0], context.payload);
    if (!first) return std::move(first).error();
    if constexpr (sizeof...(Rest) == 0) {
        return std::tuple<First>(std::move(*first));
    } else {
        auto rest = read_arguments<Rest...>(context, keys + 1);
        if (!rest) return std::move(rest).error();
        return std::tuple_cat(std::tuple<First>(std::move(*first)), std::move(*rest));
    }
}

// The connection a command works on: a `connectionId` text, or the record's own `connection_id`.
inline const std::string &connection_id_of(const std::string &connection_id) { return connection_id; }
template <class Record>
    requires requires(const Record &record) { record.connection_id; }
const std::string &connection_id_of(const Record &record) { return record.connection_id; }

namespace detail {

template <class... Args, class Work>
boost::asio::awaitable<Answer> run_driver_command(CommandContext context,
                                                  std::array<std::string_view, sizeof...(Args)> keys, Work work) {
    auto pool = require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto args = read_arguments<Args...>(context, keys.data());
    if (!args) co_return std::move(args).error();
    auto lookup = (*pool)->get_driver(connection_id_of(std::get<0>(*args)));
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();
    auto call = [&](const Args &...arg) { return work(**driver, arg...); };
    auto operation = std::apply(call, *args);
    auto result = co_await std::move(operation);
    co_return to_answer(std::move(result));
}

}  // namespace detail

// A handler of a command that is one driver operation. `Args` are the argument types read under
// `keys`, in that order; the first names the connection. `work(driver, args...)` returns the
// operation's awaitable and must capture nothing, since it outlives no call but is copied into each.
template <class... Args, class Work>
CommandHandler driver_command(std::array<std::string_view, sizeof...(Args)> keys, Work work) {
    static_assert(std::is_empty_v<Work>, "a driver command's work captures nothing");
    return [keys, work](CommandContext context) { return detail::run_driver_command<Args...>(context, keys, work); };
}

}  // namespace morvex::dispatch
