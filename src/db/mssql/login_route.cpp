#include "db/mssql/login_route.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <fmt/format.h>

#include "db/mssql/host_addresses.hpp"

namespace morvex::db::mssql {
namespace {

// An IPv4 address, also when it comes mapped into IPv6; none for another IPv6 address.
std::optional<in_addr> as_ipv4(const sockaddr *address) {
    if (address->sa_family == AF_INET) return reinterpret_cast<const sockaddr_in *>(address)->sin_addr;
    if (address->sa_family != AF_INET6) return std::nullopt;
    const auto &v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) return std::nullopt;
    in_addr v4;
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    return v4;
}

bool same_host(const sockaddr *a, const sockaddr *b) {
    const auto a4 = as_ipv4(a);
    const auto b4 = as_ipv4(b);
    if (a4 || b4) return a4 && b4 && a4->s_addr == b4->s_addr;
    if (a->sa_family != AF_INET6 || b->sa_family != AF_INET6) return false;
    const auto &a6 = reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr;
    const auto &b6 = reinterpret_cast<const sockaddr_in6 *>(b)->sin6_addr;
    return std::memcmp(&a6, &b6, sizeof a6) == 0;
}

std::uint16_t port_of(const sockaddr *address) {
    if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in *>(address)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port);
}

std::string host_text(const sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (const auto v4 = as_ipv4(address)) {
        inet_ntop(AF_INET, &*v4, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// Whether the configured host resolves to `peer`'s address; true when it cannot be resolved now.
bool configured_host_names(const ClientConfig &config, const sockaddr *peer) {
    const auto addresses = configured_addresses(config);
    if (!addresses) return true;
    for (const addrinfo *each = addresses.get(); each != nullptr; each = each->ai_next) {
        if (same_host(each->ai_addr, peer)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> routed_address(int socket, const ClientConfig &config) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&storage), &length) != 0) return std::nullopt;
    const auto *peer = reinterpret_cast<const sockaddr *>(&storage);
    if (peer->sa_family != AF_INET && peer->sa_family != AF_INET6) return std::nullopt;
    if (port_of(peer) == config.port && configured_host_names(config, peer)) return std::nullopt;
    const auto host = host_text(peer);
    if (peer->sa_family == AF_INET6 && !as_ipv4(peer)) return fmt::format("[{}]:{}", host, port_of(peer));
    return fmt::format("{}:{}", host, port_of(peer));
}

}  // namespace morvex::db::mssql
