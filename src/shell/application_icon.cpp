// Decoding the application icon; see application_icon.hpp.
#include "shell/application_icon.hpp"

#include <vector>

#include <gtk/gtk.h>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

namespace {

// Decodes PNG images held in memory and gives GTK those that decode as its default icon list.
// decode_png returns null for a bad image and use_as_default_window_icon skips it, so one bad
// image costs only itself.
GObjectPtr<GdkPixbuf> decode_png(std::span<const unsigned char> png) {
    const auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    // A loader is always closed, also after a failed write.
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    const bool complete = gdk_pixbuf_loader_close(loader.get(), nullptr) && written;
    GdkPixbuf *image = complete ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // The loader owns this pixbuf, so it needs a reference of its own to outlive the loader.
    return image != nullptr ? retain(image) : nullptr;
}

}  // namespace

bool use_as_default_window_icon(std::span<const std::span<const unsigned char>> png_images) {
    std::vector<GObjectPtr<GdkPixbuf>> decoded;
    for (const auto png : png_images) {
        if (auto image = decode_png(png)) decoded.push_back(std::move(image));
    }
    if (decoded.empty()) return false;
    GList *list = nullptr;
    // Prepending reverses the order, hence the backward walk: 48, 32, 16 go in and the list reads
    // 16, 32, 48.
    for (auto it = decoded.rbegin(); it != decoded.rend(); ++it) list = g_list_prepend(list, it->get());
    gtk_window_set_default_icon_list(list);  // takes references of its own
    g_list_free(list);
    return true;
}

}  // namespace morvex::shell
