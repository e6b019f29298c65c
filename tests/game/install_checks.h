// Shared by the game's world tests: an App pointed at a temporary game folder, and checks of what an
// install left on disk.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/hashing.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "world/game_fixture.h"
#include "world/world.h"

extern char** environ;

// "game:progress" events as (stage, done, total).
struct StageEvent {
    std::string stage;
    std::uint64_t done = 0, total = 0;
    bool operator==(const StageEvent&) const = default;
};

inline std::vector<StageEvent> stage_events(const FakeHost& host) {
    std::vector<StageEvent> out;
    for (const auto& e : host.events_named("game:progress")) {
        Json p = Json::parse(e.payload);
        out.push_back({p["stage"], p["done"], p["total"]});
    }
    return out;
}

// The stage names with repeats in a row folded: the pool's timed reports vary in number.
inline std::vector<std::string> stage_names(const FakeHost& host) {
    std::vector<std::string> out;
    for (const auto& e : stage_events(host))
        if (out.empty() || out.back() != e.stage) out.push_back(e.stage);
    return out;
}

inline bool is_subsequence(const std::vector<StageEvent>& wanted, const std::vector<StageEvent>& all) {
    std::size_t i = 0;
    for (const auto& e : all)
        if (i < wanted.size() && e == wanted[i]) ++i;
    return i == wanted.size();
}

inline std::optional<std::string> file_sha1(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return sha1_hex(read_file(path));
}

inline bool is_executable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Runs a program with an argument vector and extra environment entries; its exit status.
inline int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A started App whose game folder is a fresh temporary folder.
struct GameApp {
    TestApp t;
    std::filesystem::path game_dir = t.dir.path() / "game";
    AppState& state = t.start();
};
