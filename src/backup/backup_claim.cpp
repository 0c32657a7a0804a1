// The registry of the output paths backups are writing to; see backup_claim.hpp.
#include "backup/backup_claim.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;

struct Registry {
    std::mutex mutex;
    std::set<std::string> names;
};

Registry &registry() {
    static Registry instance;
    return instance;
}

// One path may be spelled many ways ("a/./b", "a//b", a symbolic link to its folder): each
// spelling that names the same place must meet the same claim.
std::vector<std::string> names_of(const std::string &output_path) {
    std::error_code error;
    fs::path absolute = fs::absolute(output_path, error);
    if (error) absolute = output_path;
    absolute = absolute.lexically_normal();
    // "dir/" and "dir" name the same place.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    std::vector<std::string> names{absolute.string()};
    if (const fs::path real_parent = fs::canonical(absolute.parent_path(), error); !error) {
        const std::string real = (real_parent / absolute.filename()).string();
        if (real != names.front()) names.push_back(real);
    }
    return names;
}

}  // namespace

Result<BackupClaim> BackupClaim::take(const std::string &output_path) {
    auto names = names_of(output_path);
    auto &shared = registry();
    std::lock_guard lock(shared.mutex);
    if (std::ranges::any_of(names, [&](const std::string &name) { return shared.names.contains(name); }))
        return make_error(fmt::format("A backup to {} is already running.", output_path));
    shared.names.insert(names.begin(), names.end());
    return BackupClaim(std::move(names));
}

BackupClaim::~BackupClaim() {
    if (names_.empty()) return;
    auto &shared = registry();
    std::lock_guard lock(shared.mutex);
    for (const auto &name : names_) shared.names.erase(name);
}

}  // namespace morvex::backup
