// Host: everything the core asks of the desktop shell. The core sees the shell only through this
// interface, so every command runs headless in tests against a fake host (tests/support/fake_host.h).
//
// Threading: emit() may be called from any thread; the shell queues events and delivers them in order
// to the page. The window, dialog and opener operations are called from the command thread and block
// until the shell's main loop has carried them out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct FileFilter {
    std::string name;                     // shown in the dialog, e.g. "Изображения и видео"
    std::vector<std::string> extensions;  // without the dot, matched ignoring letter case
    std::vector<std::string> file_names;  // whole names, matched exactly ("java" has no extension)
};

// What a native file or folder dialog gave back.
struct DialogChoice {
    enum class Kind { Cancelled, Path, NotPlainPath };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // set for Kind::Path

    static DialogChoice cancelled() { return {}; }
    static DialogChoice chosen(std::filesystem::path p) { return {Kind::Path, std::move(p)}; }
    static DialogChoice not_plain_path() { return {Kind::NotPlainPath, {}}; }
};

class Host {
public:
    virtual ~Host() = default;

    // Events to the page ("game:progress", "game:state", …); payload is compact JSON text.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // The calling window ("main"). Failures are the shell's to swallow; is_maximized answers
    // nothing when the question fails.
    virtual void window_minimize() = 0;
    virtual void window_maximize() = 0;
    virtual void window_unmaximize() = 0;
    virtual std::optional<bool> window_is_maximized() = 0;
    // A close request, the same as the system's: it passes the close check (on_window_event).
    virtual void window_request_close() = 0;

    // Ends the event loop and the process with this code (self-update).
    virtual void exit(int code) = 0;

    // Native dialogs. They block the calling (command) thread, never the window.
    virtual DialogChoice open_file_dialog(const std::vector<FileFilter>& filters) = 0;
    virtual DialogChoice pick_folder_dialog() = 0;
    virtual DialogChoice save_file_dialog(const std::string& proposed_name,
                                          const std::vector<FileFilter>& filters) = 0;

    // The system's default handler, never a shell command line.
    virtual Status open_url(const std::string& url) = 0;
    virtual Status open_path(const std::filesystem::path& path) = 0;

    // The application-data folder (XDG data home + identifier); nothing when it cannot be resolved.
    virtual std::optional<std::filesystem::path> app_data_dir() = 0;
};
