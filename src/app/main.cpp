// The launcher's process entry: hands the main thread to the shell.
#include <cstring>

#include "platform/memory.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
    ShellOptions options;
#ifdef VELMORAN_SHELL_TEST_HOOKS
    // The test executable only: WebKitWebDriver starts it with --automation.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    options.test_messages = true;
#endif
    return run_app(argc, argv, options, system_memory_query());
}
