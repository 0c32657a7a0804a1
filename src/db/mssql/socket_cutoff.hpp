// SocketCutoff: the last resort that bounds every wait of db-lib on one connection. A thread of its
// own shuts the connection's socket down (both ways) at the time set for the running job, so that
// whatever db-lib reads or writes fails at once. Nothing else stops db-lib when it drains a reply
// after an attention while the server keeps sending, or when the server trickles bytes slower than
// any read would time out.
// Invariant: the socket is shut down only while it is the one given to watch() (never after
// forget(), so a number the system hands out again is never touched), and only while the job the
// cut was set for is still running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace morvex::db::mssql {

class SocketCutoff {
public:
    using Clock = std::chrono::steady_clock;

    SocketCutoff();
    ~SocketCutoff();
    SocketCutoff(const SocketCutoff &) = delete;
    SocketCutoff &operator=(const SocketCutoff &) = delete;

    void watch(int socket);
    void forget();

    void job_started(std::uint64_t job);
    // Drops the cut set for `job`.
    void job_ended(std::uint64_t job);
    // Cuts the socket at `at` while `job` runs; an earlier cut already set for it stays. Nothing
    // happens for a job that is not running.
    void cut_at(std::uint64_t job, Clock::time_point at);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    int socket_ = -1;
    std::uint64_t running_ = 0;  // 0: no job
    std::optional<Clock::time_point> cut_;
    bool stopping_ = false;
    std::thread thread_;  // last: it uses everything above
};

}  // namespace morvex::db::mssql
