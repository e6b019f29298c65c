// The launcher's process entry: hands the main thread to the shell.
#include <sys/sysinfo.h>

#include <cstdint>
#include <cstring>

#include "shell/run_app.h"

namespace {

std::optional<std::uint64_t> installed_memory_mb() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(info.totalram) * info.mem_unit) >> 20;
}

}  // namespace

int main(int argc, char** argv) {
    ShellOptions options;
#ifdef VELMORAN_SHELL_TEST_HOOKS
    // The test executable only: WebKitWebDriver starts it with --automation.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    options.test_messages = true;
#endif
    return run_app(argc, argv, options, installed_memory_mb);
}
