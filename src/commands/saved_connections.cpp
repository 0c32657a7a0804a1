// The saved-connection commands: each reads "connections.json", talks to the credential store and
// writes the file back, all on the pool for blocking work under store_lock; and the saved
// credentials that a connect reads back.
// Invariant: the credential store is never a reason for these commands to fail; its problems are
// warnings. Only a connect that needs a saved credential the store cannot give is refused, saying so.
#include "commands/saved_connections.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "commands/store_command.hpp"
#include "util/log.hpp"

namespace morvex::commands {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::CredentialKind;
using records::ConnectionConfig;
using records::Json;

constexpr std::string_view log_target = "morvex_lib::commands::connection";
constexpr std::string_view connections_file = "connections.json";
constexpr std::size_t max_reader_threads = 8;

// The record member of a credential is its word; the flag beside it says the store holds it.
std::string member_of(CredentialKind kind) { return std::string(platform::credential_word(kind)); }
std::string flag_of(CredentialKind kind) { return member_of(kind) + "_in_keychain"; }

const std::string &secret_of(const ConnectionConfig &config, CredentialKind kind) {
    return kind == CredentialKind::Password ? config.password : config.ssh_password;
}

// Only the boolean true counts; missing or any other value is false.
bool flag_is_true(const Json &entry, CredentialKind kind) {
    const auto found = entry.find(flag_of(kind));
    return found != entry.end() && found->is_boolean() && found->get<bool>();
}

const std::string *text_member(const Json &entry, std::string_view name) {
    if (!entry.is_object()) return nullptr;
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string &>();
}

const Json *first_with_id(const util::EntryList &entries, std::string_view id) {
    for (const auto &entry : entries) {
        const std::string *existing = text_member(entry, "id");
        if (existing != nullptr && *existing == id) return &entry;
    }
    return nullptr;
}

// The result read up front for (id, kind), taken out of the map; a pair read already (a second entry
// with the same id) is read again now.
CredentialRead take_read(CredentialReads &reads, platform::CredentialStore &store, const std::string &id,
                         CredentialKind kind) {
    const auto found = reads.find(CredentialKey(id, kind));
    if (found == reads.end()) return store.get(id, kind);
    auto read = std::move(found->second);
    reads.erase(found);
    return read;
}

// Puts the stored credentials of one entry into the answer's copy, and moves plain ones of a
// decodable entry into the store (changing the file's copy). True when the file's copy changed.
bool resolve_credentials(Json &answered, Json &stored, const std::string &id, CredentialReads &reads,
                         platform::CredentialStore &store) {
    const bool decodable = records::decode<ConnectionConfig>(answered).ok();
    bool changed = false;
    for (const auto kind : platform::credential_kinds) {
        const auto word = platform::credential_word(kind);
        if (flag_is_true(stored, kind)) {
            auto read = take_read(reads, store, id, kind);
            if (!read) {
                util::log::warn(log_target, "Could not read the {} of connection {} from the OS credential store: {}",
                                word, id, read.message());
            } else if (!*read) {
                util::log::warn(log_target, "The {} of connection {} is missing from the OS credential store.", word,
                                id);
            } else {
                answered[member_of(kind)] = std::move(**read);
            }
            continue;
        }
        const std::string *plain = text_member(stored, member_of(kind));
        if (plain == nullptr || plain->empty() || !decodable) continue;
        if (store_credential_verified(store, id, kind, *plain)) {
            stored[member_of(kind)] = "";
            stored[flag_of(kind)] = true;
            changed = true;
        }
    }
    return changed;
}

// What the user is asked to enter for the credential of `kind`.
std::string_view credential_name(const ConnectionConfig &config, CredentialKind kind) {
    if (kind == CredentialKind::Password) return "password";
    return config.ssh_auth_method == records::SshAuthMethod::IdentityFile ? "SSH key passphrase" : "SSH password";
}

// Whether connecting with `config` uses its credential of `kind` and finds it empty. An SSH secret
// counts only for a tunnel that takes one from the record (not the agent, not asked at each connect).
bool lacks_credential(const ConnectionConfig &config, CredentialKind kind) {
    if (!secret_of(config, kind).empty()) return false;
    if (kind == CredentialKind::Password) return true;
    return config.ssh_enabled && config.ssh_auth_method != records::SshAuthMethod::Agent &&
           !config.ssh_prompt_passphrase;
}

asio::awaitable<dispatch::Answer> save_connection(dispatch::CommandContext context) {
    auto config = records::from_command<ConnectionConfig>(context.name, "config", context.payload);
    if (!config) co_return std::move(config).error();
    auto body = [config = std::move(*config)](const fs::path &path) {
        return save_connection_at(path, config, platform::os_credential_store());
    };
    co_return co_await run_store_command(connections_file, std::move(body));
}

asio::awaitable<dispatch::Answer> delete_connection(dispatch::CommandContext context) {
    auto id = records::from_command<std::string>(context.name, "connectionId", context.payload);
    if (!id) co_return std::move(id).error();
    auto body = [id = std::move(*id)](const fs::path &path) {
        return delete_connection_at(path, id, platform::os_credential_store());
    };
    co_return co_await run_store_command(connections_file, std::move(body));
}

asio::awaitable<dispatch::Answer> load_connections(dispatch::CommandContext) {
    auto body = [](const fs::path &path) { return load_connections_at(path, platform::os_credential_store()); };
    co_return co_await run_store_command(connections_file, std::move(body));
}

}  // namespace

bool store_credential_verified(platform::CredentialStore &store, std::string_view connection_id, CredentialKind kind,
                               std::string_view text) {
    std::string cause;
    if (auto stored = store.set(connection_id, kind, text); !stored) {
        cause = stored.message();
    } else if (auto read = store.get(connection_id, kind); !read) {
        cause = read.message();
    } else if (!*read || **read != text) {
        cause = "value read back from the credential store does not match";
    } else {
        return true;
    }
    util::log::warn(log_target, "Could not store the {} of connection {} in the OS credential store: {}",
                    platform::credential_word(kind), connection_id, cause);
    // No stale or partial entry may outlive the failure; its own failure changes nothing more.
    (void)store.remove(connection_id, kind);
    return false;
}

std::vector<CredentialKey> flagged_credentials(const util::EntryList &entries) {
    std::vector<CredentialKey> pairs;
    for (const auto &entry : entries) {
        const std::string *id = text_member(entry, "id");
        if (id == nullptr) continue;
        for (const auto kind : platform::credential_kinds) {
            if (flag_is_true(entry, kind)) pairs.emplace_back(*id, kind);
        }
    }
    return pairs;
}

CredentialReads read_credentials_parallel(const std::vector<CredentialKey> &pairs, platform::CredentialStore &store) {
    const std::size_t chunk = (pairs.size() + max_reader_threads - 1) / max_reader_threads;
    std::vector<std::optional<CredentialRead>> results(pairs.size());
    {
        std::vector<std::jthread> readers;
        for (std::size_t first = 0; first < pairs.size(); first += chunk) {
            const std::size_t last = std::min(first + chunk, pairs.size());
            readers.emplace_back([&pairs, &store, &results, first, last] {
                for (std::size_t i = first; i < last; ++i) results[i] = store.get(pairs[i].first, pairs[i].second);
            });
        }
    }  // every reader has joined here
    CredentialReads reads;
    for (std::size_t i = 0; i < pairs.size(); ++i) reads.emplace(pairs[i], std::move(*results[i]));
    return reads;
}

Result<records::SavedCredentials> save_connection_at(const fs::path &path, const ConnectionConfig &config,
                                                     platform::CredentialStore &store) {
    auto store_file = util::open_store(path, util::StoreAccess::Create);
    if (!store_file) return std::move(store_file).error();
    auto &entries = store_file->entries;
    const Json *previous = first_with_id(entries, config.id);
    Json value = records::serialize(config);
    records::SavedCredentials kept;
    for (const auto kind : platform::credential_kinds) {
        const std::string &secret = secret_of(config, kind);
        bool in_store = false;
        if (!secret.empty()) {
            in_store = store_credential_verified(store, config.id, kind, secret);
        } else if (auto removed = store.remove(config.id, kind);
                   !removed && previous != nullptr && flag_is_true(*previous, kind)) {
            // Loading must still find the credential that an earlier save stored.
            util::log::warn(log_target,
                            "Could not remove the {} of connection {} from the OS credential store ({}); keeping "
                            "the stored value.",
                            platform::credential_word(kind), config.id, removed.message());
            in_store = true;
        }
        value[member_of(kind)] = "";
        value[flag_of(kind)] = in_store;
        (kind == CredentialKind::Password ? kept.password_in_keychain : kept.ssh_password_in_keychain) = in_store;
    }
    util::upsert_by_id(entries, std::move(value));
    if (auto written = util::write_json_array(path, entries); !written) return std::move(written).error();
    return kept;
}

Result<void> delete_connection_at(const fs::path &path, std::string_view connection_id,
                                  platform::CredentialStore &store) {
    auto store_file = util::open_store(path, util::StoreAccess::Existing);
    if (!store_file) return std::move(store_file).error();
    if (auto written = util::remove_and_write(path, store_file->entries, connection_id); !written) return written;
    for (const auto kind : platform::credential_kinds) {
        if (auto removed = store.remove(connection_id, kind); !removed) {
            util::log::warn(log_target,
                            "Could not remove the {} of deleted connection {} from the OS credential store: {}",
                            platform::credential_word(kind), connection_id, removed.message());
        }
    }
    return runtime::ok();
}

Result<std::vector<ConnectionConfig>> load_connections_at(const fs::path &path, platform::CredentialStore &store) {
    auto store_file = util::open_store(path, util::StoreAccess::Existing);
    if (!store_file) return std::move(store_file).error();
    util::EntryList &answered = store_file->entries;
    util::EntryList stored = answered;  // becomes the file's new content
    const auto pairs = flagged_credentials(answered);
    auto reads = pairs.empty() ? CredentialReads{} : read_credentials_parallel(pairs, store);
    bool changed = false;
    for (std::size_t i = 0; i < answered.size(); ++i) {
        const std::string *id = text_member(answered[i], "id");
        if (id == nullptr) continue;
        const std::string connection_id = *id;
        changed = resolve_credentials(answered[i], stored[i], connection_id, reads, store) || changed;
    }
    if (changed) {
        if (auto written = util::write_json_array(path, stored); !written) {
            util::log::warn(log_target, "Could not remove migrated passwords from connections.json: {}",
                            written.message());
        }
    }
    return util::decode_store_entries<ConnectionConfig>(answered, path);
}

Result<ConnectionConfig> with_saved_credentials_at(const fs::path &path, ConnectionConfig config,
                                                   platform::CredentialStore &store) {
    const auto lacks = [&config](CredentialKind kind) { return lacks_credential(config, kind); };
    if (std::ranges::none_of(platform::credential_kinds, lacks)) return config;
    // A file that cannot be read was refused when loading too; the connect then goes as asked.
    auto store_file = util::open_store(path, util::StoreAccess::Existing);
    if (!store_file) return config;
    const Json *saved = first_with_id(store_file->entries, config.id);
    if (saved == nullptr) return config;
    for (const auto kind : platform::credential_kinds) {
        if (!lacks(kind) || !flag_is_true(*saved, kind)) continue;
        auto read = store.get(config.id, kind);
        if (read && *read) {
            (kind == CredentialKind::Password ? config.password : config.ssh_password) = std::move(**read);
            continue;
        }
        const std::string cause = read ? std::string("it is not there") : read.message();
        const auto name = credential_name(config, kind);
        return make_error(fmt::format(
            "The saved {} could not be read from the keyring (OS credential store): {}. Enter the {} in the "
            "connection's settings.",
            name, cause, name));
    }
    return config;
}

asio::awaitable<Result<ConnectionConfig>> with_saved_credentials(ConnectionConfig config) {
    auto path = util::store_path(connections_file);
    if (!path) co_return config;
    auto work = [path = std::move(*path), config = std::move(config)] {
        return with_saved_credentials_at(path, config, platform::os_credential_store());
    };
    co_return co_await util::run_locked_store_work(std::move(work));
}

void register_saved_connection_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("save_connection", dispatch::CommandHandler(save_connection));
    table.insert_or_assign("delete_connection", dispatch::CommandHandler(delete_connection));
    table.insert_or_assign("load_connections", dispatch::CommandHandler(load_connections));
}

}  // namespace morvex::commands
