// The operating system's credential store for connection credentials (here the Secret Service,
// through libsecret), behind the small interface that the saved-connection commands use.
// Invariant: once the platform store itself has failed, `unavailable` stays set for the rest of the
// process and no later call reaches the platform.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::platform {

// The two credentials of a connection, always handled in this order.
enum class CredentialKind { Password, SshPassword };
inline constexpr std::array<CredentialKind, 2> credential_kinds{CredentialKind::Password, CredentialKind::SshPassword};

// "password" or "ssh_password": the word in account names and messages.
std::string_view credential_word(CredentialKind kind);

inline constexpr std::string_view credential_service = "com.morvex.app";
// "connection/{id}/{word}"
std::string credential_account(std::string_view connection_id, CredentialKind kind);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored text exactly as set, none when there is no entry, or the store's error text.
    virtual Result<std::optional<std::string>> get(std::string_view connection_id, CredentialKind kind) = 0;
    virtual Result<void> set(std::string_view connection_id, CredentialKind kind, std::string_view secret) = 0;
    // Succeeds also when there was no entry.
    virtual Result<void> remove(std::string_view connection_id, CredentialKind kind) = 0;
};

// Blocking calls into the session bus: run them on the pool for blocking work.
class OsCredentialStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view connection_id, CredentialKind kind) override;
    Result<void> set(std::string_view connection_id, CredentialKind kind, std::string_view secret) override;
    Result<void> remove(std::string_view connection_id, CredentialKind kind) override;

private:
    // The entry's account, or "OS credential store is unavailable" without asking the platform.
    Result<std::string> credential_entry(std::string_view connection_id, CredentialKind kind) const;
    Error store_failure(std::string message);

    // Any thread may set it; nothing is ordered by it, a later call just stops asking.
    std::atomic<bool> unavailable_{false};
};

// The process's one store.
OsCredentialStore &os_credential_store();

}  // namespace morvex::platform
