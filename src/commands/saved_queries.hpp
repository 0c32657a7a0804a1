// The saved-query commands (load_saved_queries, save_query, delete_saved_query) over
// "saved_queries.json". The backend stores what it is given: it assigns no ids and sets no times.
// Invariant: entries it cannot decode are skipped when listing and kept in the file by every change.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "records/saved_query.hpp"
#include "runtime/result.hpp"

namespace morvex::commands {

// The command bodies over the file at `path`; blocking, and to be run under util::store_lock.
Result<std::vector<records::SavedQuery>> load_saved_queries_at(const std::filesystem::path &path);
Result<void> save_query_at(const std::filesystem::path &path, const records::SavedQuery &query);
Result<void> delete_saved_query_at(const std::filesystem::path &path, std::string_view query_id);

void register_saved_query_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands
