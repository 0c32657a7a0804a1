// The frame of every command on a JSON store: compute the store file's path (a failure ends the
// command before any lock), run the body under store_lock on the pool for blocking work, answer.
// Invariant: the body is the whole read-modify-write; nothing touches the file outside it.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "dispatch/handler_frame.hpp"
#include "util/json_store.hpp"

namespace morvex::commands {

// `body(path)` returns the Result the command answers with.
template <class Body>
boost::asio::awaitable<dispatch::Answer> run_store_command(std::string_view file_name, Body body) {
    auto path = util::store_path(file_name);
    if (!path) co_return std::move(path).error();
    auto work = [path = std::move(*path), body = std::move(body)] { return body(path); };
    auto result = co_await util::run_locked_store_work(std::move(work));
    co_return dispatch::to_answer(std::move(result));
}

}  // namespace morvex::commands
