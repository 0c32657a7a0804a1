// A SQL Server driver whose client answers each statement text with a scripted result set or
// error, and records what it was sent: for checking the exact statements an operation sends and
// how it reads the replies. A statement without a script fails as a server error naming it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "db/mssql/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {

struct ReplyScript {
    std::map<std::string, std::variant<MssqlResultSet, ClientError>> replies;  // by exact statement text
    std::vector<std::string> sent;
};

class ReplyingClient final : public MssqlClient {
public:
    explicit ReplyingClient(std::shared_ptr<ReplyScript> script) : script_(std::move(script)) {}

    boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) override {
        auto reply = answer(std::move(sql));
        if (!reply) co_return std::move(reply).error();
        BatchReply batch;
        if (kept == KeptResults::first) batch.first = std::move(reply).value();
        co_return batch;
    }

    boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) override {
        auto reply = answer(std::move(sql));
        if (!reply) co_return std::move(reply).error();
        co_return std::uint64_t{0};
    }

private:
    ClientResult<MssqlResultSet> answer(std::string sql) {
        script_->sent.push_back(sql);
        const auto found = script_->replies.find(sql);
        if (found == script_->replies.end())
            return ClientError{ClientErrorKind::Server, "no reply scripted for: " + sql};
        if (const auto *error = std::get_if<ClientError>(&found->second)) return *error;
        return std::get<MssqlResultSet>(found->second);
    }

    std::shared_ptr<ReplyScript> script_;
};

class ReplyingDriverTest : public ::testing::Test {
protected:
    ReplyingDriverTest() {
        auto connected = run(MssqlDriver::connect_with(
            ClientConfig{}, [script = script_](const ClientConfig &) -> boost::asio::awaitable<Result<OpenedClient>> {
                co_return OpenedClient{std::make_unique<ReplyingClient>(script), SessionIdentity{51, "t0"}};
            }));
        if (!connected) throw std::runtime_error(connected.message());
        driver_ = std::move(connected).value();
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    runtime::Runtime runtime_;
    std::shared_ptr<ReplyScript> script_ = std::make_shared<ReplyScript>();
    std::shared_ptr<MssqlDriver> driver_;
};

}  // namespace morvex::db::mssql
