// Password-only stand-in for the authentication, until the real one is merged.
#include "db/ssh_tunnel/authentication.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"

namespace morvex::db {

Task<void> authenticate_session(SshSession &session, const records::ConnectionConfig &config,
                                std::chrono::steady_clock::duration) {
    const int answer = co_await session.call(
        [&] { return ssh_userauth_password(session.handle(), nullptr, config.ssh_password.c_str()); }, SSH_AUTH_AGAIN);
    if (answer != SSH_AUTH_SUCCESS) co_return make_error("SSH authentication rejected by server");
    co_return Result<void>{};
}

}  // namespace morvex::db
