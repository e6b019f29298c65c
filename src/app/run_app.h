// run_app: the process's start: the application context (on its 8 MiB thread), GTK, the window,
// the setup hook, then the main loop until the window closes or the launcher asks to exit.
#pragma once

#include "core/app.h"
#include "shell/gtk_shell.h"

// The exit code of a start on a data folder that another launcher holds: that launcher was asked to
// show its window, or the player was told, and nothing was read or written.
inline constexpr int kExitOtherLauncherRuns = 3;
// The exit code of a start on a data folder that cannot be claimed (its lock or socket name holds
// something that cannot be replaced, or the folder cannot be made): the player was told why, and
// nothing was read or written.
inline constexpr int kExitDataFolderUnusable = 4;

// memory is the platform's installed-memory query handed to the core. The first step takes the data
// folder (one launcher per folder, see platform/launcher_claim.h).
int run_app(int& argc, char**& argv, ShellOptions options, MemoryQuery memory);
