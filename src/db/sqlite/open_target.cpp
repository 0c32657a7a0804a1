// ":memory:" (and mode=memory, and the memdb VFS asked for by name) become one named database on the
// memdb VFS so that every pooled connection of one driver shares it, while each driver gets a name
// of its own; a memdb name without a leading "/" would give each connection a private database.
#include "db/sqlite/open_target.hpp"

#include <atomic>
#include <optional>

#include <fmt/format.h>
#include <sqlite3.h>

namespace morvex::db::sqlite {
namespace {

// Percent-encodes each byte outside the unreserved set, so a "?", "#" or "%" in a file name stays
// part of the name once the engine decodes the URI. The slash is escaped too: "/a b" becomes
// "%2Fa%20b".
std::string escaped_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() * 3);
    // The loop variable is unsigned because a byte above 0x7F could be negative as plain char, and
    // c >> 4 would then index before the table. Byte 0xC3 gives hex[12] and hex[3], so "%C3".
    for (unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string fresh_memory_name() {
    // One counter serves the whole process, and fetch_add hands concurrent callers different
    // numbers, so no two targets share a database by accident.
    static std::atomic<std::uint64_t> next{1};
    return fmt::format("/morvex-memory-{}", next.fetch_add(1));
}

// An unset optional means the key was absent. Comparing it with a value in open_target is then
// false, so an absent key falls through to the defaults there.
struct Options {
    std::optional<std::string> mode;
    std::optional<std::string> cache;
    std::optional<bool> immutable;
    std::string vfs;
};

// Cuts the text at "&" and each pair at its first "=", without percent-decoding. A repeated key
// keeps its last value. A key without "=" has an empty value, which is refused for mode, cache and
// immutable but leaves vfs empty.
Result<Options> read_options(std::string_view text) {
    Options options;
    if (!text.empty() && text.front() == '?') text.remove_prefix(1);
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return the same
        // text again and the loop would never end.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (key == "mode") {
            if (value != "ro" && value != "rw" && value != "rwc" && value != "memory") {
                return make_error(fmt::format("unknown value {} for `mode`", value));
            }
            options.mode = std::string(value);
        } else if (key == "cache") {
            if (value != "shared" && value != "private") {
                return make_error(fmt::format("unknown value {} for `cache`", value));
            }
            options.cache = std::string(value);
        } else if (key == "immutable") {
            if (value == "true" || value == "1") {
                options.immutable = true;
            } else if (value == "false" || value == "0") {
                options.immutable = false;
            } else {
                return make_error(fmt::format("unknown value {} for `immutable`", value));
            }
        } else if (key == "vfs") {
            options.vfs = std::string(value);
        } else {
            return make_error(fmt::format("unknown query parameter `{}` while parsing connection URL", key));
        }
    }
    return options;
}

}  // namespace

// For "sqlite:data.db?mode=ro" the path is "data.db" and the options are "?mode=ro"; read_options
// drops the leading "?". Without the prefix the whole text is the path, question marks included.
DatabaseText read_database_text(std::string_view database) {
    if (!database.starts_with(url_prefix)) return {std::string(database), {}};
    const std::string_view rest = database.substr(url_prefix.size());
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return {std::string(rest), {}};
    return {std::string(rest.substr(0, question)), std::string(rest.substr(question))};
}

Result<OpenTarget> open_target(std::string_view expanded_path, std::string_view option_text) {
    auto options = read_options(option_text);
    if (!options) return std::move(options).error();

    OpenTarget target;
    // Multi-thread mode: each connection is used by its own worker thread only (sqlite3_interrupt,
    // the one call from elsewhere, needs no lock), so the engine's per-call connection mutex would
    // only cost time on every column read.
    target.flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // This branch returns before the path, cache and immutable are used, so "x.db?mode=memory"
    // never touches x.db.
    if (expanded_path == ":memory:" || options->mode == "memory" || options->vfs == "memdb") {
        target.uri = "file:" + escaped_path(fresh_memory_name());
        // The name is new, so no database stands behind it yet: the first connection has to create
        // it, and later ones with the same target find it.
        target.flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        target.vfs = "memdb";
        target.in_memory = true;
        return target;
    }

    target.uri = "file:" + escaped_path(expanded_path);
    if (options->mode == "ro") {
        target.flags |= SQLITE_OPEN_READONLY;
    } else if (options->mode == "rwc") {
        target.flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        // With mode=rw or no mode the create flag stays off, so a missing file is an error instead
        // of a new empty database.
        target.flags |= SQLITE_OPEN_READWRITE;
    }
    if (options->cache == "shared") target.flags |= SQLITE_OPEN_SHAREDCACHE;
    if (options->cache == "private") target.flags |= SQLITE_OPEN_PRIVATECACHE;
    // Appended after escaping, because this "?" must reach the engine raw to start the query part,
    // as in "file:a.db?immutable=1".
    if (options->immutable == true) target.uri += "?immutable=1";
    // Either option is enough: mode=rwc with immutable=1 still counts as read-only.
    target.read_only = options->mode == "ro" || options->immutable == true;
    target.vfs = options->vfs;
    return target;
}

}  // namespace morvex::db::sqlite
