#include "support/unanswering_probe.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path write_program(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::create_directories(dir);
    const fs::path program = dir / name;
    std::ofstream(program) << "#!/bin/sh\n" << body;
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program;
}

// The real child with these libraries found first, each an empty file that does not load.
fs::path real_child_without(const fs::path& dir, const std::string& name, const std::string& library) {
    const fs::path libraries = dir / (name + "-libraries");
    fs::create_directories(libraries);
    std::ofstream(libraries / library).flush();
    // The real child beside this program, whatever stands in for it now.
    const fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "velmoran-video-probe";
    return write_program(dir, name, "LD_LIBRARY_PATH='" + libraries.string() + "' exec '" + child.string() + "' \"$@\"\n");
}

}  // namespace

std::string no_answer_name(NoAnswer how) {
    switch (how) {
        case NoAnswer::KilledFromOutside: return "killed from outside";
        case NoAnswer::CannotStart: return "cannot start";
        case NoAnswer::PluginUnloadable: return "a plugin unloadable";
    }
    return "";
}

fs::path unanswering_probe(const fs::path& dir, NoAnswer how) {
    switch (how) {
        case NoAnswer::KilledFromOutside:
            // Started ("s"), let go (a byte on descriptor 3), reading, then killed.
            return write_program(dir, "killed", "printf s\nhead -c 1 <&3 >/dev/null\nprintf 'reading\\n'\nkill -KILL $$\n");
        case NoAnswer::CannotStart:
            return write_program(dir, "cannot-start", "exit 127\n");
        case NoAnswer::PluginUnloadable:
            return real_child_without(dir, "no-riff", "libgstriff-1.0.so.0");
    }
    return {};
}

fs::path probe_without_mp4_plugin(const fs::path& dir) { return real_child_without(dir, "no-rtp", "libgstrtp-1.0.so.0"); }
