#include "app/run_app.h"

#include <cstdio>

#include "app/dispatcher.h"
#include "app/startup.h"
#include "core/fatal.h"
#include "personal/web_view_decoders.h"
#include "personal/web_view_verdicts.h"
#include "platform/launcher_claim.h"

int run_app(int& argc, char**& argv, ShellOptions options, MemoryQuery memory) {
    // Before anything reads or writes the data folder: a second launcher beside the first would
    // rewrite "launcher.json" from its own memory over the first one's changes. A folder that cannot
    // be claimed is not run unguarded: the player is told why and the launcher ends.
    std::optional<LauncherClaim> claim;
    if (auto data = user_app_data_dir()) {
        ClaimOutcome outcome = claim_launcher_folder(*data);
        if (outcome.other_runs()) {
            if (!outcome.other_shown && gtk_init_check(&argc, &argv)) tell_launcher_already_running();
            return kExitOtherLauncherRuns;
        }
        if (!outcome.claim) {
            std::fprintf(stderr, "velmoran-launcher: %s\n", outcome.problem.c_str());
            if (gtk_init_check(&argc, &argv)) tell_data_folder_unusable(outcome.problem);
            return kExitDataFolderUnusable;
        }
        claim.emplace(std::move(*outcome.claim));
    }

    prepare_web_process_environment();
    rank_web_view_decoders();
    AppContext context;
    run_on_large_stack([&] { context = build_app_context(embedded_page_assets()); });

    if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display");
    g_set_prgname(context.package.package_name.c_str());
    g_set_application_name(context.product_name.c_str());

    ShellHandlers handlers{
        .command =
            [](const AppHandle& app, const std::string& name, const Json& args) {
                DispatchReply r = dispatch_command(app, name, args);
                return ShellHandlers::Reply{r.kind == DispatchReply::Kind::Ok, std::move(r.text)};
            },
        .close_requested = [](const App& app) { return on_close_requested(app); },
        .at_once = [](const std::string& name) { return is_window_command(name); },
        .on_check_thread = [](const std::string& name) { return is_check_command(name); },
        .web_process_ended = [](const AppHandle& app) { hold_handed_media(*app); },
    };
    auto shell = std::make_shared<GtkShell>(std::move(context), options, std::move(handlers));
    if (claim) shell->answer_show_requests(*claim);
    auto app = std::make_shared<App>();
    app->host = shell;
    app->memory = std::move(memory);

    // The window first (its page starts loading), then the setup hook on the command thread; page
    // calls wait in the command queue until the hook has returned.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<std::shared_ptr<GtkShell>, AppHandle>*>(data);
            pair->first->create_window(pair->second);
            pair->first->start_serving([app = pair->second] { setup_app(app); });
            return G_SOURCE_REMOVE;
        },
        new std::pair<std::shared_ptr<GtkShell>, AppHandle>(shell, app),
        [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<GtkShell>, AppHandle>*>(data); });

    const int code = shell->run_loop();
    finish_before_exit(*app);
    return code;
}
