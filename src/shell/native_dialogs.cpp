/*
 * Builds GTK file choosers and message boxes and reports what the user did through callbacks
 * instead of blocking. show_file_chooser turns each FileFilter into glob patterns: extensions go
 * through case_insensitive_pattern and whole names through literal_pattern. It then puts the
 * dialog and the completion into a heap ChooserRun for the response handler. That handler takes
 * ownership of the run, builds the DialogChoice, schedules the dialog's release on an idle
 * callback and then calls the completion. show_message_box keeps its callback on the heap, tied to
 * the box's destroy signal, so it runs when the box is destroyed, whether by its OK response or
 * together with its parent.
 */
#include "shell/native_dialogs.h"

#include <glib/gi18n.h>

#include "shell/gobject_ptr.h"

// Examples: "Png" gives "*.[pP][nN][gG]", "7z" gives "*.7[zZ]" because a digit has no case, and a
// '*' inside the extension becomes "[*]".
std::string case_insensitive_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // g_ascii_tolower and g_ascii_toupper change only ASCII letters. Digits, punctuation and
        // each byte of a UTF-8 sequence therefore compare equal and are copied one byte at a time
        // as they are.
        gunichar lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
        if (lower == upper) {
            // Characters special to the pattern syntax are matched literally through a class.
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += std::string("[") + c + "]";
            else pattern += c;
        } else {
            pattern += '[';
            pattern += static_cast<char>(lower);
            pattern += static_cast<char>(upper);
            pattern += ']';
        }
    }
    return pattern;
}

namespace {

// One is allocated per show_file_chooser call and handed to the response signal as user data;
// on_chooser_response is where it is freed.
struct ChooserRun {
    GtkFileChooserNative* dialog;
    std::function<void(DialogChoice)> done;
};

// A whole file name as a glob that matches only itself.
std::string literal_pattern(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Example: "a[1].txt" becomes "a[[]1[]].txt", because each bracket is wrapped in a
        // one-character class.
        if (c == '*' || c == '?' || c == '[' || c == ']') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taking the run into a unique_ptr frees it when the handler returns.
    std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
    DialogChoice choice = DialogChoice::cancelled();
    if (response == GTK_RESPONSE_ACCEPT) {
        // gtk_file_chooser_get_file can give null, and g_file_get_path gives null for a location
        // with no local path. Both cases end in not_plain_path rather than a cancellation.
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        choice = path ? DialogChoice::chosen(path.get()) : DialogChoice::not_plain_path();
    }
    // The dialog is released after its signal handlers have finished.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean { g_object_unref(d); return G_SOURCE_REMOVE; },
                    run->dialog, nullptr);
    // done runs last, while the dialog's release is only scheduled, so the dialog is still alive
    // during the callback.
    run->done(std::move(choice));
}

}  // namespace

void show_file_chooser(GtkWindow* parent, ChooserKind kind, const std::vector<FileFilter>& filters,
                       const std::string& proposed_name, std::function<void(DialogChoice)> done) {
    // Any kind other than OpenFile or PickFolder, which here means SaveFile, becomes the save
    // action.
    GtkFileChooserAction action = kind == ChooserKind::OpenFile     ? GTK_FILE_CHOOSER_ACTION_OPEN
                                  : kind == ChooserKind::PickFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                    : GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Allowing non-local files means an accepted location may lack a local path; the response
    // handler reports that as not_plain_path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
        for (const auto& name : f.file_names) gtk_file_filter_add_pattern(filter, literal_pattern(name).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // the chooser takes the reference
    }
    // Overwrite confirmation and the proposed name apply only to saving. An empty name leaves the
    // chooser's own default in place.
    if (kind == ChooserKind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        if (!proposed_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), proposed_name.c_str());
    }
    auto* run = new ChooserRun{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_box(GtkWindow* parent, const std::string& title, const std::string& text,
                      std::function<void()> on_closed) {
    // Passing the text as the argument of "%s" keeps any percent sign in it from being read as a
    // format directive.
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    auto* closed = new std::function<void()>(std::move(on_closed));
    // Any response, including OK, destroys the box, and destruction is what fires the handler
    // connected below.
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(d)); }),
        nullptr, nullptr, GConnectFlags(0));
    // The closure's destroy notify deletes the heap callback when the handler is dropped, which
    // happens after on_closed has run from the destroy signal.
    g_signal_connect_data(
        box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        closed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    gtk_widget_show(box);
}
