// A scripted SQL Server behind the driver's client interface for the operations that read rows:
// it logs every text it is sent and answers each from a queue of replies (rows or a failure);
// a text with no reply queued gets an empty result.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/mssql/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql::testing {

using Reply = std::variant<MssqlResultSet, ClientError>;

// Shared between the test and the clients opened on it, so the log and the queue belong to no one
// client: a client opened later goes on with the same queue and appends to the same log.
struct AnsweringServer {
    std::vector<std::string> sent;  // batches, counted batches and sp_executesql statements alike, in order
    // A statement given to run_executesql is logged here and in sent. Texts that begin with "EXEC
    // sp_executesql" but arrive through another operation appear in sent alone.
    std::vector<std::string> sent_through_executesql;
    // Taken from the front, one for each text sent, without looking at what the text says. A test
    // must therefore queue replies in the order in which the driver will send its statements.
    std::deque<Reply> replies;
    // Raised by the connector in AnsweringDriver; a test that supplies its own connector has to
    // count for itself.
    int opened = 0;
};

class AnsweringClient final : public MssqlClient {
public:
    explicit AnsweringClient(std::shared_ptr<AnsweringServer> server) : server_(std::move(server)) {}

    boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) override {
        auto reply = next(std::move(sql));
        if (auto *failure = std::get_if<ClientError>(&reply)) co_return std::move(*failure);
        BatchReply answer;
        // std::get cannot throw here, because a reply holding an error has already returned above.
        // Rows queued for a batch whose results are not kept are used up and dropped.
        if (kept == KeptResults::first) answer.first = std::get<MssqlResultSet>(std::move(reply));
        co_return answer;
    }

    // Uses up one reply like the other operations, but the count is 1 whatever rows were queued.
    boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) override {
        auto reply = next(std::move(sql));
        if (auto *failure = std::get_if<ClientError>(&reply)) co_return std::move(*failure);
        co_return std::uint64_t{1};
    }

    boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> run_collecting(std::string sql,
                                                                                      std::uint64_t) override {
        auto reply = next(std::move(sql));
        if (auto *failure = std::get_if<ClientError>(&reply)) co_return std::move(*failure);
        auto set = std::get<MssqlResultSet>(std::move(reply));
        // A reply without columns, which includes the default one for an empty queue, stands for a
        // batch with no result set at all, not for one empty set.
        if (set.columns.empty()) co_return std::vector<CappedResultSet>{};
        // Read before the set is moved from, since the rows are gone from it afterwards. The
        // number argument is ignored, so the count equals the rows handed over.
        const auto rows = set.rows.size();
        co_return std::vector<CappedResultSet>{{std::move(set), rows}};
    }

    // The whole reply goes out in this first batch whatever size is asked for, which is why
    // next_rows has nothing left to give.
    boost::asio::awaitable<ClientResult<RowBatch>> stream_batch(std::string sql, std::size_t) override {
        auto reply = next(std::move(sql));
        if (auto *failure = std::get_if<ClientError>(&reply)) co_return std::move(*failure);
        auto set = std::get<MssqlResultSet>(std::move(reply));
        co_return RowBatch{std::move(set.columns), std::move(set.rows), true, true};
    }

    // Sends no text and takes no reply, so fetching on does not shift the queue for the next
    // statement.
    boost::asio::awaitable<ClientResult<RowBatch>> next_rows(std::size_t) override {
        co_return RowBatch{{}, {}, false, true};
    }

    boost::asio::awaitable<ClientResult<void>> run_executesql(std::string statement) override {
        // Copied here because the next line moves the statement into the common log.
        server_->sent_through_executesql.push_back(statement);
        auto reply = next(std::move(statement));
        if (auto *failure = std::get_if<ClientError>(&reply)) co_return std::move(*failure);
        co_return ClientResult<void>{};
    }

private:
    // Logs the text before it looks at the queue, so a statement that is answered with a failure
    // still shows up in sent.
    Reply next(std::string sql) {
        server_->sent.push_back(std::move(sql));
        if (server_->replies.empty()) return MssqlResultSet{};
        auto reply = std::move(server_->replies.front());
        server_->replies.pop_front();
        return reply;
    }

    std::shared_ptr<AnsweringServer> server_;
};

// A driver on an answering server, and a way to run its operations to their end.
struct AnsweringDriver {
    // Uses runtime and server, whose initialisers have run by the time the body starts. A failed
    // connect is thrown, since a constructor has no result to return it in.
    AnsweringDriver() {
        // The capture copies the shared pointer, so the connector owns a share of the server and
        // does not depend on this object.
        auto connector = [server = server](const ClientConfig &) -> boost::asio::awaitable<Result<OpenedClient>> {
            ++server->opened;
            co_return OpenedClient{std::make_unique<AnsweringClient>(server), SessionIdentity{51, "t"}};
        };
        auto connected = run(MssqlDriver::connect_with(ClientConfig{}, connector));
        if (!connected) throw std::runtime_error(connected.message());
        driver = std::move(connected).value();
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime, std::move(work));
    }

    // Declared before the driver and so destroyed after it: members go in reverse order, and the
    // driver must not outlive the runtime its work ran on.
    runtime::Runtime runtime;
    std::shared_ptr<AnsweringServer> server = std::make_shared<AnsweringServer>();
    std::shared_ptr<MssqlDriver> driver;
};

}  // namespace morvex::db::mssql::testing
