// Where a backup tool (or the SQLite engine's copy) writes: a fresh file beside the output path that takes the path's place only
// once the tool has succeeded, or, for pg_dump's directory format, the output path itself.
// Invariant: a run that does not commit leaves the output path as it was before the run: the
// staged file is deleted, and a directory the run created is removed again; nothing the run did
// not create is removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/result.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {

// The staged file's prefix; six letters and digits follow it.
inline constexpr std::string_view staged_backup_prefix = ".morvex-backup-";

class BackupOutput {
public:
    // A staged file beside `output_path`, or for a directory output the path itself, created here
    // when absent (the tool refuses it when it is there and not empty). Fails with "Failed to create backup
    // file in {}: {}".
    static Result<BackupOutput> prepare(const std::string &output_path, bool directory);

    BackupOutput(BackupOutput &&other) noexcept
        : output_path_(std::move(other.output_path_)),
          staged_(std::move(other.staged_)),
          before_(other.before_),
          committed_(std::exchange(other.committed_, true)) {}
    BackupOutput &operator=(BackupOutput &&) = delete;
    ~BackupOutput();

    // The path the tool is told to write to.
    std::string tool_path() const;

    // Moves a staged file onto the output path, with the mode of the file it replaces; a
    // directory output is already in place. Fails with "Failed to write backup {}: {}".
    Result<void> commit();

private:
    // What was at a directory output before the run, so a failed run can put it back: a directory
    // this run made goes again, an empty one it was given is emptied, anything else is left alone.
    enum class Before { made_by_run, empty_directory, other };

    BackupOutput(std::string output_path, std::optional<util::TemporaryFile> staged, Before before)
        : output_path_(std::move(output_path)), staged_(std::move(staged)), before_(before) {}

    std::string output_path_;
    std::optional<util::TemporaryFile> staged_;
    Before before_ = Before::other;
    bool committed_ = false;
};

}  // namespace morvex::backup
