#include "db/mssql/login_route.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "db/mssql/handshake_bound.hpp"

namespace morvex::db::mssql {
namespace {

thread_local RefusedLoginRoute *watching = nullptr;

}  // namespace

RefusedLoginRoute::RefusedLoginRoute() : previous_(watching) { watching = this; }

RefusedLoginRoute::~RefusedLoginRoute() { watching = previous_; }

std::optional<std::string> RefusedLoginRoute::address() const {
    if (!host_) return std::nullopt;
    if (!port_) return *host_;
    return fmt::format("{}:{}", *host_, *port_);
}

}  // namespace morvex::db::mssql

// db-lib's own calls (libsybdb 1.3), reached through the linker's --wrap of the two names; a socket
// opened for a login also starts that login's handshake bound.
extern "C" {
struct addrinfo;
struct tds_socket;

int __real_tds_lookup_host_set(const char *servername, addrinfo **addresses);
int __real_tds_open_socket(tds_socket *tds, addrinfo *address, unsigned int port, int timeout, int *os_error);

int __wrap_tds_lookup_host_set(const char *servername, addrinfo **addresses) {
    auto *refusal = morvex::db::mssql::watching;
    if (refusal == nullptr) return __real_tds_lookup_host_set(servername, addresses);
    refusal->routed_to(servername);
    // TDS_SUCCESS with the addresses left as they were: the connect that follows is refused below.
    return 0;
}

int __wrap_tds_open_socket(tds_socket *tds, addrinfo *address, unsigned int port, int timeout, int *os_error) {
    auto *refusal = morvex::db::mssql::watching;
    if (refusal == nullptr || !refusal->routed()) {
        constexpr int connected = 0;  // TDSEOK
        const int opened = __real_tds_open_socket(tds, address, port, timeout, os_error);
        if (opened == connected) morvex::db::mssql::HandshakeBound::socket_opened(tds, address, port);
        return opened;
    }
    refusal->connecting_at(port);
    *os_error = ECONNREFUSED;
    constexpr int unable_to_connect = 20009;  // TDSECONN
    return unable_to_connect;
}
}
