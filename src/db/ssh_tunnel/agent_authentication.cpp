// Agent authentication: the identity list is fetched on the pool for blocking work, then libssh's
// agent authentication runs once per identity against the proxy, which lists that identity alone.
// Invariant: the proxy (and with it the agent connection) lives exactly as long as this call.
#include "db/ssh_tunnel/agent_authentication.hpp"

#include <array>
#include <vector>
#include <unistd.h>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>

#include "db/ssh_tunnel/agent_proxy.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "db/ssh_tunnel/identity_key.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"
#include "platform/ssh_agent.hpp"
#include "platform/ssh_wire.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/log.hpp"

namespace morvex::db {

namespace {

namespace wire = platform::ssh_wire;

constexpr std::string_view log_target = "morvex_lib::db::ssh_tunnel";
constexpr std::string_view certificate_suffix = "-cert-v01@openssh.com";

// One identity as it is offered: the plain public key libssh signs for and the agent's own blob.
struct Offer {
    SshPublicKey public_key;
    std::string agent_blob;
};

// The public key inside an OpenSSH certificate: its type without the suffix and the key's fields,
// which follow the type and the nonce.
std::optional<SshPublicKey> key_inside_certificate(std::string_view type, std::string_view blob) {
    const std::string plain_type(type.substr(0, type.size() - certificate_suffix.size()));
    // How many wire strings make up the key itself: exponent and modulus for RSA, p, q, g and y
    // for DSA, curve name and point for ECDSA, one value for Ed25519. A type not listed, such as
    // "sk-ssh-ed25519", gets 0 and so no key.
    const int field_count = plain_type == "ssh-rsa"                 ? 2
                            : plain_type == "ssh-dss"               ? 4
                            : plain_type.starts_with("ecdsa-sha2-") ? 2
                            : plain_type == "ssh-ed25519"           ? 1
                                                                    : 0;
    if (field_count == 0) return std::nullopt;
    wire::Reader reader(wire::bytes_of(blob));
    reader.string();  // the certificate's type
    reader.string();  // its nonce
    std::string plain;
    wire::put_string(plain, plain_type);
    // A plain key blob is its type followed by these same fields, so copying them in order after
    // the new type rebuilds it. The certificate's later fields (serial, principals, signature) are
    // left behind, and a blob that ends too soon yields nothing.
    for (int i = 0; i < field_count; ++i) {
        const auto field = reader.string();
        if (!field) return std::nullopt;
        wire::put_string(plain, *field);
    }
    return SshPublicKey{plain_type, plain};
}

// The key libssh offers for an identity, when the SSH layer can decode it.
std::optional<Offer> offer_for(const platform::AgentIdentity &identity) {
    // The type comes from the blob itself, because it decides whether the blob can be offered as
    // it stands or the key must first be taken out of a certificate.
    wire::Reader reader(wire::bytes_of(identity.key_blob));
    const auto type_bytes = reader.string();
    if (!type_bytes) return std::nullopt;
    const std::string_view type = wire::text_of(*type_bytes);
    std::optional<SshPublicKey> public_key = type.ends_with(certificate_suffix)
                                                 ? key_inside_certificate(type, identity.key_blob)
                                                 : std::optional<SshPublicKey>(
                                                       SshPublicKey{std::string(type), identity.key_blob});
    if (!public_key) return std::nullopt;
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // NUL, hence the + 1. An Ed25519 blob of 51 bytes needs 4 * 17 + 1 = 69.
    std::string base64(4 * ((public_key->blob.size() + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(base64.data()),
                    reinterpret_cast<const unsigned char *>(public_key->blob.data()),
                    static_cast<int>(public_key->blob.size()));
    ssh_key decoded = nullptr;
    const int status = ssh_pki_import_pubkey_base64(base64.c_str(),
                                                    ssh_key_type_from_name(public_key->type_name.c_str()), &decoded);
    // The import only tests that libssh can decode the key; the offer carries the blobs, not this
    // object. It gets its owner before the status is checked, so both returns release it.
    const SshKey owned(decoded);
    if (status != SSH_OK) return std::nullopt;
    return Offer{std::move(*public_key), identity.key_blob};
}

// The text leaves the call through the captured reference, which stays valid because this
// coroutine waits for the call. An empty libssh message is replaced, so the user's error never
// ends in a blank cause.
boost::asio::awaitable<std::string> session_error_text(SshSession &session) {
    std::string text;
    co_await session.call([&session, &text] {
        text = session.error_text();
        return SSH_OK;
    });
    co_return text.empty() ? std::string("the SSH session ended") : text;
}

// Keeps the agent's order. One identity that gives no offer fails the whole list, with the same
// text as a failed request; an empty list is a success that the caller reports in its own words.
Result<std::vector<Offer>> offers_from(const Result<std::vector<platform::AgentIdentity>> &identities) {
    // The agent's own reason stays out of the text, as the text is the same for every cause.
    if (!identities) return make_error("ssh-agent did not return its identity list");
    std::vector<Offer> offers;
    for (const auto &identity : *identities) {
        auto offer = offer_for(identity);
        if (!offer) return make_error("ssh-agent did not return its identity list");
        offers.push_back(std::move(*offer));
    }
    return offers;
}

}  // namespace

boost::asio::awaitable<std::string> methods_still_available(SshSession &session) {
    const int methods = co_await session.call([&session] { return ssh_userauth_list(session.handle(), nullptr); });
    co_return render_auth_methods(methods);
}

// Tests each known bit, so the order is the table's and unknown bits are dropped: the password and
// publickey bits together give "{password, publickey}".
std::string render_auth_methods(int methods) {
    static constexpr std::array<std::pair<int, const char *>, 6> names{{
        {SSH_AUTH_METHOD_NONE, "none"},
        {SSH_AUTH_METHOD_PASSWORD, "password"},
        {SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
        {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
        {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
        {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
    }};
    std::vector<std::string_view> listed;
    for (const auto &[bit, name] : names) {
        if ((methods & bit) != 0) listed.push_back(name);
    }
    return fmt::format("{{{}}}", fmt::join(listed, ", "));
}

// `session` and `user` are held by reference across every suspension, so the caller must keep both
// alive until the task ends.
Task<void> authenticate_with_agent(SshSession &session, const std::string &user, AgentAuthenticationOptions options) {
    // Taken once before the connection is opened, so connecting and all later requests on it share
    // one limit instead of each starting a new one.
    const auto deadline = platform::SshAgentConnection::Clock::now() + options.limit;
    auto agent = options.socket_path ? platform::SshAgentConnection::open(*options.socket_path, deadline)
                                     : platform::SshAgentConnection::open_user_agent(deadline);
    // The lambda holds its own reference to the connection, since the caller may abandon this
    // coroutine while the pool thread is still waiting for the agent.
    auto list = [agent] { return agent->request_identities(); };
    const auto identities = co_await runtime::spawn_blocking(std::move(list));
    auto offers = offers_from(identities);
    if (!offers) co_return offers.error();
    if (offers->empty()) co_return make_error("ssh-agent has no identities loaded. Run `ssh-add <key>` and try again.");
    auto proxy = AgentProxy::start(agent);
    if (!proxy) co_return proxy.error();
    // From here the descriptor belongs to neither the proxy nor the session until
    // ssh_set_agent_socket accepts it. That is why the failure path below closes it, and why it
    // must not be closed after success, when the session does so.
    const int libssh_end = (*proxy)->release_client_socket();
    const bool proxy_set = co_await session.call([&session, libssh_end] {
        return ssh_set_agent_socket(session.handle(), libssh_end);
    }) == SSH_OK;
    // Without our socket libssh would go to SSH_AUTH_SOCK itself, past the proxy: try nothing then.
    if (!proxy_set) ::close(libssh_end);

    std::string last_failure;
    for (const auto &offer : *offers) {
        const std::string fingerprint = key_fingerprint(offer.public_key);
        (*proxy)->offer(offer.public_key.blob, offer.agent_blob);
        // Without the proxy's socket libssh is not called at all; the error status sends each
        // identity down the error path, which takes its cause from the session.
        const int status = proxy_set
                               ? co_await session.call(
                                     [&session, &user] { return ssh_userauth_agent(session.handle(), user.c_str()); },
                                     SSH_AUTH_AGAIN)
                               : SSH_AUTH_ERROR;
        if (status == SSH_AUTH_SUCCESS) co_return runtime::ok();
        // A partial success means that the server took the key but wants a further method. It is
        // handled like a refusal: the next identity is tried, and the text shows what the server
        // still allows.
        if (status == SSH_AUTH_DENIED || status == SSH_AUTH_PARTIAL) {
            last_failure = fmt::format("agent key {} rejected (server still allows: {})", fingerprint,
                                       co_await methods_still_available(session));
            util::log::debug(log_target, "ssh-agent key {} rejected by {}", fingerprint, user);
            continue;
        }
        // The proxy's reason comes first because libssh was only told that signing failed. Taking
        // it also clears it, so the same failure is not reported twice.
        std::string cause = (*proxy)->take_signing_failure().value_or("");
        if (cause.empty()) cause = co_await session_error_text(session);
        last_failure = fmt::format("agent key {} signing/auth error: {}", fingerprint, cause);
    }
    co_return make_error(
        fmt::format("SSH authentication via ssh-agent failed: every loaded identity was rejected. {}", last_failure));
}

}  // namespace morvex::db
