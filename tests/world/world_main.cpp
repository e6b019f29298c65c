// velmoran-world: the test world on its own, for the demo and for poking at it by hand. Prints the
// port and the CA file, then serves until interrupted.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "world/world.h"

int main() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

    World world(1.0);
    std::printf("port=%d\nca=%s\n", world.port(), world.ca_file().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
