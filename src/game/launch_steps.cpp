/*
 * Builds the product's LaunchSteps by binding each stage to its real function; the pause stage
 * sleeps whichever thread calls it.
 */
#include "game/launch_steps.h"

#include <thread>

#include "game/game_client.h"
#include "game/game_process.h"
#include "game/java_runtime.h"
#include "game/launch_prepare.h"
#include "game/neoforge_install.h"
#include "net/account_api.h"

LaunchSteps launch_steps() {
    // Every field is filled, since the pipeline calls each stage and an empty std::function would
    // throw when called.
    return LaunchSteps{
        .post_json = http_json,
        .ensure_java = ensure_java,
        .ensure_client = ensure_client,
        .ensure_neoforge = ensure_neoforge,
        .prepare_launch = prepare_launch,
        .spawn_game = spawn_game,
        .pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}
