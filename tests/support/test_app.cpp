/*
 * Builds the test App over a FakeHost whose data folder lies inside this TestApp's TempDir and
 * whose memory query answers memory_mib.
 */
#include "support/test_app.h"

#include "app/startup.h"

TestApp::TestApp(std::optional<std::uint64_t> memory_mib) {
    host->data_dir = dir.path() / "data" / "community.velmoran.launcher";
    app->host = host;
    app->memory = [memory_mib] { return memory_mib; };
}

AppState& TestApp::start() {
    StartupServices quiet{.ensure_builtin_assets = [](const App&) {}, .sync_background_manifest = [](AppHandle) {}};
    setup_app(app, quiet);
    return state();
}
