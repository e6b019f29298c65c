// Programs that stand in for the video check's child (set_video_probe_program) and end with no
// answer, each the way the reproductions met it.
#pragma once

#include <filesystem>
#include <string>

enum class NoAnswer {
    KilledFromOutside,  // SIGKILL after it said it was reading the file, as the out-of-memory killer does
    CannotStart,        // exit 127 before it started, as when a library of its is missing
    PluginUnloadable,   // the real child, with a library both demuxers' plugins need unloadable: exit 2
};

std::string no_answer_name(NoAnswer how);

// Writes the program into `dir` (created) and returns its path.
std::filesystem::path unanswering_probe(const std::filesystem::path& dir, NoAnswer how);

// The real child run with the MP4 demuxer's plugin unloadable (a library it alone needs made
// unloadable): a WebM's check needs no such plugin.
std::filesystem::path probe_without_mp4_plugin(const std::filesystem::path& dir);
