#include "db/mssql/handshake_bound.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "db/mssql/libtds_fields.hpp"

namespace morvex::db::mssql {
namespace {

thread_local HandshakeBound *current_bound = nullptr;

// A libtds socket begins with its connection, and the connection holds the descriptor at 0x10
// (dbiordesc reads it there).
constexpr std::size_t descriptor_at = 0x10;

// Whether `socket` is a stream connected to `address` at `port`: the check that the descriptor read
// at the offset above is the one db-lib just opened.
bool connected_to(int socket, const addrinfo &address, unsigned int port) {
    int type = 0;
    socklen_t type_size = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peer_size) != 0) return false;
    if (address.ai_addr == nullptr || peer.ss_family != address.ai_family) return false;
    if (peer.ss_family == AF_INET) {
        const auto &got = reinterpret_cast<const sockaddr_in &>(peer);
        const auto *asked = reinterpret_cast<const sockaddr_in *>(address.ai_addr);
        return ntohs(got.sin_port) == port && got.sin_addr.s_addr == asked->sin_addr.s_addr;
    }
    if (peer.ss_family == AF_INET6) {
        const auto &got = reinterpret_cast<const sockaddr_in6 &>(peer);
        const auto *asked = reinterpret_cast<const sockaddr_in6 *>(address.ai_addr);
        return ntohs(got.sin6_port) == port &&
               std::memcmp(&got.sin6_addr, &asked->sin6_addr, sizeof got.sin6_addr) == 0;
    }
    return false;
}

}  // namespace

HandshakeBound::HandshakeBound(SocketCutoff &cutoff, std::uint64_t job, std::chrono::seconds bound)
    : cutoff_(cutoff), job_(job), bound_(bound), previous_(current_bound) {
    current_bound = this;
    cutoff_.job_started(job_);
}

HandshakeBound::~HandshakeBound() {
    end();
    current_bound = previous_;
}

bool HandshakeBound::end() {
    if (!ended_) {
        ended_ = true;
        cutoff_.job_ended(job_);
        cutoff_.forget();
        socket_.reset();
    }
    return expires_ && Clock::now() >= *expires_;
}

void HandshakeBound::socket_opened(const void *tds_socket, const addrinfo *address, unsigned int port) noexcept {
    auto *bound = current_bound;
    if (bound == nullptr || bound->ended_ || bound->socket_ || tds_socket == nullptr || address == nullptr) return;
    const auto *connection = libtds_field<const void *>(tds_socket, 0);
    if (connection == nullptr) return;
    const int socket = libtds_field<int>(connection, descriptor_at);
    // A socket not seen to be the login's is left alone: each of db-lib's waits stays bounded.
    if (socket < 0 || !connected_to(socket, *address, port)) return;
    util::OwnedFd duplicate(::fcntl(socket, F_DUPFD_CLOEXEC, 0));
    if (!duplicate) return;
    bound->socket_ = std::move(duplicate);
    bound->expires_ = Clock::now() + bound->bound_;
    bound->cutoff_.watch(bound->socket_.get());
    bound->cutoff_.cut_at(bound->job_, *bound->expires_);
}

void HandshakeBound::cut_now() noexcept {
    auto *bound = current_bound;
    if (bound == nullptr || bound->ended_ || !bound->socket_) return;
    ::shutdown(bound->socket_.get(), SHUT_RDWR);
}

}  // namespace morvex::db::mssql
