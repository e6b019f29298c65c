/*
 * Builds the game's argv from prepared inputs without touching the file system. launch_vars gives
 * the placeholder values, and build_launch_command adds the class path to them. It then lays down
 * the memory and tuning options, the crash-log folder, the player's JVM options, the session
 * properties, each document's jvm list, the class path unless one is already present, the main
 * class, the game lists and the window size. A final pass drops demo and quick-play flags, and the
 * program is switched to the windowless Java when its file name is the plain one.
 */
#include "game/command_line.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/record_reader.h"
#include "core/text.h"
#include "game/rules.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLauncherName = "VelmoranLauncher";
constexpr std::string_view kLauncherVersion = "1.0.0";

// Fixed G1 garbage-collector tuning, placed ahead of the player's own options, which therefore
// come later on the command line.
constexpr std::array<std::string_view, 18> kTuningOptions = {
    "-XX:+UseG1GC",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=200",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:G1NewSizePercent=20",
    "-XX:G1MaxNewSizePercent=40",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4",
    "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90",
    "-XX:G1RSetUpdatingPauseTimePercent=5",
    "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem",
    "-XX:MaxTenuringThreshold=1",
    "-XX:+DisableExplicitGC",
    "-XX:+UseStringDeduplication",
    "-XX:+OptimizeStringConcat",
};

// Flags that cleaned() removes together with an empty value right after them; their placeholders
// are always filled with empty text.
constexpr std::array<std::string_view, 4> kQuickPlayOptions = {
    "--quickPlayPath", "--quickPlaySingleplayer", "--quickPlayMultiplayer", "--quickPlayRealms"};

// Linux file names are bytes and go to argv as they are.
std::string text_of(const fs::path& path) { return path.string(); }

// The rules of an argument object; anything that does not read as a list of rules counts as none.
std::optional<std::vector<Rule>> element_rules(const Json& element) {
    // A missing or non-array "rules" gives nullopt, and a single rule that fails to read discards
    // the whole list, not just that rule.
    auto found = element.find("rules");
    if (found == element.end() || !found->is_array()) return std::nullopt;
    std::vector<Rule> rules;
    for (const Json& value : *found) {
        auto rule = read_record_value<Rule>(value);
        if (!rule) return std::nullopt;
        rules.push_back(std::move(*rule));
    }
    return rules;
}

void append_doc_args(const VersionJson* doc, std::optional<std::vector<Json>> Args::*list, const LaunchVars& vars,
                     std::vector<std::string>& out, std::string_view os_name) {
    // Any missing level gives nothing: no document, no arguments block, or no list under the
    // chosen member.
    if (!doc || !doc->arguments || !(*doc->arguments.*list)) return;
    for (const Json& element : *(*doc->arguments.*list)) append_version_args(element, vars, out, os_name);
}

// Parent libraries come first, then the loader's, then the loader's own jar only when it inherits
// nothing and the jar exists. The set keeps the first occurrence of each path, so a library listed
// by both documents appears once, at the parent's position.
std::vector<std::string> class_path_entries(const CommandInputs& in) {
    std::vector<std::string> entries;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string entry) {
        if (seen.insert(entry).second) entries.push_back(std::move(entry));
    };
    auto add_libraries = [&](const VersionJson& doc) {
        for (const LibEntry& lib : doc.libraries) {
            // Libraries are filtered by the profile's name, the same OS name the argument rules
            // use.
            if (!rules_allow(lib.rules, in.profile.name)) continue;
            if (!lib.downloads || !lib.downloads->artifact || !lib.downloads->artifact->path) continue;
            add(text_of(join_in_profile(in.profile, in.loader_paths.libraries, *lib.downloads->artifact->path)));
        }
    };
    if (in.parent) add_libraries(*in.parent);
    add_libraries(in.loader);
    if (!in.loader.inheritsFrom && in.loader_jar_exists) add(text_of(in.loader_paths.jar));
    return entries;
}

std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> cleaned(std::vector<std::string> list) {
    // std::erase removes every "--demo", whichever list put it there.
    std::erase(list, "--demo");
    std::vector<std::string> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::find(kQuickPlayOptions.begin(), kQuickPlayOptions.end(), list[i]) != kQuickPlayOptions.end()) {
            // The empty argument that follows is consumed with the flag: ["--quickPlayPath", "",
            // "x"] leaves ["x"]; a non-empty value stays as an argument of its own.
            if (i + 1 < list.size() && list[i + 1].empty()) ++i;
            continue;
        }
        out.push_back(std::move(list[i]));
    }
    return out;
}

}  // namespace

// Text after the last placeholder, or after an unclosed "${", is copied as it is by the final
// append.
std::string substitute_vars(std::string_view text, const LaunchVars& vars) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("${", at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        // The name is everything between "${" and the first "}", so "${a${b}" first looks up
        // "a${b".
        auto var = vars.find(text.substr(open + 2, close - open - 2));
        if (var != vars.end()) {
            out += var->second;
            at = close + 1;
        } else {
            // Unknown: keep "${" and look for the next placeholder right after it, so that
            // "${a${b}" still fills ${b}.
            out += "${";
            at = open + 2;
        }
    }
    out.append(text.substr(at));
    return out;
}

void append_version_args(const Json& element, const LaunchVars& vars, std::vector<std::string>& out,
                         std::string_view os_name) {
    if (element.is_string()) {
        out.push_back(substitute_vars(element.get_ref<const std::string&>(), vars));
        return;
    }
    // Numbers, booleans and other elements that are neither strings nor objects add nothing.
    if (!element.is_object()) return;
    if (!rules_allow(element_rules(element), os_name)) return;
    auto value = element.find("value");
    if (value == element.end()) return;
    if (value->is_string()) {
        out.push_back(substitute_vars(value->get_ref<const std::string&>(), vars));
    } else if (value->is_array()) {
        // Non-string entries of a value array are skipped one by one; the rest of the object still
        // counts.
        for (const Json& piece : *value)
            if (piece.is_string()) out.push_back(substitute_vars(piece.get_ref<const std::string&>(), vars));
    }
}

fs::path to_javaw_path(const fs::path& java, const PlatformProfile& profile) {
    // With '/' separators the host path type can split the path, so the parent folder is joined
    // with the windowless name.
    if (profile.separator == '/') return java.parent_path() / profile.windowless_java_program;
    // A Windows text: this build's path type does not split at "\".
    std::string text = java.string();
    const std::size_t slash = text.find_last_of("\\/");
    // A path with no separator leaves an empty prefix, so "java.exe" becomes just the windowless
    // name.
    text.erase(slash == std::string::npos ? 0 : slash + 1);
    return text + std::string(profile.windowless_java_program);
}

LaunchVars launch_vars(const CommandInputs& in) {
    const Settings& s = in.settings;
    // "legacy" is used only when neither the loader nor its parent names an asset index; the
    // loader's own value wins.
    std::string assets_index = "legacy";
    if (in.loader.assets)
        assets_index = *in.loader.assets;
    else if (in.parent && in.parent->assets)
        assets_index = *in.parent->assets;
    // classpath stays empty here, and the quick-play values are always empty, which lets cleaned()
    // drop those flags.
    return LaunchVars{
        {"natives_directory", text_of(in.natives_dir)},
        {"library_directory", text_of(in.loader_paths.libraries)},
        {"classpath_separator", std::string(1, in.profile.class_path_separator)},
        {"launcher_name", std::string(kLauncherName)},
        {"launcher_version", std::string(kLauncherVersion)},
        {"version_name", in.loader.id},
        {"game_directory", text_of(in.instance_dir)},
        {"assets_root", text_of(join_in_profile(in.profile, in.loader_paths.game_dir, "assets"))},
        {"game_assets", text_of(in.loader_paths.legacy_assets)},
        {"assets_index_name", assets_index},
        {"user_properties", "{}"},
        {"version_type", in.loader.type},
        {"resolution_width", std::to_string(s.resolutionW)},
        {"resolution_height", std::to_string(s.resolutionH)},
        {"auth_player_name", in.session.nick},
        {"auth_uuid", in.session.uuid},
        // The game's own session fields get dummies: the session reaches the mods through the
        // velmoran.auth properties and the environment.
        {"auth_access_token", "0"},
        {"auth_session", "token:0"},
        {"user_type", "legacy"},
        {"clientid", ""},
        {"auth_xuid", ""},
        {"classpath", ""},
        {"quickPlayPath", ""},
        {"quickPlaySingleplayer", ""},
        {"quickPlayMultiplayer", ""},
        {"quickPlayRealms", ""},
    };
}

AssembledCommand build_launch_command(const CommandInputs& in) {
    const Settings& s = in.settings;
    LaunchVars vars = launch_vars(in);
    const std::string class_path = join(class_path_entries(in), in.profile.class_path_separator);
    // Set before any document list is expanded, so "${classpath}" in a jvm list receives the
    // joined text.
    vars["classpath"] = class_path;

    std::vector<std::string> list;
    // The maximum heap comes from the settings in megabytes (memoryMb 4096 gives -Xmx4096M), while
    // the initial heap is fixed at 512M.
    list.push_back("-Xmx" + std::to_string(s.memoryMb) + "M");
    list.push_back("-Xms512M");
    list.insert(list.end(), kTuningOptions.begin(), kTuningOptions.end());
    list.insert(list.end(), {"-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8"});
    list.push_back("-Djava.library.path=" + text_of(in.natives_dir));
    list.push_back("-Dminecraft.launcher.brand=" + std::string(kLauncherName));
    list.push_back("-Dminecraft.launcher.version=" + std::string(kLauncherVersion));
    if (in.loader.inheritsFrom) {
        list.push_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
        list.push_back("-Dfml.ignorePatchDiscrepancies=true");
    }
    if (in.crash_log_dir) {
        // A crash log lists every JVM option, the session's properties from the argument file among
        // them, and the replay file may hold the strings of the classes being compiled. In the working
        // folder anyone could read them (created 0644); in the private folder only the player can. The
        // JVM expands "%p" and "%%" in these names, so a "%" of the folder is doubled. An option of
        // the player's own comes later and wins.
        std::string dir;
        // A folder "/tmp/50%" becomes "/tmp/50%%", which the JVM turns back into a single "%".
        for (char c : text_of(*in.crash_log_dir)) dir += c == '%' ? std::string("%%") : std::string(1, c);
        // The profile's separator is added only when the folder doesn't already end in one.
        if (!dir.empty() && dir.back() != in.profile.separator) dir += in.profile.separator;
        list.push_back("-XX:ErrorFile=" + dir + "hs_err_pid%p.log");
        list.push_back("-XX:ReplayDataFile=" + dir + "replay_pid%p.log");
    }
    // The player's own options, split at Unicode white space; quotes are ordinary characters.
    for (std::string_view piece : split_ws(s.jvmArgs)) list.emplace_back(piece);

    AssembledCommand out;
    std::vector<std::string> session = {"-Dvelmoran.auth.token=" + in.session.token,
                                        "-Dvelmoran.auth.nick=" + in.session.nick,
                                        "-Dvelmoran.auth.uuid=" + in.session.uuid};
    if (in.session_file) {
        // The token on the command line would be readable by every local user; the Java launcher
        // reads the same properties from a file only we can open.
        list.push_back("@" + text_of(*in.session_file));
        out.session_properties = std::move(session);
    } else {
        list.insert(list.end(), session.begin(), session.end());
    }

    append_doc_args(in.parent, &Args::jvm, vars, list, in.profile.name);
    append_doc_args(&in.loader, &Args::jvm, vars, list, in.profile.name);
    // If a module path or the exact joined class path text is already an argument, the -cp pair is
    // left out so it isn't given twice.
    if (!contains(list, "-p") && !contains(list, "--module-path") && !contains(list, class_path)) {
        list.push_back("-cp");
        list.push_back(class_path);
    }
    // Everything before the main class goes to the JVM, and everything after it goes to the game.
    list.push_back(in.loader.mainClass);
    append_doc_args(in.parent, &Args::game, vars, list, in.profile.name);
    append_doc_args(&in.loader, &Args::game, vars, list, in.profile.name);
    if (s.fullscreen) {
        list.push_back("--fullscreen");
    } else {
        list.insert(list.end(), {"--width", std::to_string(s.resolutionW), "--height", std::to_string(s.resolutionH)});
    }
    // Cleaning runs last, over JVM and game arguments alike, so it also catches flags that a
    // document added.
    list = cleaned(std::move(list));

    fs::path program = in.java;
    // Only a profile with a distinct windowless program is considered, and only when the program's
    // file name is exactly the plain one; a path to any other program is kept as given.
    if (in.profile.windowless_java_program != in.profile.java_program) {
        const std::string text = in.java.string();
        // On a '/' profile only '/' splits the path; otherwise both separators do.
        const std::size_t slash = text.find_last_of(in.profile.separator == '/' ? "/" : "\\/");
        const std::string_view name = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
        if (name == in.profile.java_program) program = to_javaw_path(in.java, in.profile);
    }

    out.command.args.reserve(list.size() + 1);
    // The program comes first, ahead of every argument.
    out.command.args.push_back(text_of(program));
    for (std::string& arg : list) out.command.args.push_back(std::move(arg));
    out.command.work_dir = in.instance_dir;
    out.command.session_file = in.session_file;
    return out;
}
