#include "shell/gtk_shell.h"

#include <glib-unix.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "shell/bridge_script.h"
#include "shell/capability.h"
#include "shell/gobject_ptr.h"
#include "shell/native_dialogs.h"
#include "shell/open_rule.h"
#include "shell/opener.h"
#include "shell/page_scheme.h"
#include "shell/window_icons.h"
#include "core/constants.h"
#include "platform/launcher_claim.h"
#include "platform/limited_child.h"

// A page message waiting for its answer. Both handles are released on the main thread: the last
// owner is the main-loop job that answers.
struct GtkShell::PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
};

namespace {

// Link hints (<link rel=preconnect>, dns-prefetch, prefetch and early hints) make the network
// process open connections outside the resource loader, where the page's content policy is never
// asked: a hint could reach any host. The page needs none of them; they are switched off.
void switch_off_link_hints(WebKitSettings* settings) {
    static constexpr std::string_view kHints[] = {"LinkPreconnect", "LinkDNSPrefetch", "LinkPrefetch",
                                                  "LinkPreconnectEarlyHints"};
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        for (auto hint : kHints)
            if (id == hint) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

void prepare_web_process_environment() {
    // The web process paints the page's layers on its own main thread rather than on painting
    // threads. Each painting thread keeps a GL context and a cache of every texture it drew (the
    // background dock's pictures: about 20 MB a thread with a software renderer, graphics memory
    // with a card) for as long as the launcher stays open beside the game; one still page of a
    // window's size gains nothing from them. A value already in the environment is kept.
    setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", 0);
}

GtkShell::GtkShell(AppContext context, ShellOptions options, ShellHandlers handlers)
    : context_(std::move(context)),
      options_(options),
      handlers_(std::move(handlers)),
      run_key_(make_run_key()),
      events_(std::make_shared<EventQueue>([this] { MainCalls::post([this] { deliver_events(); }); })),
      commands_(std::make_unique<CommandQueue>()),
      checks_(std::make_unique<CommandQueue>()) {}

GtkShell::~GtkShell() {
    main_.stop();
    commands_.reset();
    checks_.reset();
    if (loop_) g_main_loop_unref(loop_);
}

// ---------------------------------------------------------------- window

void GtkShell::create_window(const AppHandle& app) {
    app_ = app;
    WebKitWebContext* web_context = webkit_web_context_get_default();
    // One page from our own files: no memory cache of pictures (or anything else) that nothing shows.
    // The background dock decodes every background on each opening; without this the decoded
    // pictures stay in the web process long after the dock has closed.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(web_context, &context_.assets);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "velmoran-launcher");
                             webkit_application_info_set_version(info, 1, 5, 4);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                                  return static_cast<GtkShell*>(s)->view_;
                                              }),
                                              self);
                         }),
                         this);
    }

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string handler(kBridgeHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(), nullptr);
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_script_message), this);
    // The key goes into our page's top frame only: frames inside it never learn it.
    const std::string script = bridge_script(run_key_);
    const std::string allow = std::string(kPageOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                           nullptr);
    webkit_user_content_manager_add_script(content.get(), user_script);
    webkit_user_script_unref(user_script);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    switch_off_link_hints(settings.get());

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    const auto& cfg = context_.window;
    GdkRGBA background{cfg.background_rgba[0], cfg.background_rgba[1], cfg.background_rgba[2], cfg.background_rgba[3]};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // No new windows: a page request for one gets nothing.
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), cfg.label.c_str());
    gtk_window_set_title(window_, cfg.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
    // The minimum belongs to the page's area: geometry hints would count the client-side frame in.
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(cfg.min_width), static_cast<int>(cfg.min_height));
    gtk_window_set_resizable(window_, cfg.resizable);
    if (cfg.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (!cfg.decorated) {
        // Client-side decorations with a title bar that is never shown: no system frame, yet the
        // window keeps its resize edges (and its shadow under a compositor).
        GtkWidget* bar = gtk_event_box_new();
        gtk_widget_set_no_show_all(bar, TRUE);
        gtk_window_set_titlebar(window_, bar);
    }
    set_window_icons(window_);

    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    const std::string rule = "window#" + cfg.label + " { background-color: #0a0c0f; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         shell->window_ = nullptr;
                         shell->view_ = nullptr;
                         if (shell->loop_) g_main_loop_quit(shell->loop_);
                     }),
                     this);
    // The load first: the web process starts while the window is mapped.
    webkit_web_view_load_uri(view_, std::string(kPageStartUri).c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkShell::start_serving(std::function<void()> setup) {
    // Both threads take their first page call once the hook has returned.
    commands_->post([this, setup = std::move(setup)] {
        setup();
        checks_->open();
    });
    commands_->open();
}

void GtkShell::answer_show_requests(LauncherClaim& claim) {
    if (claim.listener() < 0) return;
    claim_ = &claim;
    show_source_ = g_unix_fd_add(claim.listener(), G_IO_IN, on_show_request, this);
}

gboolean GtkShell::on_show_request(gint, GIOCondition, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    while (shell->claim_->take_show_request()) {
        ++shell->show_requests_;
        if (!shell->window_) continue;
        gtk_window_deiconify(shell->window_);
        gtk_window_present(shell->window_);
    }
    return G_SOURCE_CONTINUE;
}

int GtkShell::run_loop() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    // Off the screen now: the window's end (or its hiding, on an exit) waits in the connection to the
    // display until it is flushed, and nothing flushes it once the loop has stopped.
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    // The window is gone: a further start waits for this process to end instead of being answered.
    if (show_source_) g_source_remove(show_source_);
    show_source_ = 0;
    if (claim_) claim_->stop_answering();
    // A check running in a child is ended, not waited for: the command it holds goes on at once.
    end_limited_children();
    // Release the command threads before anything they may wait for is gone.
    main_.stop();
    commands_.reset();
    checks_.reset();
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    return exit_code_;
}

gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    // Every close passes here: the page's win_close, the window manager and Alt+F4. TRUE keeps the
    // window open, silently.
    auto* shell = static_cast<GtkShell*>(self);
    return shell->app_ && !shell->handlers_.close_requested(*shell->app_);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The page never leaves its own scheme: links, form posts, dropped files and scripted
        // navigations to anywhere else are dropped.
        if (!uri || !is_own_page_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void GtkShell::toggle_maximize() {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
}

// ---------------------------------------------------------------- bridge

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
    static_cast<GtkShell*>(self)->handle_message(value, reply);
    return TRUE;
}

void GtkShell::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    GCharPtr json(jsc_value_to_json(value, 0));
    auto message = read_page_message(json ? json.get() : "", run_key_, options_.test_messages);
    if (!message) return answer(pending, reply_error(message.error()));

    const bool own_page = view_ && webkit_web_view_get_uri(view_) && is_own_page_uri(webkit_web_view_get_uri(view_));
    const ShellCaller caller{kMainWindowLabel, own_page};

    switch (message->kind) {
    case PageMessage::Kind::Invoke:
        // Launcher commands pass no capability check, but only our own page may send them.
        if (!own_page) return answer(pending, reply_error(refusal_text(message->name)));
        if (handlers_.at_once && handlers_.at_once(message->name)) {
            // Host calls made here run in place: this is the main loop they would be handed to.
            ShellHandlers::Reply r = handlers_.command(app_, message->name, message->args);
            return answer(pending, r.ok ? reply_ok(r.text) : reply_error(r.text));
        }
        (handlers_.on_check_thread && handlers_.on_check_thread(message->name) ? checks_ : commands_)
            ->post([this, pending, name = message->name, args = std::move(message->args)] {
            ShellHandlers::Reply r = handlers_.command(app_, name, args);
            std::string envelope = r.ok ? reply_ok(r.text) : reply_error(r.text);
            MainCalls::post([this, pending, envelope = std::move(envelope)]() mutable { answer(pending, std::move(envelope)); });
        });
        return;
    case PageMessage::Kind::Listen:
        if (auto ok = check_shell_operation(caller, "event.listen"); !ok) return answer(pending, reply_error(ok.error()));
        events_->subscribe(message->name);
        return answer(pending, reply_ok("null"));
    case PageMessage::Kind::Shell:
        if (auto ok = check_shell_operation(caller, message->name); !ok)
            return answer(pending, reply_error(ok.error()));
        return answer(pending, run_shell_operation(*message));
    case PageMessage::Kind::Test:
        return answer(pending, run_test_operation(*message));
    }
}

void GtkShell::answer(const std::shared_ptr<PendingReply>& pending, std::string envelope) {
    if (pending->answered) return;
    pending->answered = true;
    // The envelope goes over as one string that the page's bridge parses: a JS object handed over
    // here would lose its key order on the way to the web process.
    // Handed over as bytes, without a copy: the reply may be a picture's data URL of megabytes, which
    // the plain string constructor would walk through once more to find its end.
    auto* text = new std::string(std::move(envelope));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               +[](gpointer owned) { delete static_cast<std::string*>(owned); }, text);
    JSCValue* value = jsc_value_new_string_from_bytes(pending->context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
}

namespace {

std::string text_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string GtkShell::run_shell_operation(const PageMessage& message) {
    const std::string& op = message.name;
    if (!window_) return reply_error("the window is gone");
    if (op == "dialog.message") {
        std::string title = text_arg(message.args, "title");
        if (title.empty()) title = context_.window.title;
        ++open_message_boxes_;
        show_message_box(window_, title, text_arg(message.args, "message"), [this] { --open_message_boxes_; });
        return reply_ok("null");
    }
    if (op == "opener.open_url") {
        auto opened = open_with_default_handler(text_arg(message.args, "url"));
        return opened ? reply_ok("null") : reply_error(opened.error());
    }
    if (op == "event.listen") {
        events_->subscribe(text_arg(message.args, "event"));
        return reply_ok("null");
    }
    if (op == "window.minimize") gtk_window_iconify(window_);
    else if (op == "window.maximize") gtk_window_maximize(window_);
    else if (op == "window.internal_toggle_maximize") toggle_maximize();
    else if (op == "window.close") gtk_window_close(window_);
    else if (op == "window.set_title") gtk_window_set_title(window_, text_arg(message.args, "title").c_str());
    else if (op == "window.is_maximized") return reply_ok(gtk_window_is_maximized(window_) ? "true" : "false");
    else if (op == "window.title") return reply_ok(dump_compact(Json(gtk_window_get_title(window_))));
    else if (op == "window.start_dragging") {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        gint x = 0, y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    } else {
        // Granted, but not an operation this shell carries out.
        return reply_error(op + " is not available in this shell");
    }
    return reply_ok("null");
}

std::string GtkShell::run_test_operation(const PageMessage& message) {
    const std::string& op = message.name;
    if (op == "set_game_running") {
        auto state = app_ ? app_->state() : nullptr;
        if (!state) return reply_error("no application state yet");
        *state->game_running.lock() = message.args.value("value", false);
        return reply_ok("null");
    }
    if (op == "emit_from_thread") {
        // A worker thread of its own, as the launch pipeline's threads are.
        std::thread worker([this, args = message.args] {
            for (const auto& event : args.value("events", Json::array()))
                emit(event.value("name", ""), dump_compact(event.value("payload", Json())));
        });
        worker.join();
        return reply_ok("null");
    }
    if (op == "script_dialog_answer") {
        const std::string kind = text_arg(message.args, "kind");
        std::lock_guard g(test_mutex_);
        if (kind == "path") scripted_answers_.push_back(DialogChoice::chosen(text_arg(message.args, "path")));
        else if (kind == "not_plain_path") scripted_answers_.push_back(DialogChoice::not_plain_path());
        else scripted_answers_.push_back(DialogChoice::cancelled());
        return reply_ok("null");
    }
    if (op == "message_boxes") return reply_ok(std::to_string(open_message_boxes_.load()));
    if (op == "show_requests") return reply_ok(std::to_string(show_requests_.load()));
    if (op == "window_state") {
        int w = 0, h = 0;
        if (window_) gtk_window_get_size(window_, &w, &h);
        return reply_ok(dump_compact(Json{{"width", w},
                                          {"height", h},
                                          {"maximized", window_ && gtk_window_is_maximized(window_)},
                                          {"visible", window_ && gtk_widget_get_visible(GTK_WIDGET(window_))}}));
    }
    return reply_error("unknown test operation " + op);
}

// ---------------------------------------------------------------- events

void GtkShell::emit(std::string_view event, std::string payload_json) { events_->push(event, std::move(payload_json)); }

void GtkShell::deliver_events() {
    for (auto& event : events_->drain()) {
        if (!view_) return;
        // Name and payload travel as arguments of a fixed function body: nothing of theirs is ever
        // read as source.
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.name.c_str()));
        g_variant_builder_add(&args, "{sv}", "payload",
                              g_variant_new_string(escape_line_separators(std::move(event.payload_json)).c_str()));
        webkit_web_view_call_async_javascript_function(view_, "window.__velmoranDeliver(name, payload);", -1,
                                                       g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }
}

// ---------------------------------------------------------------- Host: window, exit, paths

void GtkShell::window_minimize() {
    main_.call<bool>([this] {
        if (window_) gtk_window_iconify(window_);
        return true;
    });
}

void GtkShell::window_maximize() {
    main_.call<bool>([this] {
        if (window_) gtk_window_maximize(window_);
        return true;
    });
}

void GtkShell::window_unmaximize() {
    main_.call<bool>([this] {
        if (window_) gtk_window_unmaximize(window_);
        return true;
    });
}

std::optional<bool> GtkShell::window_is_maximized() {
    auto answer = main_.call<std::optional<bool>>([this]() -> std::optional<bool> {
        if (!window_) return std::nullopt;
        return gtk_window_is_maximized(window_) != FALSE;
    });
    return answer ? *answer : std::nullopt;
}

void GtkShell::window_request_close() {
    // The same road as the system's close: delete-event runs the close check.
    main_.call<bool>([this] {
        if (window_) gtk_window_close(window_);
        return true;
    });
}

void GtkShell::exit(int code) {
    MainCalls::post([this, code] {
        exit_code_ = code;
        if (loop_) g_main_loop_quit(loop_);
    });
}

std::optional<std::filesystem::path> user_app_data_dir() {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / std::string(velmoran::kAppIdentifier);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() { return user_app_data_dir(); }

namespace {

void show_start_message(GtkMessageType type, const char* title, const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Velmoran Launcher");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

void tell_launcher_already_running() {
    show_start_message(GTK_MESSAGE_INFO, "Лаунчер уже запущен",
                       "Velmoran Launcher уже открыт с этой папкой данных. Переключитесь на его окно.");
}

void tell_data_folder_unusable(const std::string& problem) {
    show_start_message(GTK_MESSAGE_ERROR, "Не удалось запустить лаунчер",
                       "Папка данных лаунчера недоступна: " + problem +
                           "\n\nУдалите или исправьте этот путь и запустите лаунчер снова.");
}

// ---------------------------------------------------------------- Host: dialogs, opener

DialogChoice GtkShell::choose(int kind, const std::vector<FileFilter>& filters, const std::string& proposed_name) {
    if (options_.test_messages) {
        std::lock_guard g(test_mutex_);
        if (!scripted_answers_.empty()) {
            DialogChoice answer = scripted_answers_.front();
            scripted_answers_.pop_front();
            return answer;
        }
    }
    auto choice = main_.await<DialogChoice>([this, kind, filters, proposed_name](MainCalls::Complete<DialogChoice> done) {
        if (!window_) return done(DialogChoice::cancelled());
        show_file_chooser(window_, static_cast<ChooserKind>(kind), filters, proposed_name, std::move(done));
    });
    return choice ? *choice : DialogChoice::cancelled();
}

DialogChoice GtkShell::open_file_dialog(const std::vector<FileFilter>& filters) {
    return choose(static_cast<int>(ChooserKind::OpenFile), filters, {});
}

DialogChoice GtkShell::pick_folder_dialog() { return choose(static_cast<int>(ChooserKind::PickFolder), {}, {}); }

DialogChoice GtkShell::save_file_dialog(const std::string& proposed_name, const std::vector<FileFilter>& filters) {
    return choose(static_cast<int>(ChooserKind::SaveFile), filters, proposed_name);
}

Status GtkShell::open_url(const std::string& url) {
    auto r = main_.call<Status>([url] { return open_with_default_handler(url); });
    return r ? *r : fail("the window is gone");
}

Status GtkShell::open_path(const std::filesystem::path& path) {
    auto r = main_.call<Status>([path] { return open_folder_with_default_handler(path); });
    return r ? *r : fail("the window is gone");
}
