// The handshake bound over the whole of one login. db-lib bounds each of its waits for the server on
// its own, so a server that sends a little at a time could keep a login going for as long as it
// likes; while a HandshakeBound lives on the login's thread, the socket db-lib opens for the login is
// cut (shut down both ways) once the bound has passed since it was opened, or at once when the
// server's answers already refuse the login, and whatever db-lib waits for then fails at once.
// Invariant: only that socket is cut, through a duplicate held here until the login has ended, so
// a descriptor number db-lib closed and the system handed out again is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "db/mssql/socket_cutoff.hpp"
#include "util/owned_fd.hpp"

struct addrinfo;

namespace morvex::db::mssql {

class HandshakeBound {
public:
    // Cuts through `cutoff`, as its job `job`, `bound` after the login's socket is opened.
    HandshakeBound(SocketCutoff &cutoff, std::uint64_t job, std::chrono::seconds bound);
    ~HandshakeBound();
    HandshakeBound(const HandshakeBound &) = delete;
    HandshakeBound &operator=(const HandshakeBound &) = delete;

    // Once db-lib's login has returned: whether the bound passed before it did (the socket was cut
    // then, or was about to be). No cut happens after this.
    bool end();

    // db-lib's side, through the link-time wrappers: the socket it opened to `address` at `port`
    // for the login running on this thread (a libtds socket, whose descriptor is checked against
    // that address before it is trusted), and a cut of it now.
    static void socket_opened(const void *tds_socket, const addrinfo *address, unsigned int port) noexcept;
    static void cut_now() noexcept;

private:
    using Clock = SocketCutoff::Clock;

    SocketCutoff &cutoff_;
    std::uint64_t job_;
    std::chrono::seconds bound_;
    util::OwnedFd socket_;                      // the duplicate of db-lib's login socket
    std::optional<Clock::time_point> expires_;  // from the socket's opening
    bool ended_ = false;
    HandshakeBound *previous_;
};

}  // namespace morvex::db::mssql
