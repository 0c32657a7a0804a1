// Running a native file dialog; see dialogs.hpp.
// Invariant: the dialog object and the callback live until its one response, then are released.
#include "shell/dialogs.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

namespace {

// Allocated by show_file_dialog, which returns while the dialog is still open, and passed through
// the signal as a raw pointer; on_response takes it back and frees it.
struct RunningDialog {
    GObjectPtr<GtkFileChooserNative> dialog;
    std::function<void(std::optional<std::string>)> done;
};

void add_filters(GtkFileChooser *chooser, const std::vector<FileFilter> &filters) {
    for (const auto &filter : filters) {
        GtkFileFilter *gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto &extension : filter.extensions) {
            // "sql" becomes "*.sql"; a lone "*" is kept, since "*.*" would hide names without a
            // dot.
            const std::string pattern = extension == "*" ? "*" : "*." + extension;
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser takes the floating reference
    }
}

void preselect(GtkFileChooser *chooser, FileDialogKind kind, const std::string &default_path) {
    if (default_path.empty()) return;
    const std::filesystem::path path(default_path);
    // With an error code the checks below do not throw on a path that cannot be examined; they
    // answer false and the path is treated as not existing.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // "/data/out.sql" opens the dialog in "/data"; a bare "out.sql" has no parent, so the folder
    // is left to GTK.
    if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (kind == FileDialogKind::save) {
        // A save may name a file that does not exist yet, so only the name is suggested; for open,
        // the file is selected only when it exists.
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (std::filesystem::exists(path, ignored)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

void on_response(GtkNativeDialog *, gint response, gpointer data) {
    // Owns the record again from here, so the callback and the dialog's reference are released
    // when the handler returns.
    std::unique_ptr<RunningDialog> running(static_cast<RunningDialog *>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // GTK returns an allocated string, which GCharPtr frees after the copy. Cancelling,
        // closing or a choice without a local file name leaves `chosen` empty.
        const GCharPtr file_name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(running->dialog.get())));
        if (file_name) chosen = file_name.get();
    }
    running->done(std::move(chosen));
}

}  // namespace

void show_file_dialog(GtkWindow *parent, FileDialogKind kind, const FileDialogOptions &options,
                      std::function<void(std::optional<std::string>)> done) {
    const bool save = kind == FileDialogKind::save;
    auto *dialog = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), parent,
                                               save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                               nullptr, nullptr);
    auto *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    preselect(chooser, kind, options.default_path);
    // The record takes over the reference the constructor returned, which keeps `dialog` valid for
    // the calls below. `options` is only read during this call, while `done` has to be moved in to
    // outlast it.
    auto *running = new RunningDialog{adopt(dialog), std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), running);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace morvex::shell
