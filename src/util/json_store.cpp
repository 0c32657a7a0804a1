// Reading, changing and writing the JSON stores; see json_store.hpp.
#include "util/json_store.hpp"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "records/json_text.hpp"
#include "util/home_directory.hpp"
#include "util/log.hpp"
#include "util/private_files.hpp"
#include "util/sql/text_model.hpp"
#include "util/temporary_file.hpp"

namespace morvex::util {
namespace {

namespace fs = std::filesystem;
using records::Json;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Decoding replaces each malformed byte, so only valid UTF-8 comes back unchanged.
bool is_valid_utf8(std::string_view text) { return sql::encode_utf8(sql::decode_utf8(text)) == text; }

Error parse_refusal(const fs::path &path, std::string_view cause) {
    return make_error(
        fmt::format("{} could not be parsed ({}); refusing to overwrite it. Fix or move the file and try again.",
                    path.string(), cause));
}

// Null for an entry that is no object, has no "id" or has one that is not text: an "id" of 7 never
// matches "7". The pointer leads into `entry` and holds only while that entry is neither changed
// nor moved.
const std::string *text_id(const Json &entry) {
    if (!entry.is_object()) return nullptr;
    const auto found = entry.find("id");
    if (found == entry.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string &>();
}

}  // namespace

// Only builds the path; lock_store_directory with StoreAccess::Create is what makes the directory.
Result<fs::path> data_dir() {
    const auto home = home_directory();
    if (!home) return make_error("Cannot determine home directory");
    return fs::path(*home) / ".morvex";
}

Result<fs::path> store_path(std::string_view file_name) {
    auto directory = data_dir();
    if (!directory) return std::move(directory).error();
    return *directory / file_name;
}

Result<EntryList> read_json_array(const fs::path &path) {
    std::string text;
    if (const auto error = read_whole_file(path, text)) {
        // A missing file alone counts as empty. Any other failure has to stop the caller, which
        // would otherwise write a list without the unread entries over the file.
        if (error == std::errc::no_such_file_or_directory) return EntryList{};
        return make_error(fmt::format("Failed to read {}: {}", path.string(), error.message()));
    }
    if (!is_valid_utf8(text)) {
        return make_error(fmt::format("Failed to read {}: stream did not contain valid UTF-8", path.string()));
    }
    if (sql::trim_start(text).empty()) return EntryList{};
    // The parser would skip a byte-order mark; the stores refuse one like any other stray character.
    if (text.starts_with(byte_order_mark)) return parse_refusal(path, "invalid JSON at line 1 column 1");
    auto parsed = records::parse_json_text(text);
    if (!parsed) return parse_refusal(path, parsed.message());
    if (!parsed->is_array()) {
        return make_error(fmt::format(
            "{} is not a JSON array; refusing to modify it. Fix or move the file and try again.", path.string()));
    }
    // The array is moved out of the parsed document, which ends here, so the entries are not
    // copied.
    return std::move(parsed->get_ref<Json::array_t &>());
}

void upsert_by_id(EntryList &entries, Json value) {
    // `id` points into `value`, so the members may be moved out only once the search is over; the
    // merge below returns straight after moving them.
    const std::string *id = text_id(value);
    if (id != nullptr) {
        // Merging {"id":"a","x":5} into {"id":"a","x":1,"y":2} gives {"id":"a","x":5,"y":2}. Only
        // the first match changes, whereas remove_by_id takes out every match.
        for (auto &entry : entries) {
            const std::string *existing = text_id(entry);
            if (existing == nullptr || *existing != *id) continue;
            // Both have an "id" member, so both are objects: members the new value lacks survive.
            for (auto &[key, member] : value.get_ref<Json::object_t &>()) entry[key] = std::move(member);
            return;
        }
    }
    // Reached with a new "id", and also by a value without a text "id", which is appended each
    // time it is put.
    entries.push_back(std::move(value));
}

void remove_by_id(EntryList &entries, std::string_view id) {
    std::erase_if(entries, [id](const Json &entry) {
        const std::string *existing = text_id(entry);
        return existing != nullptr && *existing == id;
    });
}

// The whole file is replaced, so `entries` must be the complete list, entries that do not decode
// as records included; whatever is left out is gone from the file. An empty list is written as
// "[]".
Result<void> write_json_array(const fs::path &path, const EntryList &entries) {
    // Entries come from parsed JSON or from records, so their texts are valid UTF-8; replacing rather
    // than throwing keeps a bad byte from ever failing the write.
    const std::string text = Json(entries).dump(2, ' ', false, Json::error_handler_t::replace);
    // A store kept elsewhere and linked into the data directory stays linked.
    auto written = write_file_atomic_through_links(path, text);
    if (!written) return make_error(fmt::format("Failed to write {}: {}", path.string(), written.message()));
    return runtime::ok();
}

Result<FileLock> lock_store_directory(const fs::path &store_file, StoreAccess access) {
    fs::path directory = store_file.parent_path();
    // A bare file name has no parent path and lies in the current directory.
    if (directory.empty()) directory = ".";
    if (access == StoreAccess::Create) {
        if (const auto error = create_private_directories(directory)) {
            return make_error(fmt::format("Failed to write {}: {}", store_file.string(), error.message()));
        }
    } else if (::access(directory.c_str(), W_OK) != 0) {
        // Missing: there is no file to guard, and this operation creates none. Not writable: no
        // instance can rewrite a store there either.
        return FileLock{};
    }
    // The lock is on a file of its own, not on the store, because each write puts a new file in
    // the store's place by renaming. All stores in one directory share it.
    auto lock = FileLock::acquire(directory / ".lock");
    if (!lock) {
        const std::string_view verb = access == StoreAccess::Create ? "write" : "read";
        return make_error(fmt::format("Failed to {} {}: {}", verb, store_file.string(), lock.message()));
    }
    return lock;
}

std::size_t remove_stale_temporary_files(const fs::path &directory, fs::file_time_type started) {
    // The function takes a store's path and locks its parent, so a name is joined on to make
    // `directory` that parent. With Existing, a missing directory gives an empty lock and is not
    // created.
    auto lock = lock_store_directory(directory / ".lock", StoreAccess::Existing);
    if (!lock) {
        log::warn(json_store_log_target, "Stale temporary files were not looked for: {}", lock.message());
        return 0;
    }
    std::size_t removed = 0;
    std::error_code error;
    // A missing or unreadable directory sets `error` and the loop never starts; an error while
    // stepping ends the scan, and the files removed so far still count.
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        if (!TemporaryFile::is_name_of_form(entry->path().filename().string(), atomic_write_prefix)) continue;
        // Kept apart from `error`, so that trouble with one file does not end the scan.
        std::error_code status_error;
        // symlink_status does not follow links: a link with a matching name stays, even if it
        // leads to a regular file.
        if (entry->symlink_status(status_error).type() != fs::file_type::regular) continue;
        const auto changed = fs::last_write_time(entry->path(), status_error);
        // A file changed at or after the start may belong to a write of this run, and one whose
        // time cannot be read may too; both stay.
        if (status_error || changed >= started) continue;
        // remove answers false without an error when the file is already gone, which is neither
        // counted nor warned about.
        if (fs::remove(entry->path(), status_error)) {
            ++removed;
        } else if (status_error) {
            log::warn(json_store_log_target, "Failed to remove stale temporary file {}: {}", entry->path().string(),
                      status_error.message());
        }
    }
    return removed;
}

Result<OpenStore> open_store(const fs::path &path, StoreAccess access) {
    // The lock comes before the read and leaves with the entries, so the caller still holds it
    // when writing. Reading first would let another instance write in between, and its change
    // would be lost.
    auto lock = lock_store_directory(path, access);
    if (!lock) return std::move(lock).error();
    auto entries = read_json_array(path);
    if (!entries) return std::move(entries).error();
    return OpenStore{std::move(lock).value(), std::move(entries).value()};
}

Result<void> remove_and_write(const fs::path &path, EntryList &entries, std::string_view id) {
    const auto before = entries.size();
    remove_by_id(entries, id);
    // An unknown `id` leaves the file untouched: it is not laid out anew, and a missing one is not
    // created.
    if (entries.size() == before) return runtime::ok();
    return write_json_array(path, entries);
}

// The language runs the initialisation of a local static once even when several threads arrive
// together, so all callers share one mutex.
runtime::AsyncMutex &store_lock() {
    // Never destroyed: a command may still be queued on it while the process ends.
    static auto *lock = new runtime::AsyncMutex();
    return *lock;
}

namespace detail {

// `index` counts from 0, and an entry without a text "id" shows as "?".
void warn_skipped_entry(std::size_t index, const Json &entry, const fs::path &path, const Error &error) {
    const std::string *id = text_id(entry);
    log::warn(json_store_log_target, "Skipping entry #{} (id {}) in {}: {}. It is kept in the file.", index,
              id != nullptr ? std::string_view(*id) : std::string_view("?"), path.string(), error.message);
}

}  // namespace detail

}  // namespace morvex::util
