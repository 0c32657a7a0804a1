// all_or_first_failure: runs several Result-valued works at once on one strand and answers with all
// their values in argument order, or with the error of the first one to fail; the moment one fails
// the others are cancelled per operation, and each is awaited to its end before the call returns.
// Invariant: the answer never depends on the order in which the works finish (only which error is
// reported when several fail on their own), and nothing a work started outlives the call.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/on_strand.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/result.hpp"

namespace morvex::runtime {

namespace detail {

inline std::string abnormal_end_message(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "the work ended abnormally";
    }
}

// A co_spawned work's outcome as one Result: a thrown exception (a cancellation included) becomes
// its error. as_optional always yields a value when nothing was thrown.
template <class T>
Result<T> settle(const std::exception_ptr &failure, std::optional<Result<T>> &&result) {
    if (failure) return make_error(abnormal_end_message(failure));
    return std::move(*result);
}

// Stops the rest of a group as soon as one member fails.
struct StopOnFailure {
    template <class T>
    boost::asio::cancellation_type_t operator()(const std::exception_ptr &failure,
                                                const std::optional<Result<T>> &result) const {
        return failure || !result || !result->ok() ? boost::asio::cancellation_type::all
                                                   : boost::asio::cancellation_type::none;
    }
};

// Runs on the strand: the members complete there, so the group's cancellation is emitted there too.
template <std::size_t... I, class... T>
boost::asio::awaitable<Result<std::tuple<T...>>> all_on_strand(
    std::index_sequence<I...>, boost::asio::awaitable<std::optional<Result<T>>>... works) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    auto outcome = co_await asio::experimental::make_parallel_group(
                       asio::co_spawn(strand, std::move(works), asio::deferred)...)
                       .async_wait(StopOnFailure{}, asio::deferred);
    std::tuple<Result<T>...> settled{
        settle<T>(std::get<1 + 2 * I>(outcome), std::move(std::get<2 + 2 * I>(outcome)))...};
    const std::array<const Error *, sizeof...(T)> errors{
        (std::get<I>(settled).ok() ? nullptr : &std::get<I>(settled).error())...};
    // Every member that ended before the first failure succeeded, and those after it were only
    // stopped: the first failure in completion order is the one that counts.
    for (const std::size_t member : std::get<0>(outcome))
        if (errors[member] != nullptr) co_return *errors[member];
    co_return std::tuple<T...>{std::move(std::get<I>(settled)).value()...};
}

}  // namespace detail

template <class... T>
boost::asio::awaitable<Result<std::tuple<T...>>> all_or_first_failure(boost::asio::awaitable<Result<T>>... works) {
    auto joined = detail::all_on_strand(std::index_sequence_for<T...>{}, detail::as_optional(std::move(works))...);
    co_return co_await on_strand(std::move(joined));
}

}  // namespace morvex::runtime
