// The tunnel's own thread, once its session is authenticated: one poll() over the session's
// socket, the listener and every relay's local socket accepts the connections, moves all of the
// tunnel's bytes and counts the keepalive, and sleeps while none of them is ready.
// Invariant: the session and its channels are used by this thread alone; the thread ends once the
// listener is stopped and the last relay is over, and only then lets the session go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "db/ssh_tunnel/relay.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The listening socket and its stop: stopped from any thread, it leaves the listening state at
// once (new connections are refused) and wakes the tunnel's thread, which closes it.
class TunnelListener {
public:
    explicit TunnelListener(int descriptor) : descriptor_(descriptor) {}
    ~TunnelListener();
    TunnelListener(const TunnelListener &) = delete;
    TunnelListener &operator=(const TunnelListener &) = delete;

    int descriptor() const noexcept { return descriptor_; }
    bool stopped() const noexcept { return stopped_; }
    void stop();
    void close();

private:
    const int descriptor_;
    std::atomic<bool> stopped_ = false;
    std::mutex mutex_;
    bool closed_ = false;  // only under mutex_
};

// How many tunnel threads have not ended yet: a thread counts until its relays, channels and session
// are gone, so once this is 0 no tunnel calls into the SSH or crypto libraries any more.
std::size_t running_tunnel_threads() noexcept;

// Starts the thread; the session must be handed over already. Fails only when no thread can start.
Result<void> start_tunnel_thread(std::shared_ptr<SshSession> session, std::shared_ptr<TunnelListener> listener,
                                 RelayTarget target, SshKeepalive keepalive, std::uint16_t local_port);

}  // namespace morvex::db
