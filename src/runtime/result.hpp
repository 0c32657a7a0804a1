// Result<T>: a value or one error message. Failures travel as values through every layer and
// become the command's error text at the boundary; a Result never throws on its own.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvex::runtime {

// The one message a failure carries; it is the text the user eventually sees.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): the constraint above excludes Result itself
    Result(U &&value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // A failure has no value: reading one is a fault of the caller, caught here in checked builds.
    T &value() & {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(state_);
    }
    const T &value() const & {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(state_);
    }
    T &&value() && {
        assert(ok() && "value() of a failed Result");
        return std::get<0>(std::move(state_));
    }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const & {
        assert(!ok() && "error() of a successful Result");
        return std::get<1>(state_);
    }
    Error &&error() && {
        assert(!ok() && "error() of a successful Result");
        return std::get<1>(std::move(state_));
    }
    const std::string &message() const { return error().message; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }

    const Error &error() const & { return error_; }
    Error &&error() && { return std::move(error_); }
    const std::string &message() const { return error_.message; }

private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace morvex::runtime

namespace morvex {
using runtime::Error;
using runtime::make_error;
using runtime::Result;
}  // namespace morvex
