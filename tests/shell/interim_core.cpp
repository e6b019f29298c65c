// A stand-in for the core's dispatcher and start-up hook, linked only into the shell's test
// executable while the core does not define them yet. It answers the handful of commands the window
// tests call, with the texts the dispatcher uses; the build picks the real core whenever it exists.
#include "core/dispatcher.h"
#include "core/startup.h"
#include "shell/host.h"

namespace {

DispatchReply ok(const Json& value) { return {DispatchReply::Kind::Ok, dump_compact(value)}; }

}  // namespace

void setup_app(const AppHandle& app) { app->manage(std::make_shared<AppState>(StoreShape{})); }

bool on_close_requested(const App& app) {
    auto state = app.state();
    if (!state) return true;
    auto flag = state->game_running.try_lock();
    return !flag || !**flag;
}

const std::vector<std::string_view>& command_names() {
    static const std::vector<std::string_view> names{"store_get", "app_version", "win_close", "win_is_maximized",
                                                     "app_set_last_server"};
    return names;
}

DispatchReply dispatch_command(const AppHandle& app, std::string_view name, const Json& args) {
    Host& host = *app->host;
    if (name == "store_get")
        return ok(Json{{"settings", Json::object()}, {"skin", nullptr}, {"backgrounds", Json::array()},
                       {"lastVersion", "1.21.1"}, {"lastServer", ""}, {"auth", nullptr}});
    if (name == "app_version") return ok("1.5.4");
    if (name == "win_close") {
        host.window_request_close();
        return ok(nullptr);
    }
    if (name == "win_is_maximized") return ok(host.window_is_maximized().value_or(false));
    if (name == "app_set_last_server") {
        if (!args.contains("id"))
            return {DispatchReply::Kind::Rejected,
                    "invalid args `id` for command `app_set_last_server`: missing required key `id`"};
        return ok(nullptr);
    }
    return {DispatchReply::Kind::Rejected, "command `" + std::string(name) + "` not found"};
}
