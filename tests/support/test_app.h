// A launcher App over a FakeHost and a temporary application-data folder, for headless command tests.
#pragma once

#include <memory>

#include "core/app.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

struct TestApp {
    TempDir dir;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    AppHandle app = std::make_shared<App>();

    // memory_mib: what the installed-memory query answers (nothing = the query fails).
    explicit TestApp(std::optional<std::uint64_t> memory_mib = 16384);

    std::filesystem::path data_dir() const { return *host->data_dir; }
    std::filesystem::path store_file() const { return data_dir() / "launcher.json"; }

    // Runs setup_app with start-up services that do nothing.
    AppState& start();
    AppState& state() const { return *app->state(); }
};
