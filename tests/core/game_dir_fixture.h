// An app whose application-data folder sits in a fresh temporary tree, so that the default game
// folder is <tmp>/share/Velmoran Launcher/game.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/app.h"
#include "platform/memory.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

struct GameDirFixture : ::testing::Test {
    TempDir tmp;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    AppHandle app = std::make_shared<App>();
    std::filesystem::path default_dir = tmp / "share" / "Velmoran Launcher" / "game";

    GameDirFixture() {
        host->data_dir = tmp / "share" / "community.velmoran.launcher";
        app->host = host;
        app->memory = fixed_memory(16384);
    }
};
