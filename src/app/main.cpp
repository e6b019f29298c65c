// The launcher's process entry: hands the main thread to the shell.
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/memory.h"
#include "app/run_app.h"
#include "personal/video_probe.h"

#ifdef VELMORAN_SHELL_TEST_HOOKS
#include "net/transport_override.h"

namespace {

// The test build only: --world=<port>,<CA file>,<host>,<host>… points those hosts at a loopback
// test world (the demo). The shipped executable has no such option.
void point_at_world(std::string_view spec) {
    TransportOverride override;
    std::size_t field = 0;
    while (!spec.empty()) {
        const std::size_t comma = spec.find(',');
        const std::string value(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
        if (field == 0) {
            override.hosts[""] = std::stoi(value);
        } else if (field == 1) {
            override.ca_file = value;
        } else {
            override.hosts[value] = override.hosts[""];
        }
        ++field;
    }
    override.hosts.erase("");
    set_transport_override(std::move(override));
}

}  // namespace
#endif

int main(int argc, char** argv) {
    ShellOptions options;
#ifdef VELMORAN_SHELL_TEST_HOOKS
    // The test executable only: WebKitWebDriver starts it with --automation.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strncmp(argv[i], "--world=", 8) == 0) point_at_world(argv[i] + 8);
        // --video-check-seconds=<n>: a video's measuring child may take n seconds of processor and of
        // wall time (a test that closes the window while one runs).
        if (std::strncmp(argv[i], "--video-check-seconds=", 22) == 0) {
            const auto seconds = std::chrono::seconds(std::stoi(argv[i] + 22));
            set_video_probe_limits({.memory_bytes = kVideoProbeLimits.memory_bytes, .cpu = seconds, .wall = seconds});
        }
        // --video-check-coded-size: videos are measured by their coded sizes alone, so that one the web
        // view shows past the bounds by its pixel aspect ratio reaches the page's own guard.
        if (std::strcmp(argv[i], "--video-check-coded-size") == 0) set_video_probe_coded_size_only(true);
    }
    options.test_messages = true;
#endif
    return run_app(argc, argv, options, system_memory_query());
}
