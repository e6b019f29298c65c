/*
 * Runs each page command through one fixed table of 45 rows, matched by exact name. A row either
 * calls its body directly or goes through with_args, which reads its named arguments by kind
 * (Text, AnyJson, Whole, Record<T>) before the body runs; reply turns the body's Result into an Ok
 * or Error reply. dispatch_command checks that the arguments form an object, then runs window
 * commands at once, while any other command must first claim one of two atomic flags, the check
 * flag or the body flag. A command whose flag is already held is rejected, and a scoped guard
 * clears the flag when the body returns.
 */
#include "app/dispatcher.h"

#include <array>
#include <atomic>
#include <functional>
#include <tuple>
#include <utility>

#include "core/record_reader.h"
#include "core/records_json.h"
#include "app/store_commands.h"
#include "core/store_file.h"
#include "app/system_commands.h"
#include "app/update_commands.h"
#include "game/launch_command.h"
#include "account/account_commands.h"
#include "personal/personal_commands.h"
#include "personal/personal_records_json.h"
#include "core/host.h"

namespace {

// Argument kinds of the command table. Each names its key and the C++ type the body receives.
struct Text {
    // The key looked up in the args object; it also names the argument in rejection text.
    const char* key;
    using type = std::string;
};
struct AnyJson {
    const char* key;
    using type = Json;
};
// Only a value nlohmann holds as an unsigned integer passes, so -1 or 2.5 is rejected before the
// body sees it.
struct Whole {
    const char* key;
    using type = std::uint64_t;
};
template <class T>
struct Record {
    const char* key;
    using type = T;
};

// Describes the value through the record reader's own wording, so these rejections read like the
// ones read_record_value gives.
std::string describe_found(const Json& value) {
    return record_detail::describe(record_detail::node_from_json(value));
}

// Overload resolution on the spec's type picks the reader. A string such as "a\0b" is rejected
// here rather than passed on.
Result<std::string> read_arg(const Text&, const Json& value) {
    if (!value.is_string()) return fail("invalid type: " + describe_found(value) + ", expected a string");
    auto text = value.get<std::string>();
    // C calls would cut the text at a NUL and act on another path or address than the one sent.
    if (text.find('\0') != std::string::npos)
        return fail("invalid value: " + describe_found(value) + ", expected a string without NUL characters");
    return text;
}
// Any value passes, null included; the body does its own checking.
Result<Json> read_arg(const AnyJson&, const Json& value) { return value; }
Result<std::uint64_t> read_arg(const Whole&, const Json& value) {
    if (!value.is_number_unsigned()) return fail("invalid type: " + describe_found(value) + ", expected a whole number");
    return value.get<std::uint64_t>();
}
// The record reader's error text becomes the tail of the rejection message.
template <class T>
Result<T> read_arg(const Record<T>&, const Json& value) {
    return read_record_value<T>(value);
}

// Holds references only: the app, name and args must outlive the Call, which in dispatch_command
// lives for one handler call.
struct Call {
    const AppHandle& app;
    std::string_view name;
    const Json& args;

    // Looked up on each use; if the app has no state, fatal is called instead of returning.
    AppState& state() const {
        auto state = app->state();
        if (!state) fatal("state is not managed");
        // Kept alive by App for the life of the process.
        return *state;
    }
    Host& window() const { return *app->host; }
};

// A body failure becomes Error with the body's own text; success is dumped as compact JSON.
DispatchReply reply(Result<Json> outcome) {
    if (!outcome) return {DispatchReply::Kind::Error, std::move(outcome.error())};
    return {DispatchReply::Kind::Ok, dump_compact(*outcome)};
}

DispatchReply rejected(std::string text) { return {DispatchReply::Kind::Rejected, std::move(text)}; }

// Reads the row's arguments in table order; the first one that fails decides the rejection, and the
// body does not run.
template <class Body, class... Spec>
DispatchReply with_args(const Call& call, Body&& body, Spec... specs) {
    // One empty optional per argument; each is filled only when its argument reads, so the body
    // never receives a default-made value.
    std::tuple<std::optional<typename Spec::type>...> values;
    std::optional<DispatchReply> refusal;
    // Once one argument has failed, the rest are skipped. A missing url for app_open_external
    // gives "invalid args `url` for command `app_open_external`: missing required key `url`".
    auto read_one = [&](const auto& spec, auto& slot) {
        if (refusal) return;
        auto prefix = "invalid args `" + std::string(spec.key) + "` for command `" + std::string(call.name) + "`: ";
        auto member = call.args.find(spec.key);
        if (member == call.args.end()) {
            refusal = rejected(prefix + "missing required key `" + spec.key + "`");
            return;
        }
        auto value = read_arg(spec, *member);
        if (!value) {
            refusal = rejected(prefix + value.error());
            return;
        }
        slot = std::move(*value);
    };
    // The comma fold runs left to right, so arguments are read, and the first failure is reported,
    // in the order the row lists its specs.
    std::apply([&](auto&... slots) { (read_one(specs, slots), ...); }, values);
    if (refusal) return std::move(*refusal);
    // With no refusal every optional is engaged here; the values are moved into the body in spec
    // order.
    return std::apply([&](auto&... slots) { return reply(body(std::move(*slots)...)); }, values);
}

using Handler = DispatchReply (*)(const Call&);
struct Row {
    std::string_view name;
    Handler handler;
};

// clang-format off
const std::array<Row, 45> kCommands{{
    {"store_get", [](const Call& c) { return reply(store_get(c.state())); }},
    {"store_set_settings", [](const Call& c) {
        return with_args(c, [&](Json patch) { return store_set_settings_picked(c.app, c.state(), patch); }, AnyJson{"patch"}); }},
    {"app_version", [](const Call&) { return reply(app_version()); }},
    {"app_pick_java", [](const Call& c) { return reply(app_pick_java(c.app)); }},
    {"app_open_external", [](const Call& c) {
        return with_args(c, [&](std::string url) { return app_open_external(c.app, url); }, Text{"url"}); }},
    {"app_open_game_dir", [](const Call& c) { return reply(app_open_game_dir(c.app)); }},
    {"app_pick_game_dir", [](const Call& c) { return reply(app_pick_game_dir(c.app, c.state())); }},
    {"app_reset_game_dir", [](const Call& c) { return reply(app_reset_game_dir(c.app, c.state())); }},
    {"app_get_game_dir", [](const Call& c) { return reply(app_get_game_dir(c.app)); }},
    {"app_get_disk_free", [](const Call& c) {
        return with_args(c, [](std::string path) { return app_get_disk_free(path); }, Text{"path"}); }},
    {"app_get_system_memory", [](const Call&) { return reply(app_get_system_memory()); }},
    {"app_migrate_game_dir", [](const Call& c) {
        return with_args(c, [&](std::string src, std::string dst) { return app_migrate_game_dir(c.app, src, dst); },
                         Text{"src"}, Text{"dst"}); }},
    {"app_set_last_server", [](const Call& c) {
        return with_args(c, [&](std::string id) { return app_set_last_server(c.app, c.state(), id); }, Text{"id"}); }},
    {"update_check", [](const Call&) { return reply(update_check()); }},
    {"update_install", [](const Call& c) { return reply(update_install(c.app)); }},
    {"win_minimize", [](const Call& c) { return reply(win_minimize(c.window())); }},
    {"win_maximize", [](const Call& c) { return reply(win_maximize(c.window())); }},
    {"win_close", [](const Call& c) { return reply(win_close(c.window())); }},
    {"win_is_maximized", [](const Call& c) { return reply(win_is_maximized(c.window())); }},
    {"auth_login", [](const Call& c) {
        // Login, registration and restore pass fetch_site_skin to run after a stored session;
        // logout passes nothing.
        return with_args(c, [&](std::string nick, std::string password) { return auth_login(c.app, c.state(), nick, password, fetch_site_skin); },
                         Text{"nick"}, Text{"password"}); }},
    {"auth_register", [](const Call& c) {
        return with_args(c, [&](std::string nick, std::string password) { return auth_register(c.app, c.state(), nick, password, fetch_site_skin); },
                         Text{"nick"}, Text{"password"}); }},
    {"auth_restore", [](const Call& c) { return reply(auth_restore(c.app, c.state(), fetch_site_skin)); }},
    {"auth_logout", [](const Call& c) { return reply(auth_logout(c.app, c.state())); }},
    {"game_launch", [](const Call& c) { return reply(game_launch(c.app, c.state())); }},
    {"skin_get", [](const Call& c) { return reply(skin_get(c.app, c.state())); }},
    {"skin_check", [](const Call& c) {
        return with_args(c, [](std::string data_url) { return skin_check(data_url); }, Text{"dataUrl"}); }},
    {"skin_set", [](const Call& c) {
        return with_args(c, [&](SkinPayloadIn payload) { return skin_set(c.app, c.state(), std::move(payload)); },
                         Record<SkinPayloadIn>{"payload"}); }},
    {"skin_set_model", [](const Call& c) {
        return with_args(c, [&](std::string model) { return skin_set_model(c.app, c.state(), model); }, Text{"model"}); }},
    {"skin_reset", [](const Call& c) { return reply(skin_reset(c.app, c.state())); }},
    {"backgrounds_list", [](const Call& c) { return reply(backgrounds_list(c.app)); }},
    {"backgrounds_add", [](const Call& c) { return reply(backgrounds_add(c.app)); }},
    {"backgrounds_remove", [](const Call& c) {
        return with_args(c, [&](std::string id) { return backgrounds_remove(c.app, id); }, Text{"id"}); }},
    {"background_get_data_url", [](const Call& c) {
        return with_args(c, [&](std::string path) { return background_get_data_url(c.app, path); }, Text{"path"}); }},
    {"background_pending", [](const Call& c) {
        return with_args(c, [&](std::string id) { return background_pending(c.app, id); }, Text{"id"}); }},
    {"background_refused", [](const Call& c) {
        // Width and height go through Whole, so negative or fractional sizes are rejected before
        // background_refused runs.
        return with_args(c, [&](std::string path, std::uint64_t width, std::uint64_t height) {
            return background_refused(c.app, path, width, height); }, Text{"path"}, Whole{"width"}, Whole{"height"}); }},
    {"theme_get", [](const Call& c) { return reply(theme_get(c.state())); }},
    {"theme_set", [](const Call& c) {
        return with_args(c, [&](UserTheme theme) { return theme_set(c.app, c.state(), std::move(theme)); },
                         Record<UserTheme>{"theme"}); }},
    {"theme_reset", [](const Call& c) { return reply(theme_reset(c.app, c.state())); }},
    {"theme_import", [](const Call& c) { return reply(theme_import(c.app, c.state())); }},
    {"theme_export", [](const Call& c) { return reply(theme_export(c.app, c.state())); }},
    {"workshop_list", [](const Call& c) { return reply(workshop_list(c.app)); }},
    {"workshop_publish", [](const Call& c) {
        return with_args(c, [&](WorkshopItem item) { return workshop_publish(c.app, c.state(), std::move(item)); },
                         Record<WorkshopItem>{"item"}); }},
    {"workshop_install", [](const Call& c) {
        return with_args(c, [&](std::string id) { return workshop_install(c.app, c.state(), id); }, Text{"id"}); }},
    {"workshop_uninstall", [](const Call& c) {
        return with_args(c, [&](std::string id) { return workshop_uninstall(c.app, c.state(), id); }, Text{"id"}); }},
    {"workshop_like", [](const Call& c) {
        return with_args(c, [&](std::string id) { return workshop_like(c.app, id); }, Text{"id"}); }},
}};
// clang-format on

// Bodies run one at a time; a second entry while one runs (a nested main loop in a dialog, say)
// would break every ordering promise the commands make, so it is refused. The window's own controls
// are the exception: they touch nothing but the window and must answer while a sign-in or a folder
// copy runs. The check commands keep the same rule among themselves, beside the others.
std::atomic<bool> g_body_running{false};
// A second flag lets one check command run beside one other command while check commands still
// exclude one another.
std::atomic<bool> g_check_running{false};

constexpr std::array<std::string_view, 4> kWindowCommands{"win_minimize", "win_maximize", "win_close",
                                                          "win_is_maximized"};
// A picture or video of the player's measured (backgrounds_add, theme_import, and theme_export, which
// measures the current background if it has not been yet), or a workshop work's preview, which every
// read and write of the list measures; the workshop's commands share its file.
constexpr std::array<std::string_view, 8> kCheckCommands{
    "backgrounds_add",  "theme_import",     "theme_export",       "workshop_list",
    "workshop_publish", "workshop_install", "workshop_uninstall", "workshop_like"};

}  // namespace

// Built once on the first call; the views point at the table's string literals, which live for the
// whole process.
const std::vector<std::string_view>& command_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& row : kCommands) out.push_back(row.name);
        return out;
    }();
    return names;
}

bool is_window_command(std::string_view name) {
    for (auto window_command : kWindowCommands)
        if (window_command == name) return true;
    return false;
}

bool is_check_command(std::string_view name) {
    for (auto check_command : kCheckCommands)
        if (check_command == name) return true;
    return false;
}

// A linear scan over all rows with no early break, so if two rows shared a name the later one
// would win.
DispatchReply dispatch_command(const AppHandle& app, std::string_view name, const Json& args) {
    const Row* row = nullptr;
    for (const auto& candidate : kCommands)
        if (candidate.name == name) row = &candidate;
    if (!row) return rejected("command `" + std::string(name) + "` not found");
    // Malformed args are rejected before any flag is taken, so they never block another command.
    if (!args.is_object())
        return rejected("invalid args for command `" + std::string(name) + "`: expected an object of named arguments");

    // Window commands take neither flag and can answer while a body or a check is running.
    if (is_window_command(name)) return row->handler(Call{app, name, args});
    std::atomic<bool>& running = is_check_command(name) ? g_check_running : g_body_running;
    // exchange sets the flag and returns its previous value. If it was already true, another
    // command holds it; the flag is left as it was and this call is rejected.
    if (running.exchange(true))
        return rejected("command `" + std::string(name) + "` refused: another command is still running");
    // The destructor clears the flag on every way out of the handler, exceptions included; without
    // it one failed body would refuse every later command of its kind.
    struct Release {
        std::atomic<bool>& running;
        ~Release() { running = false; }
    } release{running};
    return row->handler(Call{app, name, args});
}
