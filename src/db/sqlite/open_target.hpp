// How a SQLite connection's database text becomes what the engine opens: the plain form is a path
// taken literally (no URI reading of "?", "%" or "#"), the "sqlite:" form a path plus a small set
// of URI options read here with their own refusals. Invariant: the engine never sees a user text
// as a URI; the URI it gets is built here with every path byte escaped.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db::sqlite {

inline constexpr std::string_view url_prefix = "sqlite:";

// The database text cut into its path and its option part ("?..." or empty).
struct DatabaseText {
    std::string path;
    std::string options;
};
DatabaseText read_database_text(std::string_view database);

// What sqlite3_open_v2 receives.
struct OpenTarget {
    std::string uri;  // a "file:" URI
    int flags = 0;
    std::string vfs;  // empty: the default VFS
    // A database that lives only while some connection to it is open.
    bool in_memory = false;
    // Opened mode=ro or immutable=1: nothing may write the file through this text.
    bool read_only = false;
};

// Fails with the option reader's refusal for a key or value it does not know.
Result<OpenTarget> open_target(std::string_view expanded_path, std::string_view options);

}  // namespace morvex::db::sqlite
