// Files of the user's data directory: directories created readable by the user alone (0700), files
// likewise (0600), whole-file reading, and whole-file replacement for the stores and the host-key file.
// Invariant: a failed write_file_atomic leaves the target as it was and no temporary file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/result.hpp"

namespace morvex::util {

// Creates `directory` and any missing parents, each new one with mode 0700; an existing directory
// is left as it is. Fails when the path or a parent exists as something other than a directory.
std::error_code create_private_directories(const std::filesystem::path &directory);

enum class ReadStage { Opening, Reading };

// Appends the whole file to `out`. Only regular files are read: a directory gives is_a_directory,
// a pipe, socket or device "not a regular file", so that no read waits for a writer or runs without
// end. Other errors are the operating system's (no_such_file_or_directory when the file or its
// directory is missing). `failed_at`, when given, is set to the stage that failed; the kind of file
// counts as reading.
std::error_code read_whole_file(const std::filesystem::path &path, std::string &out, ReadStage *failed_at = nullptr);

// Replaces `target` with `bytes` in one step: a temporary file ".tmp" plus six random letters and
// digits in the target's directory (created when missing), written, flushed to disk, renamed over
// the target, and the directory flushed after. The failure text is the operating system's.
Result<void> write_file_atomic(const std::filesystem::path &target, std::string_view bytes);

// write_file_atomic on the file that `path` names once every symbolic link on it is followed, links
// to directories included (a link's relative target counts from the link's directory), whether that
// file exists yet or not: the temporary file lies beside that file and replaces it, and the links
// stay as they were. A cycle of links fails with the system's text for too many levels. A link in a
// sticky directory that everyone may write to is followed only when this user or the directory's
// owner owns it; any other fails with a text naming it, before anything is written.
Result<void> write_file_atomic_through_links(const std::filesystem::path &path, std::string_view bytes);

// The prefix of write_file_atomic's temporary files.
inline constexpr std::string_view atomic_write_prefix = ".tmp";

}  // namespace morvex::util
