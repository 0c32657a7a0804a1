// The Secret Service as the credential store: one item per (service, account), the secret kept as
// bytes so that any text comes back unchanged. Invariant: every GError is turned into its message
// and latches `unavailable`; a missing item is never an error.
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include <fmt/format.h>

namespace morvex::platform {
namespace {

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, GErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using ValueHolder = std::unique_ptr<SecretValue, SecretValueUnref>;

// Items are matched by service and account alone, so an entry made by another tool with the same
// two attributes is the same entry.
const SecretSchema *credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "com.morvex.app.Credential";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// credential_service views a literal, so its data ends in the NUL that the C interface needs.
constexpr const char *service_attribute() { return credential_service.data(); }

}  // namespace

std::string_view credential_word(CredentialKind kind) {
    return kind == CredentialKind::Password ? "password" : "ssh_password";
}

std::string credential_account(std::string_view connection_id, CredentialKind kind) {
    return fmt::format("connection/{}/{}", connection_id, credential_word(kind));
}

Result<std::string> OsCredentialStore::credential_entry(std::string_view connection_id, CredentialKind kind) const {
    if (unavailable_.load(std::memory_order_relaxed)) return make_error("OS credential store is unavailable");
    return credential_account(connection_id, kind);
}

// With the Secret Service a missing item is no result rather than an error, so what is left comes
// from the bus, the service, or a locked or missing collection: the store itself.
Error OsCredentialStore::store_failure(std::string message) {
    unavailable_.store(true, std::memory_order_relaxed);
    return make_error(std::move(message));
}

Result<std::optional<std::string>> OsCredentialStore::get(std::string_view connection_id, CredentialKind kind) {
    auto account = credential_entry(connection_id, kind);
    if (!account) return std::move(account).error();
    GError *raw_error = nullptr;
    ValueHolder value(secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw_error, "service",
                                                         service_attribute(), "account", account->c_str(), nullptr));
    const ErrorHolder error(raw_error);
    if (error) return store_failure(error->message);
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
}

Result<void> OsCredentialStore::set(std::string_view connection_id, CredentialKind kind, std::string_view secret) {
    auto account = credential_entry(connection_id, kind);
    if (!account) return std::move(account).error();
    // The label mirrors the target name other platforms give such an entry.
    const std::string label = fmt::format("{}.{}", *account, credential_service);
    const ValueHolder value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError *raw_error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error, "service",
        service_attribute(), "account", account->c_str(), nullptr);
    const ErrorHolder error(raw_error);
    if (error) return store_failure(error->message);
    // A prompt that was dismissed ends without an error: access was refused.
    if (!stored) return store_failure("the OS credential store refused to store the credential");
    return runtime::ok();
}

Result<void> OsCredentialStore::remove(std::string_view connection_id, CredentialKind kind) {
    auto account = credential_entry(connection_id, kind);
    if (!account) return std::move(account).error();
    GError *raw_error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service", service_attribute(), "account",
                               account->c_str(), nullptr);
    const ErrorHolder error(raw_error);
    if (error) return store_failure(error->message);
    return runtime::ok();
}

OsCredentialStore &os_credential_store() {
    // Never destroyed: blocking work may still use it while the process ends.
    static auto *store = new OsCredentialStore();
    return *store;
}

}  // namespace morvex::platform
