// Helpers of the db suites: a runtime per test, starting a task whose Result a plain thread collects
// later, and connection configurations for the fake connector. Invariant: outcomes are decided by
// gates and signals, never by the clock; the only timeouts are hang guards.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "records/connection_config.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "runtime/test_support.hpp"
#include "support/fake_driver.hpp"

namespace morvex::db::testing {

namespace detail {
template <class T>
boost::asio::awaitable<void> fulfil(boost::asio::awaitable<T> work, std::shared_ptr<std::promise<T>> promise) {
    try {
        promise->set_value(co_await std::move(work));
    } catch (...) {
        promise->set_exception(std::current_exception());
    }
}
}  // namespace detail

// Starts `work` on the runtime now; the future yields its value once it ends.
template <class T>
std::future<T> start(runtime::Runtime &runtime, boost::asio::awaitable<T> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(runtime.executor(), detail::fulfil(std::move(work), std::move(promise)),
                          boost::asio::detached);
    return future;
}

// The value of a started task, or a failed expectation when it hangs.
template <class T>
T finish(std::future<T> &future) {
    if (future.wait_for(wait_limit) != std::future_status::ready) {
        ADD_FAILURE() << "a task did not finish";
        std::abort();
    }
    return future.get();
}

inline records::ConnectionConfig config_for(std::string id, std::string host = "db.example") {
    records::ConnectionConfig config;
    config.id = std::move(id);
    config.name = "test";
    config.host = std::move(host);
    config.port = 5432;
    config.user = "alice";
    config.password = "s3cret:pw";
    config.database = "app";
    return config;
}

// Open hook by host: hosts with a gate wait for it; the host "unreachable" fails.
class OpenGates {
public:
    std::shared_ptr<Gate> gate(const std::string &host) {
        auto &gate = gates_[host];
        if (!gate) gate = std::make_shared<Gate>();
        return gate;
    }
    FakeConnector::OpenHook hook() const {
        return [gates = gates_](const records::ConnectionConfig &config) { return pass(gates, config.host); };
    }
    void open_all() {
        for (auto &[host, gate] : gates_) gate->open();
    }

private:
    static boost::asio::awaitable<Result<void>> pass(std::map<std::string, std::shared_ptr<Gate>> gates,
                                                     std::string host) {
        if (const auto found = gates.find(host); found != gates.end()) co_await found->second->passed();
        if (host == "unreachable") co_return make_error("could not reach unreachable:5432");
        co_return Result<void>{};
    }

    std::map<std::string, std::shared_ptr<Gate>> gates_;
};

}  // namespace morvex::db::testing
