// run_app: the process's start: the application context (on its 8 MiB thread), GTK, the window,
// the setup hook, then the main loop until the window closes or the launcher asks to exit.
#pragma once

#include "core/app.h"
#include "shell/gtk_shell.h"

// memory is the platform's installed-memory query handed to the core.
int run_app(int& argc, char**& argv, ShellOptions options, MemoryQuery memory);
