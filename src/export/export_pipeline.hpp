// The export pipeline: a row producer (the table export, or a driver's stream_query) on the
// command's task and a writer job on the pool for blocking work, joined by the bounded export
// channel, and the rule that picks the one error an export reports.
// Invariant: the producer's sink is finished or dropped before the job's end is awaited, so the
// job always ends; nothing of the pipeline outlives run_export_pipeline.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "db/stream.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::exporting {

// A writer job's end: its own result, or none when it ended abnormally (then `failure` says how).
template <class V>
struct JobEnd {
    std::optional<Result<V>> result;
    std::string failure;
};

inline Error export_failed(std::string_view description) {
    return make_error(fmt::format("The export failed: {}", description));
}

// Runs a job on the pool for blocking work; a job that throws counts as one that did not complete.
template <class V, class Job>
boost::asio::awaitable<JobEnd<V>> run_job(Job job) {
    auto guarded = [job = std::move(job)]() mutable -> Result<JobEnd<V>> {
        try {
            return JobEnd<V>{job(), {}};
        } catch (const std::exception &e) {
            return JobEnd<V>{std::nullopt, e.what()};
        } catch (...) {
            return JobEnd<V>{std::nullopt, "the writer job ended abnormally"};
        }
    };
    auto running = runtime::spawn_blocking(std::move(guarded));
    auto ended = co_await std::move(running);
    if (!ended) co_return JobEnd<V>{std::nullopt, ended.message()};
    co_return std::move(*ended);
}

// The producer's stop because the writer had already gone is no failure of its own: the writer's
// error explains the export's end.
inline bool is_sink_closed(const Error &error) { return error.message == db::sink_closed().message; }

template <class V>
Result<std::pair<V, std::uint64_t>> join_export(Result<std::uint64_t> produced, JobEnd<V> job) {
    if (!job.result) return export_failed(job.failure);
    Result<V> &written = *job.result;
    if (produced && written) return std::pair<V, std::uint64_t>(std::move(*written), *produced);
    if (produced) return std::move(written).error();
    if (!written && is_sink_closed(produced.error())) return std::move(written).error();
    return std::move(produced).error();
}

// `produce(sink)` fills the sink; `job(receiver)` writes what arrives. The sink is finished after
// a successful producer and dropped after a failed one.
template <class V, class Produce, class Job>
boost::asio::awaitable<Result<std::pair<V, std::uint64_t>>> run_export_pipeline(Produce produce, Job job) {
    auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
    auto writer = [job = std::move(job), receiver = std::move(receiver)]() mutable { return job(std::move(receiver)); };
    // The answer is optional only because a spawned coroutine's value must have a default.
    auto producer = [](db::ExportChannel::Sender sender,
                       Produce produce) -> boost::asio::awaitable<std::optional<Result<std::uint64_t>>> {
        db::ExportSink sink(std::move(sender));
        auto producing = produce(sink);
        auto produced = co_await std::move(producing);
        if (!produced) co_return Result<std::uint64_t>(std::move(produced).error());
        auto finishing = db::ExportSink::finish(std::move(sink));
        co_return co_await std::move(finishing);
    };
    // The group and both members run on one strand: a member's cancellation slot is written by the
    // group and read by the member, which must not happen on two threads at once.
    auto joined = [](decltype(writer) writer, decltype(producer) producer, db::ExportChannel::Sender sender,
                     Produce produce) -> boost::asio::awaitable<std::optional<Result<std::pair<V, std::uint64_t>>>> {
        auto strand = co_await boost::asio::this_coro::executor;
        auto writing = boost::asio::co_spawn(strand, run_job<V>(std::move(writer)), boost::asio::deferred);
        auto producing = boost::asio::co_spawn(strand, producer(std::move(sender), std::move(produce)),
                                               boost::asio::deferred);
        auto group = boost::asio::experimental::make_parallel_group(std::move(writing), std::move(producing));
        auto waiting = group.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
        auto [order, job_failure, job_end, producer_failure, produced] = co_await std::move(waiting);
        if (job_failure) job_end = JobEnd<V>{std::nullopt, "the writer job was cancelled"};
        Result<std::uint64_t> producer_result =
            producer_failure || !produced ? Result<std::uint64_t>(make_error("the export's producer ended abnormally"))
                                          : std::move(*produced);
        co_return join_export<V>(std::move(producer_result), std::move(job_end));
    };
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    auto running = boost::asio::co_spawn(
        strand, joined(std::move(writer), producer, std::move(sender), std::move(produce)), boost::asio::use_awaitable);
    auto outcome = co_await std::move(running);
    co_return std::move(*outcome);
}

}  // namespace morvex::exporting
