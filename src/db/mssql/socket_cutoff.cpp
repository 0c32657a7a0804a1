/*
 * Cuts a watched socket at a set time from one background thread. Callers only change the socket,
 * job, cut time and stop flag, under one mutex. run() waits on them and does the shutdown holding
 * the same lock, so none can start after forget() returns.
 */
#include "db/mssql/socket_cutoff.hpp"

#include <sys/socket.h>

namespace morvex::db::mssql {

SocketCutoff::SocketCutoff() : thread_([this] { run(); }) {}

SocketCutoff::~SocketCutoff() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SocketCutoff::watch(int socket) {
    std::lock_guard lock(mutex_);
    socket_ = socket;
}

void SocketCutoff::forget() {
    std::lock_guard lock(mutex_);
    socket_ = -1;
}

void SocketCutoff::job_started(std::uint64_t job) {
    std::lock_guard lock(mutex_);
    running_ = job;
    cut_.reset();
}

void SocketCutoff::job_ended(std::uint64_t job) {
    std::lock_guard lock(mutex_);
    if (running_ != job) return;
    running_ = 0;
    cut_.reset();
}

void SocketCutoff::cut_at(std::uint64_t job, Clock::time_point at) {
    {
        std::lock_guard lock(mutex_);
        if (job == 0 || running_ != job || (cut_ && *cut_ <= at)) return;
        cut_ = at;
    }
    changed_.notify_all();
}

void SocketCutoff::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!cut_) {
            changed_.wait(lock);
            continue;
        }
        const auto at = *cut_;
        // job_ended() clears the cut without a wake-up: the wait then lasts until the old time,
        // where the predicate sees the change and nothing is cut.
        if (changed_.wait_until(lock, at, [&] { return stopping_ || cut_ != at; })) continue;
        // Unlike close(), shutdown() leaves the descriptor to its owner and fails db-lib's calls.
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
        cut_.reset();
    }
}

}  // namespace morvex::db::mssql
