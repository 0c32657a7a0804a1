// SshTunnel: one SSH session forwarding connections made to 127.0.0.1:local_port() to the
// configuration's database host and port, as the SSH server sees them.
// Invariant: a tunnel has exactly one holder; destroying the handle stops accepting at once and
// never waits (relays already running end on their own, and the session ends with the last one).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "db/driver.hpp"
#include "db/ssh_tunnel/authentication.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"
#include "records/connection_config.hpp"

namespace morvex::db {

// The opening's time limits and the session's keepalive; tests shorten them.
struct SshTunnelLimits {
    std::chrono::steady_clock::duration connect = std::chrono::seconds(20);
    std::chrono::steady_clock::duration authenticate = ssh_authentication_limit;
    SshKeepalive keepalive{};
};

class SshTunnel {
public:
    // Fails with a final text; a changed host key fails with the "ssh_host_key_mismatch:" text.
    static Task<SshTunnel> open(const records::ConnectionConfig &config, SshTunnelLimits limits = {});

    SshTunnel(SshTunnel &&) noexcept;
    SshTunnel &operator=(SshTunnel &&) noexcept;
    ~SshTunnel();

    std::uint16_t local_port() const { return local_port_; }

    struct Running;

private:
    SshTunnel(std::unique_ptr<Running> running, std::uint16_t local_port);

    std::unique_ptr<Running> running_;
    std::uint16_t local_port_ = 0;
};

}  // namespace morvex::db
