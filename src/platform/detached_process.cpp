#include "platform/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <system_error>

#include "platform/spawn_handles.h"

extern char** environ;

Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail(std::generic_category().message(EINVAL));
    std::vector<std::string> texts = argv;
    auto args = spawn_pointers(texts);

    // A new session: the child is not ended with the launcher's terminal or process group. It gets the
    // three standard streams and nothing else of ours: what it inherited would pass on to the program
    // it starts in turn (the update script starts the next launcher).
    SpawnAttributes attr;
    posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETSID);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);
    close_descriptors_from(actions, 3);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, args[0], &actions.value, &attr.value, args.data(), environ);
    if (error != 0) return fail(std::generic_category().message(error));
    return {};
}
