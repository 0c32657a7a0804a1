// The native file dialogs behind dialog.open and dialog.save: GtkFileChooserNative, modal to the
// window. Invariant: `done` is called exactly once, on the GTK thread, with the chosen path or none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace morvex::shell {

enum class FileDialogKind { open, save };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "sql", "db"
};

struct FileDialogOptions {
    std::string title;
    std::string default_path;  // a folder, a file, or for save a bare file name; empty for none
    std::vector<FileFilter> filters;
};

void show_file_dialog(GtkWindow *parent, FileDialogKind kind, const FileDialogOptions &options,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace morvex::shell
