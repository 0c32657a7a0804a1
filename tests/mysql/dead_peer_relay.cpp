#include "mysql/dead_peer_relay.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "support/loopback_listener.hpp"

namespace morvex::testing {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Sends an acknowledgement still owed for what was read: otherwise the client would resend that
// data after the cut, and hear of the cut from the reply to it instead of from its own probes.
void acknowledge_now(int socket) {
    const int on = 1;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool repair_mode(int socket) {
    const int on = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) == 0;
}

// Moves what one side has to the other; false once that side closed or failed.
bool forward(int from, int to) {
    std::array<char, 16384> buffer;
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count <= 0) return false;
    for (ssize_t written = 0; written < count;) {
        const ssize_t now = ::write(to, buffer.data() + written, static_cast<std::size_t>(count - written));
        if (now <= 0) return false;
        written += now;
    }
    return true;
}

}  // namespace

struct DeadPeerRelay::Link {
    int client = -1;
    int server = -1;
    std::array<int, 2> wake{-1, -1};  // written by cut() and the destructor
    bool cut_requested = false;
    bool cut_done = false;
    std::thread thread;
};

bool DeadPeerRelay::can_cut() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool allowed = probe >= 0 && repair_mode(probe);
    if (probe >= 0) ::close(probe);
    return allowed;
}

DeadPeerRelay::DeadPeerRelay(std::uint16_t target_port) : target_port_(target_port) {
    const auto listening = listen_on_loopback();
    listener_ = listening.descriptor;
    port_ = listening.port;
    acceptor_ = std::thread([this] { accept_loop(); });
}

DeadPeerRelay::~DeadPeerRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        for (auto &link : links_) (void)!::write(link->wake[1], "s", 1);
    }
    acceptor_.join();
    for (auto &link : links_) {
        link->thread.join();
        ::close(link->wake[0]);
        ::close(link->wake[1]);
    }
    ::close(listener_);
}

void DeadPeerRelay::cut() {
    std::unique_lock lock(mutex_);
    for (auto &link : links_) {
        link->cut_requested = true;
        (void)!::write(link->wake[1], "c", 1);
    }
    changed_.wait(lock, [this] {
        for (const auto &link : links_)
            if (link->cut_requested && !link->cut_done) return false;
        return true;
    });
}

void DeadPeerRelay::accept_loop() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback_address(target_port_);
        if (link->server < 0 ||
            ::connect(link->server, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0 ||
            ::pipe2(link->wake.data(), O_CLOEXEC) != 0) {
            ::close(client);
            if (link->server >= 0) ::close(link->server);
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(client);
            ::close(link->server);
            ::close(link->wake[0]);
            ::close(link->wake[1]);
            return;
        }
        Link &started = *link;
        links_.push_back(std::move(link));
        started.thread = std::thread([this, &started] { pump(started); });
    }
}

void DeadPeerRelay::pump(Link &link) {
    bool relaying = true;
    for (;;) {
        std::array<pollfd, 3> watched{pollfd{link.wake[0], POLLIN, 0}, pollfd{link.client, POLLIN, 0},
                                      pollfd{link.server, POLLIN, 0}};
        // Once cut or ended, only the wake-up is watched.
        if (::poll(watched.data(), relaying ? 3 : 1, -1) < 0) continue;
        if (watched[0].revents != 0) {
            char reason = 0;
            (void)!::read(link.wake[0], &reason, 1);
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            if (link.cut_requested && !link.cut_done) {
                // In repair mode the close sends nothing: the connection just stops existing here.
                if (link.client >= 0) acknowledge_now(link.client);
                if (link.client >= 0 && repair_mode(link.client)) {
                    ::close(link.client);
                    link.client = -1;
                }
                relaying = false;
                link.cut_done = true;
                changed_.notify_all();
            }
            continue;
        }
        if (!relaying) continue;
        const bool client_ok = (watched[1].revents == 0) || forward(link.client, link.server);
        const bool server_ok = (watched[2].revents == 0) || forward(link.server, link.client);
        if (!client_ok || !server_ok) {
            ::shutdown(link.client, SHUT_RDWR);
            ::shutdown(link.server, SHUT_RDWR);
            relaying = false;
        }
    }
    if (link.client >= 0) ::close(link.client);
    ::close(link.server);
}

}  // namespace morvex::testing
