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

// The name pg_dump's directory format is given inside the staging directory, which it creates.
constexpr std::string_view staged_directory_name = "backup";

Error write_failed(const BackupTarget &target, const std::error_code &error) {
    return backup_write_failed(target.output_path, error.message());
}

}  // namespace

Result<BackupOutput> BackupOutput::prepare(BackupTarget target, bool directory) {
    const std::string beside = staging_directory_of(target.written_path);
    auto staging = platform::LockedDirectory::create(beside, staged_backup_prefix);
    if (!staging) return backup_write_failed(target.output_path, staging.message());
    if (directory) return BackupOutput(std::move(target), std::move(staging).value(), std::nullopt);
    auto file = util::TemporaryFile::create(staging->path(), "backup-");
    if (!file) return backup_write_failed(target.output_path, file.message());
    return BackupOutput(std::move(target), std::move(staging).value(), std::move(file).value());
}

fs::path BackupOutput::staged_path() const {
    return staged_file_ ? staged_file_->path() : staging_.path() / staged_directory_name;
}

std::string BackupOutput::tool_path() const { return records::with_valid_utf8(staged_path().string()); }

Result<void> BackupOutput::commit() {
    const fs::path staged = staged_path();
    // A backup that replaces another keeps the permissions the user gave the old one; a new one
    // keeps the staged owner-only mode, as it holds the whole database.
    if (struct stat previous{};
        ::stat(target_.written_path.c_str(), &previous) == 0 && S_ISDIR(previous.st_mode) == !staged_file_)
        ::chmod(staged.c_str(), previous.st_mode & 07777);
    if (staged_file_) {
        if (auto error = staged_file_->flush()) return write_failed(target_, error);
        if (auto error = staged_file_->rename_to(target_.written_path)) return write_failed(target_, error);
        return runtime::ok();
    }
    if (::rename(staged.c_str(), target_.written_path.c_str()) != 0)
        return write_failed(target_, std::error_code(errno, std::generic_category()));
    return runtime::ok();
}

}  // namespace morvex::backup
