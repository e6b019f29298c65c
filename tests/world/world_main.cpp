// velmoran-world: the test world on its own, for the demo and for poking at it by hand. Prints the
// port, the CA file and the host names it answers for, then serves until interrupted. It carries a
// demo account (any login and password sign in) and the game's payloads.
#include <csignal>
#include <string>
#include <vector>
#include <cstdio>
#include <unistd.h>

#include "world/account_routes.h"
#include "world/game_fixture.h"
#include "world/launcher_routes.h"
#include "world/world.h"

int main() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

    World world(1.0);
    AccountServer account(world);
    GameFixture game(world);

    // A small pack with its overrides, so a demo Play goes through every step.
    std::vector<PackMod> mods;
    for (int i = 1; i <= 12; ++i)
        mods.push_back({"demo-mod-" + std::to_string(i) + ".jar", std::string(4096 * i, static_cast<char>('a' + i))});
    game.pack.set_overrides(Json{{"hash", game.pack.serve_overrides("overrides.zip", overrides_archive("demo"))}});
    game.pack.publish(mods);
    // The launcher's own release: the one running, so no update is offered.
    publish_launcher_version(world, R"({"version":"1.5.4","url":"","notes":"","sha256":""})");
    std::string hosts;
    for (const auto& host : World::hosts()) hosts += (hosts.empty() ? "" : ",") + host;
    std::printf("port=%d\nca=%s\nhosts=%s\n", world.port(), world.ca_file().c_str(), hosts.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
