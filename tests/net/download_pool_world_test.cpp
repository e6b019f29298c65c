// download_all against the world: retries, events, early return, dedupe, cancel, keep-alive.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/json.h"
#include "net/download_pool.h"
#include "net/hashing.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"
#include "world/world.h"

using namespace std::chrono_literals;

namespace {

const std::string kAssets = "resources.download.minecraft.net";  // no mirror: one request per try

struct Progress { std::uint64_t done, total, speed; };

std::vector<Progress> progress_of(const FakeHost& host) {
    std::vector<Progress> out;
    for (const auto& e : host.events_named("game:progress")) {
        auto j = Json::parse(e.payload);
        out.push_back({j["done"], j["total"], j["speed"]});
    }
    return out;
}

struct Pool {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    AppHandle app = [this] {
        auto a = std::make_shared<App>();
        a->host = host;
        return a;
    }();
};

std::size_t threads_of_this_process() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::string body_of(int i, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>('a' + (i * 31 + k) % 26);
    return s;
}

// n asset files served by the world; the tasks carry their real sizes and hashes.
std::vector<DownloadTask> serve_assets(World& world, const TempDir& dir, int n, std::size_t size = 20000) {
    std::vector<DownloadTask> tasks;
    for (int i = 0; i < n; ++i) {
        std::string body = body_of(i, size + static_cast<std::size_t>(i));
        std::string path = "/f/" + std::to_string(i);
        world.serve_bytes(kAssets, path, body);
        tasks.push_back({"https://" + kAssets + path, dir / ("objects/" + std::to_string(i)), sha1_hex(body), body.size()});
    }
    return tasks;
}

}  // namespace

TEST(DownloadAll, FetchesEverythingAndEndsWithTheFinalEvent) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 5);
    // Two tasks for one destination (two objects with the same hash) run once.
    tasks.push_back(tasks[0]);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < 5; ++i) total += *tasks[i].size;
    Pool pool;
    ASSERT_TRUE(download_all(pool.app, "assets", tasks, 20));  // 15 workers find nothing to do
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::filesystem::exists(tasks[i].path));
    EXPECT_EQ(world.requests().size(), 5u);

    auto events = progress_of(*pool.host);
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].done, events[i - 1].done);
    for (const auto& e : events) EXPECT_EQ(e.total, total);
    EXPECT_EQ(events.back().done, total);
    EXPECT_EQ(events.back().speed, 0u);
    for (const auto& e : pool.host->events_named("game:progress"))
        EXPECT_TRUE(e.payload.starts_with(R"({"stage":"assets","file":null,"done":)")) << e.payload;

    // A second run finds everything complete: one event, no request.
    world.clear_requests();
    Pool again;
    ASSERT_TRUE(download_all(again.app, "assets", tasks, 20));
    EXPECT_EQ(world.requests().size(), 0u);
    ASSERT_EQ(progress_of(*again.host).size(), 1u);
}

TEST(DownloadAll, SkippedFilesCountInTheTotal) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 3);
    std::filesystem::create_directories(dir / "objects");
    write_file(tasks[0].path, body_of(0, *tasks[0].size));
    Pool pool;
    ASSERT_TRUE(download_all(pool.app, "libraries", tasks, 2));
    auto events = progress_of(*pool.host);
    std::uint64_t total = *tasks[0].size + *tasks[1].size + *tasks[2].size;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_LT(events[i].done, total);
    EXPECT_EQ(events.back().done, total);
    EXPECT_EQ(world.requests().size(), 2u);
}

TEST(DownloadAll, TasksWithoutSize) {
    World world;
    TempDir dir;
    world.serve_bytes(kAssets, "/runtime.tar.gz", "runtime");
    Pool pool;
    ASSERT_TRUE(download_all(pool.app, "java", {{"https://" + kAssets + "/runtime.tar.gz", dir / "rt.tar.gz", {}, {}}}, 1));
    auto events = progress_of(*pool.host);
    // The reporter sees done >= total at once and ends; then the final event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].total, 0u);
    EXPECT_EQ(events[1].done, 0u);
    EXPECT_EQ(events[1].total, 0u);
    EXPECT_EQ(events[1].speed, 0u);
}

// A task without a size still has its kind's cap: a body without end stops there and fails the run.
TEST(DownloadAll, AFileWithoutSizeStopsAtItsCap) {
    World world;
    TempDir dir;
    world.route(kAssets, "GET", "/endless", [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, 'e')); }};
    });
    Pool pool;
    const std::string url = "https://" + kAssets + "/endless";
    auto done = download_all(pool.app, "mods", {{url, dir / "endless.jar", {}, {}, 1u << 20}}, 1);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Download failed for " + url + ": response body larger than 1048576 bytes");
    EXPECT_EQ(world.requests().size(), 3u);  // every attempt
    EXPECT_FALSE(std::filesystem::exists(dir / "endless.jar"));
    EXPECT_FALSE(std::filesystem::exists(dir / "endless.jar.part"));
}

TEST(DownloadAll, RetriesEachFileThreeTimes) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 1);
    world.fault(kAssets, "/f/0", {.fail_times = 2});
    Pool pool;
    ASSERT_TRUE(download_all(pool.app, "mods", tasks, 1));
    auto log = world.requests();
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_GE(log[i].at - log[i - 1].at, 450ms);  // the pause
    // Every try on the same kept-alive connection.
    EXPECT_EQ(log[0].remote_port, log[2].remote_port);
}

// A failed run stops: the files in flight are dropped, a file in its pause makes no further try,
// nothing new is claimed, and after the return nothing is fetched, written or reported. With 20 at a
// time, all of them stop.
TEST(DownloadAll, AFailureStopsTheWholeRun) {
    struct Case { int files; unsigned workers; };
    for (const Case c : {Case{6, 3}, Case{30, 20}}) {
        SCOPED_TRACE(c.workers);
        World world(0.25);  // the low-speed limit (60 s) becomes 15 s: the slow files are slow, not stalled
        TempDir dir;
        auto tasks = serve_assets(world, dir, c.files);
        world.fault(kAssets, "/f/0", {.status = 500});
        world.fault(kAssets, "/f/2", {.status = 503, .delay = 300ms});  // between its tries when it fails
        for (int i = 1; i < c.files; ++i)  // still in flight when the run fails
            if (i != 2) world.fault(kAssets, "/f/" + std::to_string(i), {.delay = 6000ms});
        Pool pool;
        const std::size_t threads_before = threads_of_this_process();
        auto result = download_all(pool.app, "assets", tasks, c.workers);
        // No thread of the run outlives its return (the world's threads are made once, at its start):
        // nothing is fetched, written or reported afterwards, whatever the machine's load.
        EXPECT_EQ(threads_of_this_process(), threads_before);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Download failed for " + tasks[0].url + ": HTTP 500 Internal Server Error");
        auto files_on_disk = [&] {
            std::set<std::string> names;
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
                if (!e.is_directory()) names.insert(e.path().filename().string());
            return names;
        };
        EXPECT_EQ(files_on_disk(), std::set<std::string>{});
        std::map<std::string, int> tries;
        for (const auto& r : world.requests()) ++tries[r.path];
        // Nothing was claimed after the failure (no more files than transfers at once), and no file in
        // flight was tried again.
        EXPECT_LE(tries.size(), c.workers);
        for (const auto& [path, count] : tries) {
            if (path == "/f/0" || path == "/f/2") continue;
            EXPECT_EQ(count, 1) << path;
        }
    }
}

// Closing the launcher stops a run at once; the files it had checked are put in place before the close
// goes on, and no part file stays. A run that starts after the close fetches nothing.
TEST(DownloadAll, ClosingTheLauncherKeepsTheFilesItChecked) {
    World world(0.5);  // the slow files are slow, not stalled
    TempDir dir;
    auto tasks = serve_assets(world, dir, 4);
    for (const char* slow : {"/f/2", "/f/3"}) world.fault(kAssets, slow, {.delay = 4000ms});
    Pool pool;
    auto state = std::make_shared<AppState>(StoreShape{});
    pool.app->manage(state);

    Status result;
    std::thread run([&] { result = download_all(pool.app, "assets", tasks, 4); });
    const std::uint64_t first_two = *tasks[0].size + *tasks[1].size;
    bool checked = false;
    for (int i = 0; i < 4000 && !checked; ++i) {
        auto events = progress_of(*pool.host);
        checked = !events.empty() && events.back().done >= first_two;
        if (!checked) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(checked);
    EXPECT_TRUE(state->closing.close_and_wait(10s));
    run.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Download stopped: the launcher is closing");
    for (int i : {0, 1}) EXPECT_EQ(read_file(tasks[i].path), body_of(i, 20000 + i)) << i;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "objects")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"0", "1"}));

    world.clear_requests();
    auto after = download_all(pool.app, "assets", tasks, 4);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Download stopped: the launcher is closing");
    EXPECT_TRUE(world.requests().empty());
}

// Files are flushed and renamed in groups; a run that fails still puts the files it had checked in
// place, so the next run does not fetch them again, and leaves no part file.
TEST(DownloadAll, AFailedRunKeepsTheFilesItChecked) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 4);
    world.fault(kAssets, "/f/2", {.status = 404});
    Pool pool;
    auto result = download_all(pool.app, "assets", tasks, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Download failed for " + tasks[2].url + ": HTTP 404 Not Found");
    for (int i : {0, 1}) EXPECT_EQ(read_file(tasks[i].path), body_of(i, 20000 + i)) << i;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "objects")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"0", "1"}));
}

// Files are written and hashed beside the transfers; what the disk or the digest has to say still
// decides the file: a wrong digest is tried three times and fails with both digests, a part file that
// cannot be made (in a folder the player may not write) fails with the destination and the system's
// text. Either way the good files, large and small, are in place and no part file is left.
TEST(DownloadAll, TheDiskAndTheDigestDecideEachFile) {
    struct Case {
        std::string name;
        std::function<void(const TempDir&, DownloadTask&)> spoil;
        std::function<std::string(const DownloadTask&, const std::string&)> error;
    };
    const Case cases[] = {
        {"wrong digest", [](const TempDir&, DownloadTask& t) { t.sha1 = std::string(40, '0'); },
         [](const DownloadTask& t, const std::string& body) {
             return "Download failed for " + t.url + ": checksum mismatch: expected " + std::string(40, '0') +
                    ", got " + sha1_hex(body);
         }},
        {"part file cannot be made",
         [](const TempDir& dir, DownloadTask& t) {
             std::filesystem::create_directories(dir / "locked");
             std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
             t.path = dir / "locked/3";
         },
         [](const DownloadTask& t, const std::string&) {
             return "Download failed for " + t.url + ": cannot write " + t.path.string() + ": " +
                    std::make_error_code(std::errc::permission_denied).message();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The folder's mode binds only a user without root's rights, who must reach the files.
        std::filesystem::create_directories(dir / "objects");
        for (const auto& folder : {dir.path(), dir / "objects"})
            std::filesystem::permissions(folder, std::filesystem::perms(0777));
        // The world is the child's own: a server busy in this process while it forks could leave the
        // child a lock that nobody releases.
        as_unprivileged_user([&] {
            World world;
            // Small files and files of many of the writer's pieces.
            auto tasks = serve_assets(world, dir, 6, 300000);
            c.spoil(dir, tasks[3]);
            Pool pool;
            auto result = download_all(pool.app, "assets", tasks, 2);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error(tasks[3], body_of(3, 300003)));
            std::size_t tries = 0;
            for (const auto& r : world.requests()) tries += r.path == "/f/3";
            EXPECT_EQ(tries, 3u);
        });
        for (const auto& e : std::filesystem::directory_iterator(dir / "objects")) {
            const std::string name = e.path().filename().string();
            ASSERT_EQ(name.size(), 1u) << name;
            const int i = name[0] - '0';
            EXPECT_EQ(read_file(e.path()), body_of(i, 300000 + i)) << name;
        }
        EXPECT_TRUE(temp_files_in(dir.path()).empty());
    }
}

// Destinations that differ only in letter case or extension, or whose names extend each other the way
// part and temporary files once did, each get their own part file and their own bytes, however the
// run's workers interleave.
TEST(DownloadAll, DestinationsThatLookAlikeKeepTheirOwnBytes) {
    World world;
    TempDir dir;
    const std::pair<const char*, const char*> pairs[] = {
        {"mods/Foo.jar", "mods/Foo.JAR"},      {"libs/x.jar", "libs/x.pom"},   {"rt/x.tar.gz", "rt/x.tar.xz"},
        {"objects/ab/abcd", "objects/ab/abcd.jar"}, {"a/b.jar", "a/b.jar.sha1"},
        {"libs/y.jar", "libs/y.jar.part"},     {"cfg/z.json.tmp", "cfg/z.json"},
    };
    std::vector<DownloadTask> tasks;
    std::vector<std::string> bodies;
    int i = 0;
    for (const auto& [first, second] : pairs) {
        for (const char* name : {first, second}) {
            std::string body = body_of(i, 256 * 1024 + static_cast<std::size_t>(i));
            const std::string path = "/c/" + std::to_string(i++);
            world.serve_bytes(kAssets, path, body);
            tasks.push_back({"https://" + kAssets + path, dir / name, sha1_hex(body), body.size()});
            bodies.push_back(std::move(body));
        }
    }
    Pool pool;
    ASSERT_TRUE(download_all(pool.app, "mods", tasks, static_cast<unsigned>(tasks.size())));
    for (std::size_t k = 0; k < tasks.size(); ++k) EXPECT_EQ(read_file(tasks[k].path), bodies[k]) << tasks[k].path;
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
    EXPECT_EQ(world.requests().size(), tasks.size());
}

// One file under several spellings (relative, absolute, with "." and "..", through a linked folder)
// is one task.
TEST(DownloadAll, OneDestinationUnderManySpellingsRunsOnce) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 1);
    std::filesystem::create_directories(dir / "objects");
    std::filesystem::create_directory_symlink(dir / "objects", dir / "linked");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<DownloadTask> spellings(5, tasks[0]);
    spellings[1].path = "objects/0";
    spellings[2].path = dir / "objects/./0";
    spellings[3].path = dir / "objects/../objects/0";
    spellings[4].path = dir / "linked/0";
    Pool pool;
    auto result = download_all(pool.app, "assets", spellings, 5);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(world.requests().size(), 1u);
}

// Connections are kept alive from file to file: never more of them than transfers at once.
TEST(DownloadAll, TransfersKeepTheirConnections) {
    for (const unsigned workers : {3u, 20u}) {
        World world;
        TempDir dir;
        auto tasks = serve_assets(world, dir, 120, 1000);
        Pool pool;
        ASSERT_TRUE(download_all(pool.app, "assets", tasks, workers));
        std::set<int> connections;
        for (const auto& r : world.requests()) connections.insert(r.remote_port);
        EXPECT_LE(connections.size(), workers);
        EXPECT_EQ(world.requests().size(), 120u);
        for (const auto& t : tasks) EXPECT_TRUE(std::filesystem::exists(t.path)) << t.path;
    }
}

// Redirects are followed one checked hop at a time as in a single request: an https target is
// fetched, a plain http one is refused in the player's words (after the file's three tries).
TEST(DownloadAll, RedirectsAreCheckedHopByHop) {
    World world;
    TempDir dir;
    auto tasks = serve_assets(world, dir, 12);
    for (int i = 0; i < 12; ++i)
        world.route(kAssets, "GET", "/moved/" + std::to_string(i), [i](const WorldRequest&) {
            return WorldReply::redirect(302, "https://" + kAssets + "/f/" + std::to_string(i));
        });
    for (std::size_t i = 0; i < tasks.size(); ++i) tasks[i].url = "https://" + kAssets + "/moved/" + std::to_string(i);
    Pool pool;
    auto fetched = download_all(pool.app, "assets", tasks, 4);
    ASSERT_TRUE(fetched) << fetched.error();
    for (std::size_t i = 0; i < tasks.size(); ++i)
        EXPECT_EQ(read_file(tasks[i].path), body_of(static_cast<int>(i), 20000 + i));
    EXPECT_EQ(world.requests().size(), 24u);

    world.route(kAssets, "GET", "/plain", [](const WorldRequest&) {
        return WorldReply::redirect(302, "http://" + kAssets + "/f/0");
    });
    Pool again;
    auto refused = download_all(again.app, "assets", {{"https://" + kAssets + "/plain", dir / "plain", {}, {}}}, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Download failed for https://" + kAssets +
                                   "/plain: Сервер перенаправил запрос на незащищённый адрес (http://" + kAssets +
                                   "/f/0). Переход отклонён: файлы и данные передаются только по защищённому "
                                   "соединению (HTTPS).");
    EXPECT_FALSE(std::filesystem::exists(dir / "plain"));
}
