// list_known_hosts and forget_known_host; see known_hosts.hpp.
#include "commands/known_hosts.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/ssh_tunnel/host_keys.hpp"
#include "db/ssh_tunnel/known_host_lines.hpp"
#include "dispatch/handler_frame.hpp"
#include "records/json_writer.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/json_store.hpp"
#include "util/private_files.hpp"

namespace morvex::commands {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The file's text; none when it does not exist.
Result<std::optional<std::string>> read_known_hosts(const fs::path &path) {
    // There are three outcomes to keep apart: no file gives an empty optional, an empty file gives
    // an empty text, and any other read failure gives an error.
    std::string text;
    if (const auto error = util::read_whole_file(path, text)) {
        if (error == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
        return make_error(fmt::format("Failed to read known_hosts: {}", error.message()));
    }
    // Entries are answered as JSON, which has to be valid UTF-8. The check also stops
    // forget_lines, so a file with invalid bytes is left unwritten.
    if (records::scan_text(text) == records::TextShape::invalid_utf8) {
        return make_error("Failed to read known_hosts: stream did not contain valid UTF-8");
    }
    return std::optional<std::string>(std::move(text));
}

// Listing takes neither store_lock nor the directory lock; it relies on the file being replaced as
// a whole, never edited in place.
Result<std::vector<db::KnownHostEntry>> list_entries(const fs::path &path) {
    struct stat info {};
    // Any failure of stat, not only a missing file, answers an empty list.
    if (::stat(path.c_str(), &info) != 0) return std::vector<db::KnownHostEntry>{};
    auto text = read_known_hosts(path);
    if (!text) return std::move(text).error();
    std::vector<db::KnownHostEntry> entries;
    // The file can vanish between the stat and the read; that too counts as an empty list.
    if (!*text) return entries;
    for (const auto line : db::split_lines(**text)) {
        // Lines that do not parse to an entry are skipped without an error, so the list can be
        // shorter than the file.
        if (auto entry = db::parse_known_host_line(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// `fingerprint` counts only while `all_keys` is false; otherwise every line of the host and port
// goes.
struct ForgetRequest {
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;
    bool all_keys = false;
};

// The whole read-modify-write, under store_lock (taken by the caller) and the directory's lock file.
Result<void> forget_lines(const fs::path &path, const ForgetRequest &request) {
    // The lock is not used again by name, but it must stay in scope until the write is done, or
    // another holder could change the file between the read and the write.
    auto directory_lock = util::lock_store_directory(path, util::StoreAccess::Existing);
    if (!directory_lock) return std::move(directory_lock).error();
    auto text = read_known_hosts(path);
    if (!text) return std::move(text).error();
    if (!*text) return runtime::ok();
    const auto &old_text = **text;
    const auto new_text = request.all_keys
                              ? db::remove_host_lines(old_text, request.host, request.port)
                              : db::remove_host_key_lines(old_text, request.host, request.port, request.fingerprint);
    // Forgetting a host or key that is not in the file succeeds and leaves the file untouched.
    if (new_text == old_text) return runtime::ok();
    auto written = util::write_file_atomic_through_links(path, new_text);
    if (!written) return make_error(fmt::format("Failed to write known_hosts: {}", written.message()));
    return runtime::ok();
}

asio::awaitable<dispatch::Answer> list_known_hosts(dispatch::CommandContext) {
    auto path = db::known_hosts_path();
    if (!path) co_return std::move(path).error();
    // The work owns its path and runs through spawn_blocking, so slow file access does not hold up
    // the coroutine's executor.
    auto work = [path = std::move(*path)] { return list_entries(path); };
    auto listed = co_await runtime::spawn_blocking(std::move(work));
    co_return dispatch::to_answer(std::move(listed));
}

asio::awaitable<dispatch::Answer> forget_known_host(dispatch::CommandContext context) {
    // Keys and template types pair up by position: "port" is read as the 16-bit number and
    // "allKeys" as the optional flag. Reorder both together.
    static constexpr std::string_view keys[] = {"host", "port", "fingerprint", "allKeys"};
    auto args = dispatch::read_arguments<std::string, std::uint16_t, std::string, std::optional<bool>>(context, keys);
    if (!args) co_return std::move(args).error();
    auto &[host, port, fingerprint, all_keys] = *args;
    // Without allKeys the flag is false, so only the key with the given fingerprint is removed.
    ForgetRequest request{std::move(host), port, std::move(fingerprint), all_keys.value_or(false)};
    auto path = db::known_hosts_path();
    if (!path) co_return std::move(path).error();
    auto work = [path = std::move(*path), request = std::move(request)] { return forget_lines(path, request); };
    // store_lock is taken here first and the directory lock inside forget_lines second; other code
    // that takes both has to keep this order to avoid a deadlock.
    auto forgotten = co_await util::run_locked_store_work(std::move(work));
    co_return dispatch::to_answer(std::move(forgotten));
}

}  // namespace

void register_known_hosts_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("list_known_hosts", dispatch::CommandHandler(list_known_hosts));
    table.insert_or_assign("forget_known_host", dispatch::CommandHandler(forget_known_host));
}

}  // namespace morvex::commands
