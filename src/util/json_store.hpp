// The JSON stores ("connections.json", "saved_queries.json" in the data directory) as lists of
// generic JSON entries: reading with refusal of damaged files, putting and removing entries by
// "id", writing in the stores' one layout, decoding into records, and the locks of a store operation.
// Invariant: a file that cannot be read, cannot be parsed or is not an array is never written, and a
// read-modify-write holds store_lock and the data directory's lock file from its read to its write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "records/json_read.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/file_lock.hpp"

namespace morvex::util {

using EntryList = std::vector<records::Json>;

inline constexpr std::string_view json_store_log_target = "morvex_lib::util::json_store";

// The user's home directory joined with ".morvex"; "Cannot determine home directory" without one.
Result<std::filesystem::path> data_dir();
// `file_name` inside the data directory.
Result<std::filesystem::path> store_path(std::string_view file_name);

// The file's array elements in order; a missing file or directory, or white space only, is an
// empty list. Failures: "Failed to read {}: {}", "{} could not be parsed ({}); ...", "{} is not a
// JSON array; ...". A parse failure names a line and column only, never the file's content.
Result<EntryList> read_json_array(const std::filesystem::path &path);

// Merges `value` member by member into the first entry with the same text "id", or appends it.
void upsert_by_id(EntryList &entries, records::Json value);
// Removes every entry whose "id" is the text `id`.
void remove_by_id(EntryList &entries, std::string_view id);

// Pretty-printed with two spaces, members in byte order, no final newline, into the file that the
// path's symbolic links lead to (write_file_atomic_through_links); "Failed to write {}: {}".
Result<void> write_json_array(const std::filesystem::path &path, const EntryList &entries);

// Whether an operation may create the data directory (a save) or only works on what exists.
enum class StoreAccess { Existing, Create };

// The lock that keeps other instances of the program out of the store's directory for one
// read-modify-write. Without the directory (and not creating it), or in a directory this user cannot
// write (so no store there can be rewritten), nothing needs excluding and an empty lock is given.
Result<FileLock> lock_store_directory(const std::filesystem::path &store_file, StoreAccess access);

// Removes what store writes of a process that was killed half-way left in `directory`: regular
// files named as write_file_atomic names its temporary files, last changed before `started` (the
// program's start). Runs under the directory's lock, so a write of another running instance keeps
// its file. Best effort: a file that cannot be removed stays, with a warning. Answers the count removed.
std::size_t remove_stale_temporary_files(const std::filesystem::path &directory,
                                         std::filesystem::file_time_type started);

// A store file opened for one read-modify-write: the directory's lock held, the entries read.
struct OpenStore {
    FileLock lock;
    EntryList entries;
};
Result<OpenStore> open_store(const std::filesystem::path &path, StoreAccess access);

// remove_by_id, then the list is written back only when it became shorter.
Result<void> remove_and_write(const std::filesystem::path &path, EntryList &entries, std::string_view id);

// The one process-wide lock of every store operation; created on first use, never destroyed.
runtime::AsyncMutex &store_lock();

// Runs one store operation on the pool for blocking work while holding store_lock.
template <class Work>
boost::asio::awaitable<runtime::detail::BlockingResult<Work>> run_locked_store_work(Work work) {
    auto guard = co_await store_lock().lock();
    auto result = co_await runtime::spawn_blocking(std::move(work));
    guard.unlock();
    co_return result;
}

namespace detail {
void warn_skipped_entry(std::size_t index, const records::Json &entry, const std::filesystem::path &path,
                        const Error &error);
}  // namespace detail

// The entries that decode as R, in file order; each other entry is skipped with a warning (it stays
// in the file, since nothing writes decoded records back).
template <records::JsonRecord R>
std::vector<R> decode_store_entries(const EntryList &entries, const std::filesystem::path &path) {
    std::vector<R> records;
    records.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto decoded = records::decode<R>(entries[index]);
        if (decoded) {
            records.push_back(std::move(decoded).value());
        } else {
            detail::warn_skipped_entry(index, entries[index], path, decoded.error());
        }
    }
    return records;
}

}  // namespace morvex::util
