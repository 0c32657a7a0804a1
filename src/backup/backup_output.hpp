// Where a backup tool (or the SQLite engine's copy) writes: a fresh file, or for pg_dump's directory
// format a fresh directory, inside a private staging directory beside the place the backup goes;
// it takes that place only once the tool has succeeded. The staging directory is locked for the
// backup's life, so a later backup beside it removes it once its run has ended, a killed one too.
// Invariant: a run that does not commit leaves the place as it was, and (unless killed) nothing
// beside it; nothing the run did not create is removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backup/backup_target.hpp"
#include "platform/locked_directory.hpp"
#include "runtime/result.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {

// The staging directory's prefix; six letters and digits follow it.
inline constexpr std::string_view staged_backup_prefix = ".morvex-backup-";

class BackupOutput {
public:
    // Removes the staging directories of ended runs beside the target's written path, then makes
    // this run's, with an empty file in it for a file backup. Fails with "Failed to write backup
    // {}: {}", naming the path the user gave, as every other refusal of the place does.
    static Result<BackupOutput> prepare(BackupTarget target, bool directory);

    BackupOutput(BackupOutput &&) noexcept = default;
    BackupOutput &operator=(BackupOutput &&) = delete;
    ~BackupOutput() = default;

    const BackupTarget &target() const noexcept { return target_; }
    // The path the tool is told to write to.
    std::string tool_path() const;

    // Moves the staged file or directory onto the written path, with the mode of what it
    // replaces. Fails with "Failed to write backup {}: {}".
    Result<void> commit();

private:
    BackupOutput(BackupTarget target, platform::LockedDirectory staging, std::optional<util::TemporaryFile> file)
        : target_(std::move(target)), staging_(std::move(staging)), staged_file_(std::move(file)) {}

    std::filesystem::path staged_path() const;

    BackupTarget target_;
    platform::LockedDirectory staging_;
    std::optional<util::TemporaryFile> staged_file_;  // a file backup's; goes before its directory
};

}  // namespace morvex::backup
