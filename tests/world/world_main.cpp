// velmoran-world: the test world on its own, for the demo and for poking at it by hand. Prints the
// port, the CA file and the host names it answers for, then serves until interrupted. It carries a
// demo account (any login and password sign in), the game's payloads and a background manifest.
//
// Lines on standard input switch faults while it serves (the real-window test uses them):
//   delay <host> <path> <ms>     every later request of that path waits this long first
//   clear                        no faults
//   update <version>             the content host offers this launcher release (its version document
//                                and the executable it names)
//   update none                  it offers the running version again: no update
// Each line is answered with "done" on standard output once it holds.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <cstdio>
#include <unistd.h>

#include "world/account_routes.h"
#include "world/background_routes.h"
#include "world/game_fixture.h"
#include "world/launcher_routes.h"
#include "world/world.h"

// The launcher's own release: the one running, so no update is offered.
static void offer_no_update(World& world) {
    publish_launcher_version(world, R"({"version":"1.5.4","url":"","notes":"","sha256":""})");
}

// "none", or a newer release with its executable.
static void offer_update(World& world, const std::string& version) {
    if (version == "none") {
        offer_no_update(world);
        return;
    }
    LauncherRelease release;
    release.version = version;
    release.url = "https://cdn.velmoran.net/launcher/velmoran-launcher-" + version;
    publish_launcher_release(world, release);
}

int main() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

    // Shared with the fault reader below, which may outlive main's scope.
    const auto shared_world = std::make_shared<World>(1.0);
    World& world = *shared_world;
    AccountServer account(world);
    GameFixture game(world);

    // A small pack with its overrides, so a demo Play goes through every step.
    std::vector<PackMod> mods;
    for (int i = 1; i <= 12; ++i)
        mods.push_back({"demo-mod-" + std::to_string(i) + ".jar", std::string(4096 * i, static_cast<char>('a' + i))});
    game.pack.set_overrides(Json{{"hash", game.pack.serve_overrides("overrides.zip", overrides_archive("demo"))}});
    game.pack.publish(mods);
    offer_no_update(world);
    // Two pictures beside the built-in ones, which the launcher fetches at start.
    publish_backgrounds(world, demo_backgrounds());
    std::string hosts;
    for (const auto& host : World::hosts()) hosts += (hosts.empty() ? "" : ",") + host;
    std::printf("port=%d\nca=%s\nhosts=%s\n", world.port(), world.ca_file().c_str(), hosts.c_str());
    std::fflush(stdout);

    // Never joined: the process ends with main, whatever the reader waits for.
    std::thread([world = shared_world] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string verb, host, path, version;
            long ms = 0;
            words >> verb;
            if (verb == "delay" && words >> host >> path >> ms) {
                world->fault(host, path, {.delay = std::chrono::milliseconds(ms)});
            } else if (verb == "clear") {
                world->clear_faults();
            } else if (verb == "update" && words >> version) {
                offer_update(*world, version);
            } else {
                std::printf("unknown: %s\n", line.c_str());
                std::fflush(stdout);
                continue;
            }
            std::printf("done\n");
            std::fflush(stdout);
        }
    }).detach();

    int sig = 0;
    sigwait(&set, &sig);
    // At once: an orderly stop would wait for every request a delay fault still holds.
    std::_Exit(0);
}
