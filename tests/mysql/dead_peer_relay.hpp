// DeadPeerRelay: relays connections from a loopback port of its own to a server's port, both ways,
// until cut(). The cut makes the server vanish for every connection relayed so far, as a host does
// when the network between goes down: the client's side is forgotten by the kernel without a FIN
// or a RST (TCP_REPAIR), so the client hears nothing until it sends something itself, and the
// server's side is left open and unread. Connections accepted after the cut are relayed as before.
// Invariant: each connection's descriptors are used by its own thread only, and closed there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvex::testing {

class DeadPeerRelay {
public:
    // Whether this process may cut silently (TCP_REPAIR needs CAP_NET_ADMIN).
    static bool can_cut();

    explicit DeadPeerRelay(std::uint16_t target_port);
    ~DeadPeerRelay();
    DeadPeerRelay(const DeadPeerRelay &) = delete;
    DeadPeerRelay &operator=(const DeadPeerRelay &) = delete;

    std::uint16_t port() const { return port_; }

    // Returns once every connection relayed so far has been cut.
    void cut();

private:
    struct Link;

    void accept_loop();
    void pump(Link &link);

    std::uint16_t target_port_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread acceptor_;
};

}  // namespace morvex::testing
