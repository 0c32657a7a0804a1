/*
 * Opens a listening TCP socket, accepts on one thread and runs each connection's work on a further
 * one. The accept loop and stop() share the socket list, the thread list and the stopping flag
 * under one mutex. stop() must wake the threads first, join the acceptor before the connection
 * threads, and close the recorded descriptors last.
 */
#include "support/loopback_listener.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace morvex::testing {

LoopbackSocket listen_on_loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so bind picks a free one; getsockname then writes that port
    // back into `address`.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "listen on loopback");
    }
    return {listener, ntohs(address.sin_port)};
}

LoopbackListener::LoopbackListener(Accepted accepted) : accepted_(std::move(accepted)) {
    const auto listening = listen_on_loopback();
    listener_ = listening.descriptor;
    port_ = listening.port;
    // Started last, because the loop reads listener_ at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() { stop(); }

void LoopbackListener::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    // Joined without the lock, which the acceptor needs to see the flag. Once it has ended nothing
    // adds to either list, so both can be walked unlocked.
    acceptor_.join();
    for (std::thread &thread : connection_threads_) thread.join();
    for (const int socket : sockets_) ::close(socket);
    ::close(listener_);
}

void LoopbackListener::accept_loop() {
    for (;;) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (socket < 0) {
            if (stopping_) return;
            continue;
        }
        // This connection was accepted too late for the shutdown loop in stop() to include it, so
        // it must not get a thread.
        if (stopping_) {
            ::close(socket);
            return;
        }
        sockets_.push_back(socket);
        connection_threads_.emplace_back([socket, serve = accepted_(socket)] {
            serve();
            ::shutdown(socket, SHUT_RDWR);
        });
    }
}

}  // namespace morvex::testing
