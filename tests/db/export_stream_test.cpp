// The export row stream: the chunk sequence a writer sees, the refusal of a second result set, a
// writer that stops early (also while the producer waits on a full channel), the writer's verdict
// on an unfinished stream, and the single-statement check of export queries.
#include "db/stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/db_test_support.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::db {
namespace {

namespace asio = boost::asio;
using runtime::ok;
using runtime::testing::HangGuard;

constexpr const char *second_result_set_message =
    "The query returned more than one result set; only a query with a single result can be exported in full.";

// Builds the ids from first up to but not including first + count, each with an id cell and a text
// cell. For example, first 2 and count 3 give ids 2, 3 and 4, and a count of 0 gives an empty
// batch. The ids let a reader check order and completeness.
records::ResultRows rows_from(std::uint64_t first, std::uint64_t count) {
    records::ResultRows rows(2);
    for (auto id = first; id < first + count; ++id) {
        rows.append_unsigned(id);
        rows.append_text("row " + std::to_string(id));
        rows.end_row();
    }
    return rows;
}

// One row, pushed as a producer pushes a single row. Named before the co_await: g++ 12 may
// destroy a temporary inside it twice.
asio::awaitable<Result<void>> push_one(ExportSink &sink, std::uint64_t id) {
    const auto row = rows_from(id, 1);
    co_return co_await sink.push_row(row[0]);
}

// Rows left for the writer to convert; each conversion notes the thread it ran on.
class LaterRows final : public UnconvertedRows {
public:
    // The vector is borrowed and must outlive the batch; null means that conversions are not
    // noted. Entries are added without a lock, so nobody may read the vector while a conversion
    // can be running.
    LaterRows(std::uint64_t first, std::uint64_t count, std::vector<std::thread::id> *converted_on = nullptr)
        : first_(first), count_(count), converted_on_(converted_on) {}
    // Known without converting, so the sink can count the rows and tell a full batch from a
    // partial one while the cells are still unbuilt.
    std::size_t size() const override { return count_; }
    records::ResultRows convert() const override {
        if (converted_on_) converted_on_->push_back(std::this_thread::get_id());
        return rows_from(first_, count_);
    }

private:
    std::uint64_t first_;
    std::uint64_t count_;
    std::vector<std::thread::id> *converted_on_;
};

asio::awaitable<Result<void>> send_header(ExportSink &sink) {
    // The two lists run in parallel, one kind for each name.
    std::vector<std::string> names{"id", "name"};
    std::vector<std::uint8_t> kinds{1, 0};
    co_return co_await sink.start_result_set(std::move(names), std::move(kinds));
}

// A producer as a driver runs one: the header unless told not to, the rows (the first half one by
// one, the rest as one list), then the export command's finish.
asio::awaitable<Result<std::uint64_t>> export_rows(ExportSink sink, std::uint64_t count, bool header) {
    // The sink is a parameter by value and so belongs to this coroutine. On an early error return
    // it is destroyed unfinished, and the reader sees the stream close without an end chunk.
    if (header) {
        if (auto sent = co_await send_header(sink); !sent) co_return sent.error();
    }
    // For 2500 rows, 1250 go in singly and 1250 as one list. The batch boundary at 2000 then falls
    // inside the list, so the sink has to split it and join its start to the 250 single rows still
    // waiting. For 0 rows, an empty list is pushed.
    const auto one_by_one = count / 2;
    for (std::uint64_t id = 0; id < one_by_one; ++id) {
        if (auto pushed = co_await push_one(sink, id); !pushed) co_return pushed.error();
    }
    if (auto pushed = co_await sink.push_rows(rows_from(one_by_one, count - one_by_one)); !pushed)
        co_return pushed.error();
    // Finishing consumes the sink: it sends the last partial batch and the end chunk, then returns
    // the total number of rows.
    co_return co_await ExportSink::finish(std::move(sink));
}

// Each chunk as a short text; row batches are checked to carry consecutive ids from 0.
std::vector<std::string> drain(ExportChannel::Receiver &receiver) {
    std::vector<std::string> seen;
    std::uint64_t next_id = 0;
    // The loop ends when the sender is gone and the channel is empty, not at the end chunk.
    // Callers must therefore have dropped or finished the sink already, or have a producer running
    // elsewhere; otherwise this waits forever.
    while (auto chunk = receiver.receive()) {
        if (const auto *columns = std::get_if<ExportColumns>(&*chunk)) {
            std::string text = "Columns(";
            for (const auto &name : columns->names) text += name + ",";
            seen.push_back(text + std::to_string(columns->kinds.size()) + " kinds)");
        } else if (auto *batch = std::get_if<ExportRows>(&*chunk)) {
            // Takes the rows out of the batch, converting them first if they were pushed
            // unconverted.
            const auto rows = std::move(*batch).cells();
            // The counter runs on across batches, so a lost, repeated or swapped row shows as a
            // wrong id.
            for (const auto row : rows) EXPECT_EQ(records::json_of(row[0]), nlohmann::json(next_id++));
            seen.push_back("Rows(" + std::to_string(rows.size()) + ")");
        } else {
            seen.push_back("End");
        }
    }
    return seen;
}

class ExportStream : public ::testing::Test {
protected:
    HangGuard hang_guard_;
    runtime::Runtime runtime_;
};

TEST_F(ExportStream, WriterSeesOneHeaderFullBatchesAndEnd) {
    const struct {
        const char *label;
        std::uint64_t rows;
        bool header;
        std::vector<std::string> expected;
    } cases[] = {
        {"no result set", 0, false, {"Columns(0 kinds)", "End"}},
        {"header without rows", 0, true, {"Columns(id,name,2 kinds)", "End"}},
        {"exactly two batches", 2000, true, {"Columns(id,name,2 kinds)", "Rows(1000)", "Rows(1000)", "End"}},
        {"partial last batch", 2500, true, {"Columns(id,name,2 kinds)", "Rows(1000)", "Rows(1000)", "Rows(500)", "End"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        // The producer runs on the runtime while this thread reads, so the stream is consumed as
        // it is made. Its total is collected only after the reader has seen the channel close.
        auto produced = testing::start(runtime_, export_rows(ExportSink(std::move(sender)), c.rows, c.header));
        EXPECT_EQ(drain(receiver), c.expected);
        const auto total = testing::finish(produced);
        ASSERT_TRUE(total) << total.message();
        EXPECT_EQ(*total, c.rows);
    }
}

TEST_F(ExportStream, SecondResultSetFailsAndSendsNothing) {
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    {
        ExportSink sink(std::move(sender));
        ASSERT_TRUE(runtime::block_on(runtime_, send_header(sink)));
        // One row stays in the sink's partial batch. It is never sent, because the sink is dropped
        // without finish, so the reader gets the header alone.
        ASSERT_TRUE(runtime::block_on(runtime_, push_one(sink, 0)));
        std::vector<std::string> names{"other"};
        // Refused although the first set has had only one row: what counts is that a header was
        // already sent.
        const auto second = runtime::block_on(runtime_, sink.start_result_set(std::move(names), {}));
        ASSERT_FALSE(second);
        EXPECT_EQ(second.message(), second_result_set_message);
    }  // the export command drops a failed producer's sink without finishing it
    EXPECT_EQ(drain(receiver), (std::vector<std::string>{"Columns(id,name,2 kinds)"}));
}

TEST_F(ExportStream, WriterStopsAfterTheFirstChunk) {
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    ExportSink sink(std::move(sender));
    // The header is already in the channel before the writer starts, so the writer finds its first
    // chunk at once and the test needs no second thread.
    ASSERT_TRUE(runtime::block_on(runtime_, send_header(sink)));

    std::vector<std::string> headers;
    // The callback's error ends the reading and is returned with its text unchanged. The receiver
    // was moved in, so after this call the sink has nobody to send to.
    const auto written = consume_export_stream(
        std::move(receiver),
        [&](const ExportColumns &columns) -> Result<void> {
            headers = columns.names;
            return make_error("No space left on device");
        },
        [](const records::ResultRows &) -> Result<void> { return ok(); });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.message(), "No space left on device");
    EXPECT_EQ(headers, (std::vector<std::string>{"id", "name"}));

    // 999 rows stay in the batch; the 1000th sends it, which the gone writer refuses.
    ASSERT_TRUE(runtime::block_on(runtime_, sink.push_rows(rows_from(0, 999))));
    // The pushes before this one only filled the batch and so could not notice that the writer was
    // gone; the first actual send reports it.
    const auto refused = runtime::block_on(runtime_, push_one(sink, 999));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "The export was stopped.");
}

// The caller's optional stays empty while the producer is suspended, which is how the test tells
// waiting from finished. It is held by reference and must outlive the coroutine.
asio::awaitable<void> export_into(ExportSink sink, std::uint64_t count, std::optional<Result<std::uint64_t>> &outcome) {
    outcome.emplace(co_await export_rows(std::move(sink), count, true));
}

// On a single-threaded io_context, settling it shows for certain that the producer is parked on
// the full channel, which no clock-free check on the multi-threaded runtime can.
TEST(ExportStreamParked, DroppingTheWriterFailsAWaitingSend) {
    asio::io_context io;
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    // Held in an optional so that the test can destroy the receiver at a chosen moment.
    std::optional<ExportChannel::Receiver> writer(std::move(receiver));
    std::optional<Result<std::uint64_t>> outcome;
    // The header and 49 batches fill the channel; the 50th batch must wait for room.
    runtime::testing::spawn(io.get_executor(),
                            export_into(ExportSink(std::move(sender)), std::uint64_t{50} * 1000, outcome));
    runtime::testing::settle(io);
    ASSERT_FALSE(outcome) << "the producer should be waiting for room";

    // Destroying the receiver has to wake the waiting send with an error; otherwise the producer
    // would stay suspended and the outcome empty.
    writer.reset();
    // The woken producer continues only when the context runs again.
    runtime::testing::settle(io);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->message(), "The export was stopped.");
}

TEST_F(ExportStream, WriterReportsAStreamClosedWithoutEnd) {
    const struct {
        const char *label;
        // Of 2300 rows, two batches of 1000 go out and the remaining 300 are lost with the sink,
        // so the writer counts 2000. With 0 rows, the empty push sends nothing after the header.
        std::uint64_t rows_before_failure;
        std::uint64_t rows_written;
    } cases[] = {
        {"producer failed after the header", 0, 0},
        {"producer failed after two batches", 2300, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        {
            ExportSink sink(std::move(sender));
            ASSERT_TRUE(runtime::block_on(runtime_, send_header(sink)));
            ASSERT_TRUE(runtime::block_on(runtime_, sink.push_rows(rows_from(0, c.rows_before_failure))));
        }  // the producer failed: its sink is dropped without finish
        std::uint64_t headers = 0;
        std::uint64_t rows = 0;
        // The sender is already gone, so the writer works through the chunks left in the channel
        // and then meets the close. Without an end chunk that is an error, even though each
        // callback succeeded.
        const auto written = consume_export_stream(
            std::move(receiver),
            [&](const ExportColumns &) -> Result<void> {
                ++headers;
                return ok();
            },
            [&](const records::ResultRows &batch) -> Result<void> {
                rows += batch.size();
                return ok();
            });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.message(), "The export did not finish.");
        EXPECT_EQ(headers, 1u);
        EXPECT_EQ(rows, c.rows_written);
    }
}

TEST_F(ExportStream, WriterOnTheBlockingPoolCompletesAFullStream) {
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    // More rows than the channel holds at once, so the producer waits on the writer.
    constexpr std::uint64_t count = 60 * 1000 + 1;
    // 60 full batches, a last one with a single row, the header and the end chunk make 63 chunks,
    // more than the 50 the channel holds.
    auto produced = testing::start(runtime_, export_rows(ExportSink(std::move(sender)), count, true));
    // Changed on a pool thread without a lock. Reading it is in order only after the writer's
    // future has been collected.
    std::uint64_t written_rows = 0;
    auto written = testing::start(
        runtime_, runtime::spawn_blocking([&written_rows, receiver = std::move(receiver)]() mutable {
            // Receiving blocks its thread, so the writer runs on the blocking pool and leaves the
            // workers free for the producer it waits for. The lambda is mutable because the
            // receiver is moved out of its capture.
            return consume_export_stream(
                std::move(receiver), [](const ExportColumns &) -> Result<void> { return ok(); },
                [&](const records::ResultRows &batch) -> Result<void> {
                    written_rows += batch.size();
                    return ok();
                });
        }));
    const auto total = testing::finish(produced);
    ASSERT_TRUE(total) << total.message();
    EXPECT_EQ(*total, count);
    const auto outcome = testing::finish(written);
    ASSERT_TRUE(outcome) << outcome.message();
    EXPECT_EQ(written_rows, count);
}

// Unconverted batches keep the order of everything pushed, a full one goes out at once and a partial
// one waits like the sink's own partial batch; the writer gets them converted.
TEST_F(ExportStream, UnconvertedBatchesKeepTheirPlaceAmongTheRows) {
    // The three ways into the sink: a single row, a list of converted rows, and a batch left for
    // the writer to convert.
    enum class Push { row, rows, unconverted };
    struct Step {
        Push how;
        std::uint64_t count;
    };
    // In the third case the 300 unconverted rows are held until a single row arrives, which sends
    // them. The next unconverted batch sends the 2 single rows, the list then sends the held 10,
    // and finish sends the last 4. Batches of different kinds are not merged, so each kind change
    // gives a short chunk.
    const struct {
        const char *label;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"full batches, then a partial one sent by the finish",
         {{Push::unconverted, 1000}, {Push::unconverted, 1000}, {Push::unconverted, 300}},
         {"Columns(id,name,2 kinds)", "Rows(1000)", "Rows(1000)", "Rows(300)", "End"}},
        {"single rows go out before the batch",
         {{Push::row, 5}, {Push::unconverted, 1000}},
         {"Columns(id,name,2 kinds)", "Rows(5)", "Rows(1000)", "End"}},
        {"a held partial batch goes out before later rows",
         {{Push::unconverted, 300}, {Push::row, 2}, {Push::unconverted, 10}, {Push::rows, 4}},
         {"Columns(id,name,2 kinds)", "Rows(300)", "Rows(2)", "Rows(10)", "Rows(4)", "End"}},
        {"an empty batch sends nothing", {{Push::unconverted, 0}}, {"Columns(id,name,2 kinds)", "End"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        ExportSink sink(std::move(sender));
        // The whole stream is pushed on this thread before anything is read. That cannot stall,
        // because no case makes more than five chunks and the channel holds 50.
        ASSERT_TRUE(runtime::block_on(runtime_, send_header(sink)));
        std::uint64_t next_id = 0;
        for (const auto &step : c.steps) {
            Result<void> pushed = ok();
            if (step.how == Push::unconverted) {
                pushed = runtime::block_on(runtime_,
                                           sink.push_unconverted(std::make_shared<LaterRows>(next_id, step.count)));
            } else if (step.how == Push::rows) {
                pushed = runtime::block_on(runtime_, sink.push_rows(rows_from(next_id, step.count)));
            } else {
                // Stops at the first refused row, so the check below reports that row's message
                // and not a later one.
                for (std::uint64_t i = 0; i < step.count && pushed; ++i)
                    pushed = runtime::block_on(runtime_, push_one(sink, next_id + i));
            }
            ASSERT_TRUE(pushed) << pushed.message();
            // Ids continue across steps of different kinds, so the reader's check of consecutive
            // ids covers the order between them too.
            next_id += step.count;
        }
        // Counts rows the sink has accepted, including those in an unconverted batch and those not
        // sent yet.
        EXPECT_EQ(sink.row_count(), next_id);
        const auto total = runtime::block_on(runtime_, ExportSink::finish(std::move(sink)));
        ASSERT_TRUE(total) << total.message();
        EXPECT_EQ(drain(receiver), c.expected);
    }
}

TEST_F(ExportStream, TheWriterConvertsUnconvertedBatchesOnItsOwnThread) {
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    std::vector<std::thread::id> converted_on;
    ExportSink sink(std::move(sender));
    ASSERT_TRUE(runtime::block_on(runtime_, send_header(sink)));
    // The starts are 0, 1000 and 2000, with sizes 1000, 1000 and 500. The last batch is partial
    // and stays held until finish.
    for (std::uint64_t first = 0; first < 2500; first += 1000) {
        const auto pushed = runtime::block_on(runtime_,
                                              sink.push_unconverted(std::make_shared<LaterRows>(
                                                  first, std::min<std::uint64_t>(1000, 2500 - first), &converted_on)));
        ASSERT_TRUE(pushed) << pushed.message();
    }
    // Finishing sends the held batch still unconverted, so the check that follows covers it as
    // well as the two full ones.
    ASSERT_TRUE(runtime::block_on(runtime_, ExportSink::finish(std::move(sink))));
    EXPECT_TRUE(converted_on.empty()) << "nothing is converted on the producer's side";

    std::vector<std::uint64_t> ids;
    // A separate thread, so its id differs from this one's and shows where the conversions ran.
    std::thread writer([&, receiver = std::move(receiver)]() mutable {
        const auto written = consume_export_stream(
            std::move(receiver), [](const ExportColumns &) -> Result<void> { return ok(); },
            [&](const records::ResultRows &batch) -> Result<void> {
                for (const auto row : batch) ids.push_back(static_cast<std::uint64_t>(row[0].integer()));
                return ok();
            });
        EXPECT_TRUE(written) << written.message();
        // One conversion for each of the three batches, all on this thread. A batch converted
        // twice would make the list longer.
        EXPECT_EQ(converted_on, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    });
    // The ids were filled in by the writer without a lock, so they may be read only after the
    // join.
    writer.join();
    ASSERT_EQ(ids.size(), 2500u);
    // Each id equals its index, so all 2500 rows arrived once and in order across the three
    // batches.
    for (std::uint64_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);
}

TEST(SingleExportStatement, OneStatementOrTheReason) {
    constexpr const char *empty = "Query is empty";
    constexpr const char *several =
        "Only a single statement can be exported in full: the export runs the query again, and running the other "
        "statements again could repeat their changes. Run the query on its own, then export.";
    using util::sql::SqlDialect;
    const struct {
        const char *label;
        const char *sql;
        SqlDialect dialect;
        // In each case exactly one of statement and refusal is set, and the loop uses this one to
        // choose which check applies.
        const char *statement;  // null when refused
        const char *refusal;
    } cases[] = {
        {"a semicolon between blanks", " ; ", SqlDialect::Generic, nullptr, empty},
        {"empty text", "", SqlDialect::PostgreSql, nullptr, empty},
        {"two statements", "SELECT 1; SELECT 2", SqlDialect::PostgreSql, nullptr, several},
        {"a trailing comment counts", "SELECT 1; -- note", SqlDialect::MySql, nullptr, several},
        {"trailing semicolon", "SELECT 1;", SqlDialect::Generic, "SELECT 1", nullptr},
        {"semicolon inside a literal", "SELECT 'a;b'", SqlDialect::MySql, "SELECT 'a;b'", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto statement = single_export_statement(c.sql, c.dialect);
        // An accepted statement comes back without its closing semicolon. Anything but blanks
        // behind that semicolon, even a comment, makes the text count as several statements.
        if (c.statement) {
            ASSERT_TRUE(statement) << statement.message();
            EXPECT_EQ(*statement, c.statement);
        } else {
            ASSERT_FALSE(statement);
            EXPECT_EQ(statement.message(), c.refusal);
        }
    }
}

// The feed of a statement's result sets: the header goes out with a set's first rows only, a set
// without rows leaves no trace until the feed finishes with no rows at all, and a second set with
// rows is refused.
TEST_F(ExportStream, AFeedSendsAHeaderWithTheFirstRowsOfEachSet) {
    // Both markers are negative, so they cannot be mistaken for a row count. Zero is not a marker:
    // it pushes an empty batch, as a result set with columns but no rows does.
    constexpr std::int64_t end_of_set = -1;
    constexpr std::int64_t finish_feed = -2;
    const struct {
        const char *label;
        std::vector<std::int64_t> steps;  // rows pushed as one batch, or the end of a set
        std::vector<std::string> expected;
        const char *refusal;  // null when every push succeeds
    } cases[] = {
        {"a set without rows", {0, end_of_set}, {}, nullptr},
        {"two pushes into one set", {600, 600}, {"Columns(id,name,0 kinds)", "Rows(1000)"}, nullptr},
        {"an empty set before the rows", {0, end_of_set, 3}, {"Columns(id,name,0 kinds)"}, nullptr},
        {"a second set with rows", {2, end_of_set, 2}, {"Columns(id,name,0 kinds)"}, second_result_set_message},
        {"a finished result without rows", {0, end_of_set, finish_feed}, {"Columns(id,name,0 kinds)"}, nullptr},
        {"finished after rows", {2, end_of_set, finish_feed}, {"Columns(id,name,0 kinds)"}, nullptr},
        {"finished without any set", {finish_feed}, {}, nullptr},
    };
    // Two pushes of 600 rows fill one batch of 1000, and the other 200 are lost when the sink is
    // dropped. Sets of 2 or 3 rows stay in the partial batch, so only their header reaches the
    // reader.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        {
            ExportSink sink(std::move(sender));
            // The feed works on the sink it is given. It is declared after the sink and is
            // therefore destroyed before it.
            ResultSetFeed feed(sink);
            Result<void> outcome = ok();
            std::uint64_t next_id = 0;
            for (const auto step : c.steps) {
                if (step == end_of_set) {
                    // Only marks the boundary. A second set is refused when its rows arrive, not
                    // here, so an empty set before or after the real one does no harm.
                    feed.end_result_set();
                    continue;
                }
                if (step == finish_feed) {
                    // This finishes the feed, not the sink, so no end chunk follows. After an
                    // empty set it sends the header from the names pushed earlier; with no set at
                    // all it has no names and sends nothing.
                    outcome = runtime::block_on(runtime_, feed.finish());
                    if (!outcome) break;
                    continue;
                }
                const auto count = static_cast<std::uint64_t>(step);
                // Made anew for each step, because the push takes the names by move.
                std::vector<std::string> names{"id", "name"};
                outcome = runtime::block_on(runtime_, feed.push(std::move(names), rows_from(next_id, count)));
                if (!outcome) break;
                next_id += count;
            }
            // The loop stops at the first failure, so the outcome still holds that failure and has
            // not been overwritten by a later step.
            if (c.refusal) EXPECT_EQ(outcome.message(), c.refusal);
            else EXPECT_TRUE(outcome) << outcome.message();
        }  // dropped without finish: what the feed sent is all the reader gets
        EXPECT_EQ(drain(receiver), c.expected);
    }
}

}  // namespace
}  // namespace morvex::db
