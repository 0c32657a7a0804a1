// The saved-connection commands (save_connection, delete_connection, load_connections) over
// "connections.json" and the OS credential store, and the saved credentials a connect reads back.
// Invariant: no credential that a command receives is written to the file; the file holds "" with
// the kind's "_in_keychain" flag true when the credential store holds it, and nothing otherwise.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dispatch/dispatcher.hpp"
#include "platform/credential_store.hpp"
#include "records/connection_config.hpp"
#include "records/saved_credentials.hpp"
#include "util/json_store.hpp"

namespace morvex::commands {

using CredentialKey = std::pair<std::string, platform::CredentialKind>;
using CredentialRead = Result<std::optional<std::string>>;
using CredentialReads = std::map<CredentialKey, CredentialRead>;

// Stores `text` and reads it back; true only when the store now holds exactly that text. Otherwise
// warns with the cause and removes whatever partial entry is left.
bool store_credential_verified(platform::CredentialStore &store, std::string_view connection_id,
                               platform::CredentialKind kind, std::string_view text);

// The (id, kind) pairs whose flag member is true, in file order, password first within an entry.
std::vector<CredentialKey> flagged_credentials(const util::EntryList &entries);

// Reads every pair: consecutive chunks of ceil(n / 8) pairs, one thread per chunk, so at most 8.
CredentialReads read_credentials_parallel(const std::vector<CredentialKey> &pairs, platform::CredentialStore &store);

// The command bodies over the file at `path`; blocking, and to be run under util::store_lock.
// Saving answers where each credential ended up.
Result<records::SavedCredentials> save_connection_at(const std::filesystem::path &path,
                                                     const records::ConnectionConfig &config,
                                                     platform::CredentialStore &store);
Result<void> delete_connection_at(const std::filesystem::path &path, std::string_view connection_id,
                                  platform::CredentialStore &store);
Result<std::vector<records::ConnectionConfig>> load_connections_at(const std::filesystem::path &path,
                                                                   platform::CredentialStore &store);

// The configuration to connect with: a credential it leaves empty while its saved entry (by id) keeps
// that credential in the credential store is read from there. One the store cannot give fails the
// call with a text that names the keyring and the credential to enter, never a driver's "no password
// supplied". A file that cannot be read keeps the configuration as it came.
Result<records::ConnectionConfig> with_saved_credentials_at(const std::filesystem::path &path,
                                                            records::ConnectionConfig config,
                                                            platform::CredentialStore &store);
// The same over the user's "connections.json", under store_lock on the pool for blocking work.
boost::asio::awaitable<Result<records::ConnectionConfig>> with_saved_credentials(records::ConnectionConfig config);

void register_saved_connection_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands
