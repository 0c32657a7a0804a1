// The three authentication methods over one session. Identity files are read and decoded on the
// pool for blocking work; every libssh call runs through the session's strand.
// Invariant: no method falls back to another, and a secret is handed only to libssh.
#include "db/ssh_tunnel/authentication.hpp"

#include <fmt/format.h>
#include <libssh/libssh.h>

#include "db/ssh_tunnel/agent_authentication.hpp"
#include "db/ssh_tunnel/identity_key.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/home_directory.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {

namespace {

// A password or public-key request's outcome, as the user reads it.
Task<void> request_outcome(SshSession &session, int status, std::string_view could_not_send) {
    if (status == SSH_AUTH_SUCCESS) co_return runtime::ok();
    if (status == SSH_AUTH_DENIED || status == SSH_AUTH_PARTIAL) {
        co_return make_error(fmt::format("SSH authentication rejected by server. Methods still available: {}",
                                         co_await methods_still_available(session)));
    }
    co_return make_error(std::string(could_not_send));
}

// The key-loading task's own failure stays apart from the key's.
struct LoadedKey {
    Result<SshKey> key;
};

Task<void> authenticate_with_identity_file(SshSession &session, const std::string &user,
                                           const records::ConnectionConfig &config) {
    const std::string_view trimmed = util::sql::trim(config.ssh_key_path);
    if (trimmed.empty()) co_return make_error("SSH identity file path is empty");
    auto load = [path = util::expand_tilde(trimmed),
                 passphrase = config.ssh_password.empty() ? std::nullopt
                                                          : std::optional<std::string>(config.ssh_password)] {
        return LoadedKey{
            load_identity_key(path, passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt)};
    };
    auto loaded = co_await runtime::spawn_blocking(std::move(load));
    if (!loaded) co_return make_error(fmt::format("Joining key-loading task failed: {}", loaded.message()));
    if (!loaded->key) co_return std::move(loaded->key).error();
    const ssh_key key = loaded->key->get();
    const int status = co_await session.call(
        [&session, &user, key] { return ssh_userauth_publickey(session.handle(), user.c_str(), key); }, SSH_AUTH_AGAIN);
    co_return co_await request_outcome(session, status, "SSH public key authentication failed");
}

}  // namespace

Task<void> authenticate_session(SshSession &session, const records::ConnectionConfig &config,
                                std::chrono::steady_clock::duration limit) {
    const std::string user = config.ssh_user;
    switch (config.ssh_auth_method) {
    case records::SshAuthMethod::Password: {
        if (config.ssh_password.empty()) {
            co_return make_error("SSH password is empty (set Authentication = Identity file or supply a password)");
        }
        const std::string &password = config.ssh_password;
        const int status = co_await session.call(
            [&session, &user, &password] {
                return ssh_userauth_password(session.handle(), user.c_str(), password.c_str());
            },
            SSH_AUTH_AGAIN);
        co_return co_await request_outcome(session, status, "SSH password authentication failed");
    }
    case records::SshAuthMethod::IdentityFile:
        co_return co_await authenticate_with_identity_file(session, user, config);
    case records::SshAuthMethod::Agent: {
        // Named: g++ 12 destroys a temporary with a destructor twice inside a co_await expression.
        AgentAuthenticationOptions options{.socket_path = std::nullopt, .limit = limit};
        co_return co_await authenticate_with_agent(session, user, std::move(options));
    }
    }
    co_return make_error("SSH authentication method is unknown");
}

}  // namespace morvex::db
