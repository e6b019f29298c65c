// What the places that start processes share: owners of posix_spawn's two option objects, the rule
// for the descriptors a child gets, and the child's environment.
#pragma once

#include <spawn.h>

#include <string>
#include <utility>
#include <vector>

struct SpawnActions {
    posix_spawn_file_actions_t value;
    SpawnActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Closes in the child every descriptor from `first` up, whatever its close-on-exec flag: ours are
// close-on-exec, but libraries open some without it (/dev/urandom, a pipe), and one of those would
// reach the program and every program it starts. Added after the child's own descriptors are set up.
inline void close_descriptors_from(SpawnActions& actions, int first) {
    posix_spawn_file_actions_addclosefrom_np(&actions.value, first);
}

// This process's environment with `added` put over it (replacing same-named variables).
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added);

// The NUL-ended pointer array of texts that posix_spawn takes; valid while `texts` is unchanged.
std::vector<char*> spawn_pointers(std::vector<std::string>& texts);
