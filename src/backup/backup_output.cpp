// Staged backup outputs; see backup_output.hpp.
#include "backup/backup_output.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "backup/backup.hpp"
#include "records/json_writer.hpp"

namespace morvex::backup {
namespace fs = std::filesystem;

namespace {

// Moves `staged` onto `output_path`, flushed first, replacing what is there.
Result<void> move_staged_backup(util::TemporaryFile &staged, const std::string &output_path) {
    if (auto error = staged.flush())
        return make_error(fmt::format("Failed to write backup {}: {}", output_path, error.message()));
    if (auto error = staged.rename_to(output_path))
        return make_error(fmt::format("Failed to write backup {}: {}", output_path, error.message()));
    return runtime::ok();
}

}  // namespace

Result<BackupOutput> BackupOutput::prepare(const std::string &output_path, bool directory) {
    if (directory) {
        // The run makes the directory itself, as pg_dump would (owner-only), so that it knows for
        // certain what it may remove again; pg_dump accepts an empty directory that exists.
        if (::mkdir(output_path.c_str(), 0700) == 0)
            return BackupOutput(output_path, std::nullopt, Before::made_by_run);
        std::error_code error;
        Before before = Before::other;
        if (errno == EEXIST && fs::symlink_status(output_path, error).type() == fs::file_type::directory &&
            fs::is_empty(output_path, error) && !error)
            before = Before::empty_directory;
        return BackupOutput(output_path, std::nullopt, before);
    }
    const std::string staging = staging_directory_of(output_path);
    auto created = util::TemporaryFile::create(staging, staged_backup_prefix);
    if (!created) return make_error(fmt::format("Failed to create backup file in {}: {}", staging, created.message()));
    return BackupOutput(output_path, std::move(created).value(), Before::other);
}

BackupOutput::~BackupOutput() {
    if (committed_ || staged_) return;  // a staged file deletes itself
    std::error_code ignored;
    if (before_ == Before::made_by_run) {
        fs::remove_all(output_path_, ignored);
    } else if (before_ == Before::empty_directory) {
        for (const auto &entry : fs::directory_iterator(output_path_, ignored)) fs::remove_all(entry.path(), ignored);
    }
}

std::string BackupOutput::tool_path() const {
    return staged_ ? records::with_valid_utf8(staged_->path().string()) : output_path_;
}

Result<void> BackupOutput::commit() {
    committed_ = true;
    if (!staged_) return runtime::ok();
    // A backup that replaces another keeps the permissions the user gave the old one; a new one
    // keeps the staged file's owner-only mode, as it holds the whole database.
    if (struct stat previous{}; ::stat(output_path_.c_str(), &previous) == 0 && S_ISREG(previous.st_mode))
        ::fchmod(staged_->descriptor(), previous.st_mode & 07777);
    return move_staged_backup(*staged_, output_path_);  // a staged file not moved deletes itself
}

}  // namespace morvex::backup
