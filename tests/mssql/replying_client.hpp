// A SQL Server driver whose clients answer each statement text with scripted result sets or an
// error, and record what they were sent and on which connection: for checking the exact statements
// an operation sends and how it reads the replies. A statement without a script fails as a server
// error naming it. Scripted statements may also hang until their exchange is cancelled, and
// opening a client may be made to fail or to hang.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/mssql/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {

inline constexpr std::string_view unacknowledged_cancel =
    "SQL Server did not acknowledge the cancel within 5s; the connection was closed";

// Several result sets for one statement text; a single MssqlResultSet without columns stands for
// a statement that describes no result set.
using ResultSets = std::vector<MssqlResultSet>;

struct ReplyScript {
    std::map<std::string, std::variant<MssqlResultSet, ResultSets, ClientError>> replies;  // by exact text
    std::set<std::string> hanging;       // texts whose exchange lasts until it is cancelled
    bool cancel_unacknowledged = false;  // a cancelled exchange meets a server that never acknowledges it
    std::set<std::string> gated;         // texts answered only once the gate opens (is cancelled)
    runtime::CancellationToken gate;
    std::map<std::string, ClientError> fails_after;  // texts whose reply fails after all its result sets
    // The three logs below: clients write them on the runtime's threads while a test may read them.
    std::mutex log_mutex;
    std::vector<std::string> sent;
    std::vector<int> sent_on;  // the client that sent each text, counted from 1 in opening order
    std::vector<std::string> sent_through_executesql;  // those of `sent` that went as sp_executesql's statement
    int opened = 0;
    std::string open_failure;                         // when not empty, opening a client fails with it
    bool open_hangs = false;                          // opening a client never ends
    std::set<int> without_session;                    // clients whose session could not be probed
    std::map<std::string, std::uint64_t> row_counts;  // what counted texts report (0 when not given)
};

class ReplyingClient final : public MssqlClient {
public:
    ReplyingClient(std::shared_ptr<ReplyScript> script, int id = 1) : script_(std::move(script)), id_(id) {}

    boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) override {
        auto reply = co_await answer(std::move(sql));
        if (!reply) co_return std::move(reply).error();
        BatchReply batch;
        if (kept == KeptResults::first) batch.first = reply.value().empty() ? MssqlResultSet{} : reply.value().front();
        co_return batch;
    }

    boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) override {
        auto reply = co_await answer(sql);
        if (!reply) co_return std::move(reply).error();
        const auto count = script_->row_counts.find(sql);
        co_return count == script_->row_counts.end() ? std::uint64_t{0} : count->second;
    }

    boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> run_collecting(std::string sql,
                                                                                      std::uint64_t row_cap) override {
        auto reply = co_await answer(std::move(sql));
        if (!reply) co_return std::move(reply).error();
        std::vector<CappedResultSet> sets;
        for (auto &set : reply.value()) {
            CappedResultSet capped{std::move(set), 0};
            capped.total_rows = capped.kept.rows.size();
            if (capped.kept.rows.size() > row_cap) capped.kept.rows.resize(row_cap);
            sets.push_back(std::move(capped));
        }
        co_return sets;
    }

    boost::asio::awaitable<ClientResult<RowBatch>> stream_batch(std::string sql, std::size_t max_rows) override {
        const auto failure = script_->fails_after.find(sql);
        streamed_failure_ = failure == script_->fails_after.end() ? std::nullopt : std::optional(failure->second);
        auto reply = co_await answer(std::move(sql));
        if (!reply) co_return std::move(reply).error();
        streamed_ = std::deque<MssqlResultSet>(reply.value().begin(), reply.value().end());
        co_return next_batch(max_rows);
    }

    boost::asio::awaitable<ClientResult<RowBatch>> next_rows(std::size_t max_rows) override {
        co_return next_batch(max_rows);
    }

    boost::asio::awaitable<ClientResult<void>> run_executesql(std::string statement) override {
        {
            std::lock_guard lock(script_->log_mutex);
            script_->sent_through_executesql.push_back(statement);
        }
        auto reply = co_await answer(std::move(statement));
        if (!reply) co_return std::move(reply).error();
        co_return ClientResult<void>{};
    }

private:
    ClientResult<RowBatch> next_batch(std::size_t max_rows) {
        RowBatch batch;
        if (streamed_.empty()) {
            if (streamed_failure_) return *std::exchange(streamed_failure_, std::nullopt);
            batch.reply_ended = true;
            return batch;
        }
        auto &set = streamed_.front();
        batch.columns = set.columns;
        const auto taken = std::min(max_rows, set.rows.size());
        batch.rows.assign(set.rows.begin(), set.rows.begin() + static_cast<std::ptrdiff_t>(taken));
        set.rows.erase(set.rows.begin(), set.rows.begin() + static_cast<std::ptrdiff_t>(taken));
        if (set.rows.empty()) {
            streamed_.pop_front();
            batch.set_ended = true;
            batch.reply_ended = streamed_.empty() && !streamed_failure_;
        }
        return batch;
    }

    boost::asio::awaitable<ClientResult<ResultSets>> answer(std::string sql) {
        {
            std::lock_guard lock(script_->log_mutex);
            script_->sent.push_back(sql);
            script_->sent_on.push_back(id_);
        }
        if (script_->hanging.contains(sql)) {
            boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
            (void)co_await forever.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            // As the real client: the connection is closed, after the acknowledgement or without it.
            if (script_->cancel_unacknowledged) {
                co_return ClientError{ClientErrorKind::Io, std::string(unacknowledged_cancel)};
            }
            co_return ClientError{ClientErrorKind::Cancelled, "Query cancelled"};
        }
        if (script_->gated.contains(sql)) co_await script_->gate.async_wait(boost::asio::use_awaitable);
        const auto found = script_->replies.find(sql);
        if (found == script_->replies.end())
            co_return ClientError{ClientErrorKind::Server, "no reply scripted for: " + sql};
        if (const auto *error = std::get_if<ClientError>(&found->second)) co_return *error;
        if (const auto *sets = std::get_if<ResultSets>(&found->second)) co_return *sets;
        const auto &set = std::get<MssqlResultSet>(found->second);
        co_return set.columns.empty() ? ResultSets{} : ResultSets{set};
    }

    std::shared_ptr<ReplyScript> script_;
    int id_;
    std::deque<MssqlResultSet> streamed_;  // the rest of a streamed reply
    std::optional<ClientError> streamed_failure_;
};

// Opens replying clients on `script`; client n has the session {50 + n, "t<n>"}, unless it is
// one of those without.
inline ClientConnector replying_connector(const std::shared_ptr<ReplyScript> &script) {
    return [script](const ClientConfig &) -> boost::asio::awaitable<Result<OpenedClient>> {
        if (script->open_hangs) {
            boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
            co_await forever.async_wait(boost::asio::use_awaitable);
        }
        if (!script->open_failure.empty()) co_return make_error(script->open_failure);
        const int id = ++script->opened;
        OpenedClient opened{std::make_unique<ReplyingClient>(script, id), std::nullopt};
        if (!script->without_session.contains(id))
            opened.session = SessionIdentity{static_cast<std::int16_t>(50 + id), "t" + std::to_string(id)};
        co_return opened;
    };
}

class ReplyingDriverTest : public ::testing::Test {
protected:
    explicit ReplyingDriverTest(ClientConfig config = {}) {
        auto connected = run(MssqlDriver::connect_with(std::move(config), replying_connector(script_)));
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
