// velmoran-world: the test world on its own, for the demo and for poking at it by hand. Prints the
// port, the CA file and the host names it answers for, then serves until interrupted. It carries a
// demo account (any login and password sign in), the game's payloads and a background manifest.
#include <csignal>
#include <string>
#include <cstdio>
#include <unistd.h>

#include "world/account_routes.h"
#include "world/background_routes.h"
#include "world/game_fixture.h"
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
    publish_backgrounds(world, demo_backgrounds());
    std::string hosts;
    for (const auto& host : World::hosts()) hosts += (hosts.empty() ? "" : ",") + host;
    std::printf("port=%d\nca=%s\nhosts=%s\n", world.port(), world.ca_file().c_str(), hosts.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
