// Creating the web context and its storage directory; see web_context.hpp.
#include "shell/web_context.hpp"

#include <cstdlib>
#include <string>

#include "util/json_store.hpp"
#include "util/private_files.hpp"

namespace morvex::shell {

namespace {

// create_web_context asks webview_data_directory for a place unless the window is incognito. An
// empty answer leads to an ephemeral data manager, so a directory that cannot be made costs the
// page its persistence but does not stop start-up.
constexpr const char *data_directory_variable = "MORVEX_WEBVIEW_DATA_DIR";

}  // namespace

std::optional<std::filesystem::path> webview_data_directory() {
    std::filesystem::path directory;
    // An empty variable counts as unset. A chosen directory that cannot be made gives none; the
    // default is not tried in its place.
    if (const char *chosen = std::getenv(data_directory_variable); chosen != nullptr && *chosen != '\0') {
        directory = chosen;
    } else {
        auto data = util::data_dir();
        if (!data) return std::nullopt;
        directory = *data / "webview";
    }
    // The call's result tests true on failure.
    if (util::create_private_directories(directory)) return std::nullopt;
    return directory;
}

GObjectPtr<WebKitWebContext> create_web_context(bool incognito) {
    const auto directory = incognito ? std::nullopt : webview_data_directory();
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (directory) {
        const std::string base = directory->string();
        // Kept inside the base directory, so the cache moves with it.
        const std::string cache = (*directory / "cache").string();
        data = adopt(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                     cache.c_str(), nullptr));
    } else {
        data = adopt(webkit_website_data_manager_new_ephemeral());
    }
    return adopt(webkit_web_context_new_with_website_data_manager(data.get()));
}

}  // namespace morvex::shell
