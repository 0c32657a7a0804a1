// A connection family whose "server" is an in-process record: opens, liveness checks and orderly
// closes are counted and can be held at gates or made to fail. Invariant: the record outlives every
// connection and family that points to it, and is read and written only under its one mutex.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "support/fake_driver.hpp"

namespace morvex::db::testing {

class FakeServer {
    template <class F>
    auto with_lock(F f) const {
        std::lock_guard lock(mutex_);
        return f();
    }

public:
    // Opens wait here while set; cleared by passing nullptr.
    void hold_opens(std::shared_ptr<Gate> gate) {
        with_lock([&] { open_gate_ = std::move(gate); });
    }
    void hold_checks(std::shared_ptr<Gate> gate) {
        with_lock([&] { check_gate_ = std::move(gate); });
    }
    void fail_opens(std::optional<std::string> message) {
        with_lock([&] { open_error_ = std::move(message); });
    }
    void mark_dead(int id) {
        with_lock([&] { dead_.insert(id); });
    }

    std::vector<int> closed() const {
        return with_lock([&] { return closed_; });
    }
    std::size_t opened() const {
        return with_lock([&] { return opened_; });
    }
    std::size_t alive() const {
        return with_lock([&] { return alive_; });
    }

    Signal open_started;   // an open began (before its gate)
    Signal check_started;  // a liveness check began (before its gate)
    Signal closed_one;     // an orderly close finished

private:
    friend class FakeConnection;
    friend struct FakeFamily;

    mutable std::mutex mutex_;
    std::shared_ptr<Gate> open_gate_;
    std::shared_ptr<Gate> check_gate_;
    std::optional<std::string> open_error_;
    std::set<int> dead_;
    std::vector<int> closed_;
    std::size_t opened_ = 0;
    std::size_t alive_ = 0;
};

class FakeConnection {
public:
    FakeConnection(std::shared_ptr<FakeServer> server, int id) : server_(std::move(server)), id_(id) {
        server_->with_lock([&] { ++server_->alive_; });
    }
    ~FakeConnection() {
        server_->with_lock([&] { --server_->alive_; });
    }
    FakeConnection(const FakeConnection &) = delete;
    FakeConnection &operator=(const FakeConnection &) = delete;

    int id() const { return id_; }

    // The client library's own view of the transaction; scripted by tests.
    bool in_transaction = false;

private:
    std::shared_ptr<FakeServer> server_;
    int id_;
};

struct FakeFamily {
    using Connection = FakeConnection;

    std::shared_ptr<FakeServer> server;
    std::string url;  // a label of the target it stands for; not used by the connections

    boost::asio::awaitable<Result<std::unique_ptr<FakeConnection>>> open() const {
        server->open_started.notify();
        auto gate = server->with_lock([&] { return server->open_gate_; });
        if (gate) co_await gate->passed();
        auto error = server->with_lock([&] { return server->open_error_; });
        if (error) co_return make_error(*error);
        const int id = server->with_lock([&] { return static_cast<int>(++server->opened_); });
        co_return std::make_unique<FakeConnection>(server, id);
    }

    boost::asio::awaitable<bool> is_alive(FakeConnection &connection) const {
        server->check_started.notify();
        auto gate = server->with_lock([&] { return server->check_gate_; });
        if (gate) co_await gate->passed();
        co_return server->with_lock([&] { return server->dead_.count(connection.id()) == 0; });
    }

    boost::asio::awaitable<void> close(std::unique_ptr<FakeConnection> connection) const {
        const int id = connection->id();
        connection.reset();
        server->with_lock([&] { server->closed_.push_back(id); });
        server->closed_one.notify();
        co_return;
    }
};

}  // namespace morvex::db::testing
