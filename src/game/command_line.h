// LaunchCommand: the game's program and arguments (program first) and its working folder, and the
// assembly that builds it from the prepared instance, the settings and the version documents.
//
// The assembly is pure: it reads no file and never fails. An element of a document that does not fit
// is skipped, and a loader jar that is missing only leaves the class path shorter.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "game/version_json.h"
#include "game/version_paths.h"
#include "core/profile.h"

struct LaunchCommand {
    std::vector<std::string> args;
    std::filesystem::path work_dir;
    // The private argument file that carries the session's system properties. The game's supervision
    // removes it once the Java launcher has read it (the first output line) or the game has ended.
    std::optional<std::filesystem::path> session_file;
};

// The placeholders of the version documents ("${name}") and their values.
using LaunchVars = std::map<std::string, std::string, std::less<>>;

// One left-to-right pass: every "${name}" of a known variable becomes its value; a value is never
// expanded again (a nick from the server may hold "${…}"), and unknown placeholders stay as written.
std::string substitute_vars(std::string_view text, const LaunchVars& vars);

// Appends what one element of a document's "game" or "jvm" list contributes: a string, or the value
// of an object whose rules allow it (a malformed "rules" member counts as no rules). Never fails.
void append_version_args(const Json& element, const LaunchVars& vars, std::vector<std::string>& out,
                         std::string_view os_name = host_profile().name);

// The same folder's windowless program ("javaw.exe" on Windows).
std::filesystem::path to_javaw_path(const std::filesystem::path& java, const PlatformProfile& profile = host_profile());

// What the assembly starts from; prepare_launch fills it.
struct CommandInputs {
    const VersionPaths& loader_paths;
    std::filesystem::path java;
    const Settings& settings;
    const AuthState& session;
    const VersionJson& loader;
    const VersionJson* parent = nullptr;  // the document the loader's inheritsFrom names, when read
    std::filesystem::path instance_dir;
    std::filesystem::path natives_dir;
    bool loader_jar_exists = false;
    const PlatformProfile& profile = host_profile();
    // When set, the session's three system properties are replaced on the command line by
    // "@<file>", and the assembly hands them back in session_properties for the file's content.
    std::optional<std::filesystem::path> session_file;
    // When set, the JVM writes its fatal-error log ("hs_err_pid<pid>.log") and its compiler replay
    // file there instead of into the working folder: "-XX:ErrorFile=<dir>/hs_err_pid%p.log" and
    // "-XX:ReplayDataFile=<dir>/replay_pid%p.log", before the player's own options.
    std::optional<std::filesystem::path> crash_log_dir;
};

struct AssembledCommand {
    LaunchCommand command;
    std::vector<std::string> session_properties;  // filled only with a session file
};

// The launch variables of these inputs, before the class path is known.
LaunchVars launch_vars(const CommandInputs& in);

AssembledCommand build_launch_command(const CommandInputs& in);
