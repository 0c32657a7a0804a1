// The tunnel's opening and its accept task.
// Invariant: nothing is left behind by a failed opening.
#include "db/ssh_tunnel/ssh_tunnel.hpp"

namespace morvex::db {

struct SshTunnel::Running {};

SshTunnel::SshTunnel(std::unique_ptr<Running> running, std::uint16_t local_port)
    : running_(std::move(running)), local_port_(local_port) {}
SshTunnel::SshTunnel(SshTunnel &&) noexcept = default;
SshTunnel &SshTunnel::operator=(SshTunnel &&) noexcept = default;
SshTunnel::~SshTunnel() = default;

Task<SshTunnel> SshTunnel::open(const records::ConnectionConfig &) {
    co_return make_error("SSH tunnels are not available in this build");
}

}  // namespace morvex::db
