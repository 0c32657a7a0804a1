// LoopbackListener: the listening side of the suites' scripted servers. It listens on 127.0.0.1 at
// a port the system picks and serves each accepted connection on a thread of its own.
// Invariant: a connection's descriptor stays open until stop(), so shutting it down never hits a
// descriptor the system has handed to someone else meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvex::testing {

// A socket listening on 127.0.0.1 at a port the system picks, and that port; throws when it fails.
struct LoopbackSocket {
    int descriptor = -1;
    std::uint16_t port = 0;
};
LoopbackSocket listen_on_loopback();

class LoopbackListener {
public:
    // Called on the accepting thread for each connection; returns what then runs on the
    // connection's own thread. The connection is shut down once that returns.
    using Accepted = std::function<std::function<void()>(int socket)>;

    explicit LoopbackListener(Accepted accepted);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    std::uint16_t port() const { return port_; }

    // Shuts the listener and every connection down (waking threads blocked in accept and recv),
    // joins the threads and closes the descriptors. The destructor does it too.
    void stop();

private:
    void accept_loop();

    Accepted accepted_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> sockets_;
    std::vector<std::thread> connection_threads_;
    std::thread acceptor_;
};

}  // namespace morvex::testing
