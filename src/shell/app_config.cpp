// The application configuration's values.
// Invariant: "style-src" is never extended, so its 'unsafe-inline' stays in force for the page's
// style attributes and the style elements the editor and the grid insert.
#include "shell/app_config.hpp"

#include <utility>

namespace morvex::shell {

AppConfig generate_context(EmbeddedAssetSet assets) {
    const std::string bridge_origin{app_origin};
    return AppConfig{
        .product_name = "Morvex",
        .version = "0.5.6",
        .identifier = "com.morvex.app",
        .windows = {WindowConfig{
            .label = "main",
            .page = "/index.html",
            .title = "Morvex",
            .width = 1400,
            .height = 900,
            .resizable = true,
            .visible_at_creation = false,
            .decorations = false,
            .focus_at_creation = true,
            .background = Rgba{0x1E, 0x1E, 0x22, 0xFF},
            .zoom_hotkeys_enabled = false,
            .incognito = false,
        }},
        .csp =
            ContentSecurityPolicy{
                .directives =
                    {
                        {"default-src", {"'self'"}},
                        {"base-uri", {"'self'"}},
                        // The bridge is same-origin, so 'self' admits it; its origin is also named.
                        {"connect-src", {"'self'", "ipc:", bridge_origin}},
                        {"font-src", {"'self'", "data:"}},
                        {"form-action", {"'none'"}},
                        {"frame-src", {"'none'"}},
                        {"img-src", {"'self'", "data:", "blob:"}},
                        {"object-src", {"'none'"}},
                        {"script-src", {"'self'"}},
                        {"style-src", {"'self'", "'unsafe-inline'"}},
                        {"worker-src", {"'self'"}},
                    },
                .hashed_directive = "script-src",
                .never_extended = {"style-src"},
            },
        .assets = std::move(assets),
    };
}

}  // namespace morvex::shell
