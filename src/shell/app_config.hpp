// The window shell's application configuration: identity, the one window and the content-security
// policy's sources, with the embedded web files as the page's source.
// Invariant: this is data only, built once at start-up and never changed; the shell reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_set.hpp"

namespace morvex::shell {

struct Rgba {
    unsigned char red, green, blue, alpha;
};

struct WindowConfig {
    std::string label;
    std::string page;  // a path of the embedded files
    std::string title;
    double width;
    double height;
    bool resizable;
    bool visible_at_creation;
    // false: frameless, the window is the page's size and keeps resize edges; the page draws its title bar
    bool decorations;
    bool focus_at_creation;
    Rgba background;  // shown before the page paints; equals the page's dark boot style
    bool zoom_hotkeys_enabled;
    bool incognito;  // false: the page's web storage persists between runs
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
    std::vector<CspDirective> directives;
    // Script hashes of the embedded files are appended to this directive ...
    std::string hashed_directive;
    // ... and never to these, whose 'unsafe-inline' a hash would switch off.
    std::vector<std::string> never_extended;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // also the program name the desktop matches the window with
    std::vector<WindowConfig> windows;
    ContentSecurityPolicy csp;
    EmbeddedAssetSet assets;
};

// The origin the page is served from; the command bridge lives under it at "/ipc/".
inline constexpr std::string_view app_origin = "morvex://localhost";

AppConfig generate_context(EmbeddedAssetSet assets);

}  // namespace morvex::shell
