#include "platform/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <system_error>

#include "platform/spawn_handles.h"

extern char** environ;

Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail(std::generic_category().message(EINVAL));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // A new session: the child is not ended with the launcher's terminal or process group. Our own
    // descriptors are close-on-exec, so only the three standard streams are set up here.
    SpawnAttributes attr;
    posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETSID);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, args[0], &actions.value, &attr.value, args.data(), environ);
    if (error != 0) return fail(std::generic_category().message(error));
    return {};
}
