// GtkShell: the desktop shell on GTK 3 and WebKitGTK 4.1, and the Host the core sees.
//
// Threads: GTK and WebKit are touched only on the main loop. Page calls of launcher commands run on
// the one command thread, in arrival order (the window's own controls excepted: they run on the
// main loop as they arrive; and the commands that measure what the player brings run in arrival order
// on a check thread of their own, so no other command waits behind a video's measurement); every
// Host operation they make that needs GTK is handed to the main loop through MainCalls and waited
// for. Events may be emitted from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/app.h"
#include "shell/app_context.h"
#include "shell/bridge_protocol.h"
#include "shell/command_queue.h"
#include "shell/event_queue.h"
#include "core/host.h"
#include "shell/main_calls.h"

class LauncherClaim;

struct ShellOptions {
    // The test build's hooks; the shipped executable never sets them.
    bool automation = false;  // let WebKitWebDriver drive the web view
    bool test_messages = false;
};

// What the shell asks of the application layer above it.
struct ShellHandlers {
    struct Reply {
        bool ok = false;
        std::string text;  // the compact JSON reply, or the text the page's call is rejected with
    };
    // Runs one launcher command to its end; called on the command thread, one call at a time, or on
    // the main loop for the commands `at_once` names.
    std::function<Reply(const AppHandle& app, const std::string& name, const Json& args)> command;
    // Whether a close request (win_close, the window manager, Alt+F4) may close the window.
    std::function<bool(const App& app)> close_requested;
    // The commands answered on the main loop as they arrive, never queued behind a running one: the
    // window's own controls, so a hung request never keeps the player from closing or moving it.
    std::function<bool(const std::string& name)> at_once;
    // The commands that run on the check thread, one at a time in arrival order, beside the others:
    // those that measure a picture or video the player brings (a child process each) and those that
    // share their files.
    std::function<bool(const std::string& name)> on_check_thread;
    // The web process has ended (a crash, the system's memory killer): called on the main loop before
    // the page is loaded again in the same window.
    std::function<void(const AppHandle& app)> web_process_ended;
};

// The fragment the page is loaded again with after its web process ended, so that it tells the
// player why the screen started over.
inline constexpr std::string_view kPageAgainFragment = "#web-process-ended";

// What the web process inherits; called at the process's start, before any thread runs.
void prepare_web_process_environment();

// The launcher's data folder: the user's data folder joined with the application identifier. Nothing
// when the system names no user data folder.
std::optional<std::filesystem::path> user_app_data_dir();

// A further start on a data folder that a running launcher holds, which did not answer: tells the
// player so in a native message box and returns once it is closed. Needs GTK initialised.
void tell_launcher_already_running();
// A start on a data folder that cannot be claimed: tells the player why (`problem` names the file and
// the system's text) in a native message box and returns once it is closed. Needs GTK initialised.
void tell_data_folder_unusable(const std::string& problem);

class GtkShell final : public Host, public std::enable_shared_from_this<GtkShell> {
public:
    GtkShell(AppContext context, ShellOptions options, ShellHandlers handlers);
    ~GtkShell() override;

    // Main thread, before the loop runs: the window, its web view and the page load.
    void create_window(const AppHandle& app);
    // Main thread, right after create_window: the setup hook becomes the command thread's first job
    // and the queue opens. The main thread stays free for the web view while its process starts;
    // page calls wait behind the hook, in arrival order.
    void start_serving(std::function<void()> setup);
    // Main thread, before the loop runs: a further start on this data folder rings `claim`'s socket;
    // the window is then brought forward (where the desktop allows it). Answered until the loop ends.
    void answer_show_requests(LauncherClaim& claim);
    // Runs the main loop until the window has closed or exit() was called; returns the exit code.
    // The window leaves the screen at once, and the checks running in child processes are ended
    // rather than waited for, before the command threads are joined.
    int run_loop();

    // --- Host
    void emit(std::string_view event, std::string payload_json) override;
    void window_minimize() override;
    void window_maximize() override;
    void window_unmaximize() override;
    std::optional<bool> window_is_maximized() override;
    void window_request_close() override;
    void exit(int code) override;
    DialogChoice open_file_dialog(const std::vector<FileFilter>& filters) override;
    DialogChoice pick_folder_dialog() override;
    DialogChoice save_file_dialog(const std::string& proposed_name, const std::vector<FileFilter>& filters) override;
    Status open_url(const std::string& url) override;
    Status open_path(const std::filesystem::path& path) override;
    std::optional<std::filesystem::path> app_data_dir() override;

private:
    struct PendingReply;

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_show_request(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    void load_page_again();

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void answer(const std::shared_ptr<PendingReply>& pending, std::string envelope);
    std::string run_shell_operation(const PageMessage& message);
    std::string run_test_operation(const PageMessage& message);
    void deliver_events();
    DialogChoice choose(int kind, const std::vector<FileFilter>& filters, const std::string& proposed_name);
    void toggle_maximize();

    AppContext context_;
    ShellOptions options_;
    ShellHandlers handlers_;
    std::string run_key_;
    AppHandle app_;
    MainCalls main_;
    std::shared_ptr<EventQueue> events_;
    std::unique_ptr<CommandQueue> commands_;
    std::unique_ptr<CommandQueue> checks_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
    LauncherClaim* claim_ = nullptr;
    guint show_source_ = 0;
    // The web process's ends in a row that came soon after the page was loaded again, and the reload
    // waiting for its turn: a page whose process ends at every start is loaded again ever more slowly.
    int quick_ends_ = 0;
    gint64 loaded_again_at_ = 0;
    guint reload_source_ = 0;

    // Test build: scripted dialog answers and a count of message boxes open.
    std::mutex test_mutex_;
    std::deque<DialogChoice> scripted_answers_;
    std::atomic<int> open_message_boxes_{0};
    std::atomic<int> show_requests_{0};
};
