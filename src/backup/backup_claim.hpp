// The process-wide claim a backup holds on its output path while it writes there, so that two
// backups never write, replace or clean up the same path at once.
// Invariant: a path is claimed by at most one live BackupClaim; the claim ends with its holder.
#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::backup {

class BackupClaim {
public:
    // Claims `output_path` under the names it is known by: the absolute, lexically normal path and,
    // when its parent exists, the parent's real path joined with its last name. Fails with "A
    // backup to {} is already running." when a live claim holds any of those names.
    static Result<BackupClaim> take(const std::string &output_path);

    BackupClaim(BackupClaim &&other) noexcept : names_(std::move(other.names_)) { other.names_.clear(); }
    BackupClaim &operator=(BackupClaim &&) = delete;
    ~BackupClaim();

private:
    explicit BackupClaim(std::vector<std::string> names) : names_(std::move(names)) {}

    std::vector<std::string> names_;
};

}  // namespace morvex::backup
