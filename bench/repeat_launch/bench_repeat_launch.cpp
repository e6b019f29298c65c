// The repeat launch: "game_launch" to the game's spawn on an install that is already complete, against
// a bare `find -printf '%s\n'` over the same asset objects, libraries and mods, timed in the same run.
//
// The install is full size (3,900 asset objects, 60 libraries, 200 mods, a config overrides archive),
// generated from a fixed seed, served by the test world and installed by a first, untimed launch into
// the cache folder given as the first argument; a later run finds it there and only re-checks it.
// Then rounds of one launch as the first Play after the launcher started (no file digest remembered),
// one more as a second Play of the same session (shown, not counted) and three `find` passes, warm
// page cache; the launches and the finds take turns going first. The ratio is median over median,
// each printed with its minimum and maximum.
// The pipeline's fixed pauses between stages are waits, not work: they are left out of the launcher's
// time and their sum is shown beside it. Prints "repeat_launch ratio=<x> target=<=5.00 met|missed …";
// the time of every stage goes to stderr.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/figures.h"
#include "core/constants.h"
#include "core/game_folders.h"
#include "game/copy_dir.h"
#include "game/game_client.h"
#include "game/launch_command.h"
#include "game/launch_steps.h"
#include "game/legacy_assets.h"
#include "game/mod_list.h"
#include "game/mod_sync.h"
#include "game/mods_mirror.h"
#include "game/overrides_sync.h"
#include "net/download_pool.h"
#include "net/file_digests.h"
#include "net/hashing.h"
#include "support/fake_host.h"
#include "support/test_app.h"
#include "world/account_routes.h"
#include "world/game_fixture.h"
#include "world/world.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kAssets = 3900;
constexpr int kLibraries = 60;
constexpr int kMods = 200;
constexpr int kConfigFiles = 120;
constexpr int kRounds = 7;
constexpr int kFindsPerRound = 3;
constexpr double kTarget = 5.0;
// Changes whenever the generated install does: an older cache is then thrown away (the hashes of the
// world's documents are added to it at run time).
constexpr const char* kGeneration =
    "repeat-launch install v1: 3900 assets, 60 libraries, 200 mods, 120 configs\n";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the generated install: fixed seed, our own arithmetic, so every run and build gets the same bytes

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Spread evenly on a log scale: as many files between 20 and 200 KB as between 200 KB and 2 MB.
    std::size_t log_uniform(double lo, double hi) {
        return static_cast<std::size_t>(std::exp(std::log(lo) + unit() * (std::log(hi) - std::log(lo))));
    }
    std::string bytes(std::size_t size) {
        std::string out(size, '\0');
        for (std::size_t k = 0; k < size; k += 8) {
            const std::uint64_t v = next();
            std::memcpy(out.data() + k, &v, std::min<std::size_t>(8, size - k));
        }
        return out;
    }
};

struct Install {
    std::vector<GameFixture::Library> libraries;
    std::vector<GameFixture::Asset> assets;
    std::vector<PackMod> mods;
    std::string overrides_zip;
};

Install generate() {
    Rng rng{20240611};
    Install out;
    const char* kinds[] = {
        "sounds/block",    "sounds/mob", "sounds/ambient", "textures/block", "textures/item",
        "textures/entity", "lang",       "models",         "shaders",        "music"};
    for (int i = 0; i < kAssets; ++i) {
        // Mostly a few KB to a few tens of KB; one in twenty is a long sound of up to 400 KB.
        const std::size_t size =
            rng.unit() < 0.95 ? rng.log_uniform(1'000, 48'000) : rng.log_uniform(48'000, 400'000);
        const std::string name =
            std::string("game/") + kinds[i % std::size(kinds)] + "/asset_" + std::to_string(i) + ".bin";
        out.assets.push_back({name, rng.bytes(size)});
    }
    for (int i = 0; i < kLibraries; ++i) {
        const std::string id = "lib" + std::to_string(i);
        const std::string path = "org/velmoran/bench/" + id + "/1." + std::to_string(i % 7) + "/" + id +
                                 "-1." + std::to_string(i % 7) + ".jar";
        std::string bytes = rng.bytes(rng.log_uniform(50'000, 2'000'000));
        std::string sha1 = sha1_hex(bytes);
        out.libraries.push_back({"org.velmoran.bench:" + id + ":1." + std::to_string(i % 7), path,
                                 GameFile{"https://" + std::string(velmoran::kLibrariesHost) + "/" + path,
                                          std::move(bytes), std::move(sha1)},
                                 nullptr});
    }
    for (int i = 0; i < kMods; ++i) {
        const std::string name =
            "pack-mod-" + std::to_string(i) + "-1.21.1-" + std::to_string(1 + i % 9) + ".0.jar";
        out.mods.push_back({name, rng.bytes(rng.log_uniform(20'000, 5'000'000))});
    }
    std::vector<PackEntry> configs;
    const char* folders[] = {"config", "config/pack", "kubejs/server_scripts", "kubejs/startup_scripts",
                             "defaultconfigs"};
    for (int i = 0; i < kConfigFiles; ++i) {
        const std::string folder = folders[i % std::size(folders)];
        const std::string ext = folder.starts_with("kubejs") ? ".js" : ".toml";
        std::string text;
        const std::size_t size = rng.log_uniform(200, 8'000);
        while (text.size() < size)
            text +=
                "option_" + std::to_string(text.size()) + " = " + std::to_string(rng.next() % 1000) + "\n";
        configs.push_back({folder + "/file_" + std::to_string(i) + ext, std::move(text)});
    }
    out.overrides_zip = make_zip(configs);
    return out;
}

// ---- the launcher under test

// What one launch reported: the progress stages as they began, and the moment the game was started.
struct LaunchTrace {
    Clock::time_point start;
    std::vector<std::pair<std::string, Clock::time_point>> stages;
    std::optional<Clock::time_point> spawned;
};

// A FakeHost that also notes when each progress stage begins.
class TimingHost : public FakeHost {
public:
    void emit(std::string_view event, std::string payload_json) override {
        if (event == "game:progress") {
            const auto now = Clock::now();
            std::string stage = Json::parse(payload_json)["stage"].get<std::string>();
            std::lock_guard g(mutex_);
            if (trace_.stages.empty() || trace_.stages.back().first != stage)
                trace_.stages.emplace_back(stage, now);
        }
        const bool failed = event == "game:error";
        FakeHost::emit(event, std::move(payload_json));
        if (failed) {
            std::lock_guard g(mutex_);
            failed_ = true;
            cv_.notify_all();
        }
    }
    void begin(Clock::time_point start) {
        std::lock_guard g(mutex_);
        trace_ = LaunchTrace{start, {}, {}};
        failed_ = false;
    }
    void spawned(Clock::time_point at) {
        {
            std::lock_guard g(mutex_);
            trace_.spawned = at;
        }
        cv_.notify_all();
    }
    // The trace once the game has been started; nothing when the launch failed first or took too long.
    std::optional<LaunchTrace> wait_spawned(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return trace_.spawned.has_value() || failed_; });
        if (!trace_.spawned) return std::nullopt;
        return trace_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    LaunchTrace trace_;
    bool failed_ = false;
};

struct Bench {
    fs::path root;
    World world{1.0};
    GameFixture game{world};
    AccountServer account{world};
    std::shared_ptr<TimingHost> host = std::make_shared<TimingHost>();
    TestApp t;
    AppState* state = nullptr;
    fs::path game_dir = root / "game";
    std::atomic<std::int64_t> paused_ms{0};
    std::string loader_id;

    explicit Bench(fs::path cache) : root(std::move(cache)) {}

    // Starts the launcher on the cache's application-data folder.
    void open() {
        host->data_dir = root / "data" / "community.velmoran.launcher";
        t.host = host;
        t.app->host = host;
        state = &t.start();
        auto store = state->store.lock();
        store->auth = AuthState{AccountServer::kToken, "Stored", "stored-uuid"};
        store->lastVersion = game.version_id;
        store->settings.gameDir = game_dir.string();
    }

    LaunchSteps steps() {
        LaunchSteps s = launch_steps();
        s.pause = [this](std::chrono::milliseconds pause) { paused_ms += pause.count(); };
        s.ensure_neoforge = [this, real = s.ensure_neoforge](const AppHandle& app, const fs::path& dir,
                                                             const fs::path& java) {
            auto loader = real(app, dir, java);
            if (loader) loader_id = *loader;
            return loader;
        };
        // The real spawn: the test world's game starts, and the clock stops once it has.
        s.spawn_game = [this, real = s.spawn_game](const LaunchCommand& command, const AuthState& session,
                                                   const AppHandle& app) {
            auto started = real(command, session, app);
            host->spawned(Clock::now());
            return started;
        };
        return s;
    }

    // One Play to the game's start; waits until that game has ended and both flags are clear.
    std::optional<LaunchTrace> launch() {
        const std::size_t errors = host->events_named("game:error").size();
        const std::size_t exits = host->events_named("game:exit").size();
        paused_ms = 0;
        const auto start = Clock::now();
        host->begin(start);
        auto answer = game_launch_with(t.app, *state, steps());
        if (!answer || *answer != Json::parse(R"({"ok":true})")) {
            std::fprintf(stderr, "game_launch refused: %s\n",
                         answer ? answer->dump().c_str() : answer.error().c_str());
            return std::nullopt;
        }
        auto trace = host->wait_spawned(600s);
        for (int i = 0; i < 60000; ++i) {
            if (host->events_named("game:error").size() > errors) break;
            if (host->events_named("game:exit").size() > exits && !*state->game_running.lock() &&
                !*state->launch_busy.lock())
                break;
            std::this_thread::sleep_for(1ms);
        }
        if (auto e = host->events_named("game:error"); e.size() > errors) {
            std::fprintf(stderr, "launch failed: %s\n", e.back().payload.c_str());
            return std::nullopt;
        }
        if (!trace || *state->game_running.lock() || *state->launch_busy.lock()) {
            std::fprintf(stderr, "the launch did not reach the game, or the game did not end\n");
            return std::nullopt;
        }
        return trace;
    }
};

// ---- the floor

double run_find(const std::vector<fs::path>& folders) {
    std::vector<std::string> args{"find"};
    for (const auto& f : folders) args.push_back(f.string());
    args.insert(args.end(), {"-printf", "%s\n"});
    const bench::ChildRun r = bench::run_child(args);
    return r.exit_code == 0 ? r.wall_s * 1000 : -1;
}

struct Count {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

Count count_files(const fs::path& folder) {
    Count c;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            ++c.files;
            c.bytes += e.file_size();
        }
    return c;
}

// ---- reporting

// Stage durations of one launch: from each stage's start to the next one's, the last to the spawn.
std::vector<std::pair<std::string, double>> stage_times(const LaunchTrace& trace) {
    std::vector<std::pair<std::string, double>> out;
    Clock::time_point from = trace.start;
    std::string name = "(session: validate, launch grant)";
    for (const auto& [stage, at] : trace.stages) {
        out.emplace_back(name, ms(at - from));
        name = stage;
        from = at;
    }
    out.emplace_back(name + " -> spawned", ms(*trace.spawned - from));
    return out;
}

template <class F>
double median_ms(int times, F&& body) {
    std::vector<double> took;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        body();
        took.push_back(ms(Clock::now() - start));
    }
    return median(took);
}

// Pads a UTF-8 label to a width in characters (the stage names are not ASCII).
std::string padded(const std::string& label, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char c : label) chars += (c & 0xC0) != 0x80;
    return label + std::string(chars < width ? width - chars : 0, ' ');
}

// The launch's larger parts called one by one, so that the time inside the client, loader and
// instance stages can be told apart (on a repeat launch no progress event splits them).
void report_parts(Bench& b) {
    const fs::path game = b.game_dir;
    const fs::path instance = game / "instances" / b.loader_id;
    std::vector<fs::path> mods;
    for (const auto& e : fs::directory_iterator(game / "mods"))
        if (e.path().extension() == ".jar") mods.push_back(e.path());
    std::vector<std::pair<fs::path, fs::path>> legacy;
    for (const auto& a : b.game.assets) {
        const std::string h = a.hash();
        legacy.emplace_back(game / "assets" / "objects" / h.substr(0, 2) / h,
                            game / "assets" / "virtual" / "legacy" / a.name);
    }

    std::fprintf(stderr, "parts, each called alone (median of 3, ms):\n");
    const auto part = [](const char* name, double took) {
        std::fprintf(stderr, "  %s %9.1f\n", padded(name, 50).c_str(), took);
    };
    part("claim_game_folders (links; leftovers of every write folder)",
         median_ms(3, [&] { (void)claim_game_folders(game); }));
    part("  the leftovers of runtime, libraries, assets, versions", median_ms(3, [&] {
             for (const char* f : {"runtime", "libraries", "assets", "versions"}) sweep_temp_leftovers(game / f);
         }));
    part("ensure_client (manifest, document, libraries, assets)",
         median_ms(3, [&] { (void)ensure_client(b.t.app, game, b.game.version_id); }));
    part("  place_legacy_asset of every asset (not while the stamp holds)", median_ms(3, [&] {
             for (const auto& [object, target] : legacy) place_legacy_asset(object, target);
         }));
    part("ensure_mods (list, check of every mod; cold digests)", median_ms(3, [&] {
             forget_file_digests();
             (void)ensure_mods(b.t.app, game);
         }));
    part("ensure_overrides (list, stored hash)",
         median_ms(3, [&] { (void)ensure_overrides(b.t.app, game); }));
    part("mirror_mods (game mods to the instance; cold digests)", median_ms(3, [&] {
             forget_file_digests();
             (void)mirror_mods(game / "mods", instance / "mods", is_valid_mod_name);
         }));
    part("copy_dir of the config folders", median_ms(3, [&] {
             for (const char* f : {"config", "kubejs", "defaultconfigs", "quickskin", "vlskin-skins"})
                 (void)copy_dir(game / f, instance / f, ReplaceWhen::LengthDiffersOrSourceNewer);
         }));
    part("one SHA-256 pass over the mods (sha256_file)", median_ms(3, [&] {
             for (const auto& m : mods) (void)sha256_file(m);
         }));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cache =
        argc > 1 ? fs::absolute(argv[1]) : fs::read_symlink("/proc/self/exe").parent_path() / "repeat_launch";

    auto start = Clock::now();
    Install install = generate();
    std::fprintf(stderr, "generated the install in %.0f ms\n", ms(Clock::now() - start));

    Bench b(cache);
    b.game.libraries = std::move(install.libraries);
    b.game.assets = std::move(install.assets);
    b.game.publish();
    b.game.pack.set_overrides(
        Json{{"hash", b.game.pack.serve_overrides("overrides.zip", install.overrides_zip)}});
    b.game.pack.publish(install.mods);
    install.mods.clear();

    // A cache made from other documents is thrown away rather than half reused: only the entries this
    // benchmark makes, whatever else the folder holds.
    const std::string generation =
        std::string(kGeneration) + b.game.version_document.sha1 + " " + b.game.asset_index.sha1 + "\n";
    if (std::error_code ec;
        !fs::exists(cache / "generation", ec) || read_file(cache / "generation") != generation) {
        for (const char* entry : {"game", "data", "xdg-cache", "game-script", "generation"})
            fs::remove_all(cache / entry);
        fs::create_directories(cache);
        write_file(cache / "generation", generation);
    }
    ::setenv("XDG_CACHE_HOME", (cache / "xdg-cache").c_str(), 1);
    write_file(cache / "game-script", "exit 0\n");
    ::setenv("VELMORAN_FAKE_GAME_SCRIPT", (cache / "game-script").c_str(), 1);
    b.open();

    // The first launch installs (or, on a later run, re-checks) everything; not timed.
    auto first = b.launch();
    if (!first) return 1;
    std::fprintf(stderr, "first launch (install or re-check) %.0f ms:", ms(*first->spawned - first->start));
    for (const auto& [name, took] : stage_times(*first))
        if (took >= 10) std::fprintf(stderr, " %s %.0f;", name.c_str(), took);
    std::fprintf(stderr, "\n");

    const std::vector<fs::path> folders{b.game_dir / "assets" / "objects", b.game_dir / "libraries",
                                        b.game_dir / "mods"};
    Count total;
    for (const auto& f : folders) {
        const Count c = count_files(f);
        std::fprintf(stderr, "  %-16s %5zu files %8.1f MB\n", f.filename().c_str(), c.files,
                     static_cast<double>(c.bytes) / 1e6);
        total.files += c.files;
        total.bytes += c.bytes;
    }
    std::fprintf(stderr, "  %-16s %5zu files %8.1f MB\n", "together", total.files,
                 static_cast<double>(total.bytes) / 1e6);

    // Warm both sides once, then alternate them.
    if (!b.launch() || run_find(folders) < 0) return 1;
    std::vector<double> ours, warm, floor;
    std::map<std::string, std::vector<double>> stages;
    std::vector<std::string> order;
    double paused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto launches = [&] {
            // Counted: the first Play after the launcher started, when no file digest is remembered yet.
            forget_file_digests();
            auto trace = b.launch();
            if (!trace) return false;
            ours.push_back(ms(*trace->spawned - trace->start));
            // Shown beside it: another Play in the same session, with the unchanged mods' digests remembered.
            auto again = b.launch();
            if (!again) return false;
            warm.push_back(ms(*again->spawned - again->start));
            paused = static_cast<double>(b.paused_ms.load());
            for (const auto& [name, took] : stage_times(*trace)) {
                if (!stages.contains(name)) order.push_back(name);
                stages[name].push_back(took);
            }
            return true;
        };
        const auto finds = [&] {
            for (int i = 0; i < kFindsPerRound; ++i) {
                const double took = run_find(folders);
                if (took < 0) {
                    std::fprintf(stderr, "find failed\n");
                    return false;
                }
                floor.push_back(took);
            }
            return true;
        };
        const bool launch_first = round % 2 == 0;
        if (!(launch_first ? launches() && finds() : finds() && launches())) return 1;
        std::fprintf(stderr, "round %d (%s first): launch %.1f ms (again in the same session %.1f ms), find %.2f ms\n",
                     round + 1, launch_first ? "launch" : "find", ours.back(), warm.back(), floor.back());
    }

    std::fprintf(stderr, "stages of the repeat launch, from each progress stage to the next (median ms):\n");
    for (const auto& name : order)
        std::fprintf(stderr, "  %s %9.1f\n", padded(name, 50).c_str(), median(stages[name]));
    report_parts(b);

    const auto launch = bench::spread(ours), scan = bench::spread(floor);
    char details[512];
    std::snprintf(details, sizeof details,
                  "launch %s (the pipeline's fixed pauses, %.0f ms, not counted), find %s, %d and %d runs; again in "
                  "the same session %.1f ms",
                  bench::describe(launch, "ms").c_str(), paused, bench::describe(scan, "ms", 2).c_str(), kRounds,
                  kRounds * kFindsPerRound, median(warm));
    bench::report("repeat_launch", launch.median / scan.median, bench::Better::Lower, kTarget, details);
    return 0;
}
