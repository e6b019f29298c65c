// The test world's Java runtime: packed as "bin/java" into the runtime archive, it stands in for the
// loader installer and the game. It does what its environment says:
//
//   VELMORAN_FAKE_JAVA_RECORD  a file to which each run appends one JSON line:
//                              {"args":[argv...],"cwd":"...","env":{"NAME":"value",...}}
//   VELMORAN_FAKE_JAVA_STDOUT  text written to standard output as it is (lines end in "\n")
//   VELMORAN_FAKE_JAVA_STDERR  text written to standard error as it is
//   VELMORAN_FAKE_JAVA_EXIT    the exit code (0 when unset)
//
// Started as the game (tests/world/fake_game.h) it plays the game's script instead; its record then
// also holds the content of each "@file" argument, read as the Java launcher would read it.
// Given the installer's arguments it plays NeoForge's installer instead (fake_java_installer.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "world/fake_game.h"
#include "world/fake_java_installer.h"

extern char** environ;

namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void record_run(int argc, char** argv, const char* record) {
    nlohmann::ordered_json run;
    run["args"] = nlohmann::ordered_json::array();
    for (int i = 0; i < argc; ++i) run["args"].push_back(argv[i]);
    std::error_code ec;
    run["cwd"] = std::filesystem::current_path(ec).string();
    run["env"] = nlohmann::ordered_json::object();
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) run["env"][entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    run["argfiles"] = nlohmann::ordered_json::object();
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '@') continue;
        std::ifstream file(argv[i] + 1, std::ios::binary);
        if (file) run["argfiles"][argv[i] + 1] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::ofstream(record, std::ios::app) << run.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                         << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* record = env("VELMORAN_FAKE_JAVA_RECORD"); *record) record_run(argc, argv, record);
    if (is_fake_game_run()) return run_fake_game();
    bool installer_run = false;
    int installer_exit = run_installer_role(argc, argv, installer_run);
    if (installer_run) return installer_exit;
    std::fputs(env("VELMORAN_FAKE_JAVA_STDOUT"), stdout);
    std::fflush(stdout);
    std::fputs(env("VELMORAN_FAKE_JAVA_STDERR"), stderr);
    std::fflush(stderr);
    return std::atoi(env("VELMORAN_FAKE_JAVA_EXIT"));
}
