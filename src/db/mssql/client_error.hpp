// The errors of the SQL Server client: one message and the kind db-lib's report belongs to, which
// decides whether the connection survives it (Io, Protocol and Cancelled leave it unusable).
// Invariant: a message is the client's or the server's text unchanged (the server's in the form
// "Token error: '{}' on server {} executing {} on line {} (code: {}, state: {}, class: {})"); no
// message carries the password.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "runtime/result.hpp"

namespace morvex::db::mssql {

enum class ClientErrorKind {
    Io,        // reading or writing the connection failed, or it timed out or was closed
    Protocol,  // the reply stream is out of sync, or a cancelled exchange left it inconsistent
    Server,    // the server refused a statement (severity above 10)
    // A cancel stopped the call and nothing of its request goes on: the server acknowledged the
    // attention, or the request never went out. The connection is closed.
    Cancelled,
    Other,  // everything else: conversion, TLS, configuration, refused input
};

struct ClientError {
    ClientErrorKind kind = ClientErrorKind::Other;
    std::string message;

    // The error as the rest of the program carries it: its message alone.
    Error to_error() const & { return make_error(message); }
    Error to_error() && { return make_error(std::move(message)); }
};

// A value of T or one ClientError.
template <class T>
class [[nodiscard]] ClientResult {
public:
    ClientResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ClientResult(ClientError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T &value() & { return std::get<0>(state_); }
    T &&value() && { return std::get<0>(std::move(state_)); }
    const ClientError &error() const & { return std::get<1>(state_); }
    ClientError &&error() && { return std::get<1>(std::move(state_)); }
    const std::string &message() const { return error().message; }
    // The value, or the error's message alone.
    Result<T> to_result() && {
        if (ok()) return std::move(*this).value();
        return std::move(*this).error().to_error();
    }

private:
    std::variant<T, ClientError> state_;
};

template <>
class [[nodiscard]] ClientResult<void> {
public:
    ClientResult() = default;
    ClientResult(ClientError error) : error_(std::move(error)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    const ClientError &error() const & { return error_; }
    ClientError &&error() && { return std::move(error_); }
    const std::string &message() const { return error_.message; }
    Result<void> to_result() && {
        if (ok()) return runtime::ok();
        return std::move(error_).to_error();
    }

private:
    ClientError error_;
    bool failed_ = false;
};

// Whether `error` left the connection unusable: a client error of the Io, Protocol or Cancelled kind.
bool mssql_connection_broken(const ClientError &error);
// For an error that carries only a text: whether it holds "connection was left out of sync"
// (exact letter case).
bool mssql_connection_broken(const Error &error);

}  // namespace morvex::db::mssql
