#include "game/neoforge_install.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <random>
#include <thread>

#include "app/startup.h"
#include "net/hashing.h"
#include "net/transport_override.h"
#include "support/file_size_limit.h"
#include "support/test_app.h"
#include "world/game_fixture.h"
#include "world/modpack_fixture.h"
#include "world/neoforge_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kId(kLoaderId);

struct NeoForgeWorld : ::testing::Test {
    World world;
    ModPackFixture pack{world};
    NeoForgeFixture forge{world};
    TestApp t;
    fs::path game = t.dir / "game";
    fs::path java;

    void SetUp() override {
        t.start();
        fs::create_directories(game);
        java = fake_java_program();
    }

    fs::path document() const { return game / "versions" / kId / (kId + ".json"); }
    fs::path client_jar() const {
        return game / "libraries" / "net" / "neoforged" / "neoforge" / "21.1.251" / (kId + "-client.jar");
    }
    fs::path installer() const { return game / "neoforge-installer.jar"; }
    // What says that the install behind the two markers completed.
    fs::path record() const { return document().parent_path() / ".velmoran-installed"; }

    // "stage done/total" of every progress event of these stages.
    // Events from number `from` on.
    std::vector<std::string> steps(std::initializer_list<std::string> stages = {"neoforge", "neoforge-libs"},
                                   std::size_t from = 0) const {
        std::vector<std::string> out;
        auto events = t.host->events_named("game:progress");
        for (std::size_t i = from; i < events.size(); ++i) {
            const auto& e = events[i];
            Json p = Json::parse(e.payload);
            const std::string stage = p["stage"];
            if (std::find(stages.begin(), stages.end(), stage) == stages.end()) continue;
            out.push_back(stage + " " + std::to_string(p["done"].get<std::uint64_t>()) + "/" +
                          std::to_string(p["total"].get<std::uint64_t>()));
        }
        return out;
    }

    std::size_t requests_to(const std::string& path_part) const {
        std::size_t n = 0;
        for (const auto& r : world.requests())
            if (r.path.find(path_part) != std::string::npos) ++n;
        return n;
    }

    Result<std::string> install() { return ensure_neoforge(t.app, game, java); }

    // With `whole` served, the next Play runs the installer, takes `jar` from it as the client jar and
    // records the install; the Play after it takes the fast path.
    void expect_the_installer_completes(const InstallerScript& whole, const std::string& jar) {
        forge.serve_installer(whole.text());
        world.clear_requests();
        auto id = install();
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(requests_to("installer.jar"), 2u) << "the installer runs again";
        EXPECT_EQ(read_file(client_jar()), jar);
        EXPECT_EQ(read_file(record()), kId + "\n");
        world.clear_requests();
        ASSERT_TRUE(install());
        EXPECT_EQ(requests_to("neoforge"), 0u);
    }

    // The installer path with a script that writes the loader and nothing else.
    InstallerScript loader_script(const std::vector<Json>& libraries = {}) const {
        InstallerScript script;
        script.version(kId, NeoForgeFixture::loader_document(kId, libraries));
        return script;
    }
};

}  // namespace

TEST_F(NeoForgeWorld, AnInstalledLoaderGoesStraightToTheSyncs) {
    fs::create_directories(document().parent_path());
    write_file(document(), NeoForgeFixture::loader_document(kId, {}));
    fs::create_directories(client_jar().parent_path());
    write_file(client_jar(), "");
    write_file(record(), kId + "\n");
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, kId);
    EXPECT_TRUE(steps().empty());
    EXPECT_FALSE(fs::exists(game / "launcher_profiles.json"));
    EXPECT_EQ(requests_to("neoforge"), 0u);
    // Both syncs ran, each with its own fetch of the list.
    EXPECT_EQ(pack.requests("/modpack/mods.json").size(), 2u);
}

// A loader document cut short (a full disk, an install killed half-way) is installed again; one that
// still cannot be read after that is named in the text.
TEST_F(NeoForgeWorld, ALoaderDocumentCutShortIsInstalledAgain) {
    forge.serve_bundle(BundleKind::Complete);
    ASSERT_TRUE(install());
    const std::string whole = read_file(document());
    write_file(document(), whole.substr(0, whole.size() / 2));
    world.clear_requests();
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(read_file(document()), whole);
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 1u);

    // The bundle and the installer both leave a broken document: the libraries step names it.
    InstallerScript script;
    script.version(kId, "{\"id\":");
    forge.serve_bundle(BundleKind::Complete, "{\"id\":");
    forge.serve_installer(script.text());
    write_file(document(), "{");
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind(document().string() + ": ", 0), 0u) << failed.error();
}

// The install record is one the launcher reads: an empty folder at its name was written by no
// finished install. The loader is installed again, and the record written then holds.
TEST_F(NeoForgeWorld, AFolderAtTheInstallRecordIsNoRecord) {
    forge.serve_bundle(BundleKind::Complete);
    ASSERT_TRUE(install());
    fs::remove(record());
    fs::create_directory(record());
    world.clear_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 1u);
    EXPECT_EQ(read_file(record()), kId + "\n");
    world.clear_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 0u);
}

// The markers stand long before the rest of an install is in place: without the record of a complete
// install they are not trusted, and the loader is installed again.
TEST_F(NeoForgeWorld, MarkersWithoutTheRestOfTheirInstallAreInstalledAgain) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 6; ++i)
        files.push_back({"libraries/net/neoforged/bundled/lib" + std::to_string(i) + ".jar", "library " + std::to_string(i)});
    forge.serve_bundle(BundleKind::Complete, NeoForgeFixture::loader_document(kId, {}), files);
    // What a killed bundle install left: both markers, three of six libraries, no record.
    fs::create_directories(document().parent_path());
    write_file(document(), NeoForgeFixture::loader_document(kId, {}));
    fs::create_directories(client_jar().parent_path());
    write_file(client_jar(), "client jar from the bundle");
    for (int i = 0; i < 3; ++i) write_file(game / files[i].first, files[i].second);

    auto id = install();
    ASSERT_TRUE(id) << id.error();
    for (const auto& [path, bytes] : files) EXPECT_EQ(read_file(game / path), bytes) << path;
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 1u);
    EXPECT_TRUE(fs::is_regular_file(record()));
    world.clear_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 0u) << "a complete install is taken as it is";

    // An install that fails leaves no record behind, whatever stood before: the markers it may have
    // left are not trusted by the next Play either.
    fs::remove(client_jar());
    forge.serve_bundle(BundleKind::WithoutClientJar);
    forge.serve_installer(InstallerScript{.exit_code = 1, .stderr_bytes = "no"}.text());
    ASSERT_FALSE(install());
    EXPECT_FALSE(fs::exists(record()));

    // The installer's way records its install too, once its libraries are fetched.
    const std::string lib_bytes = "loader library bytes";
    Json library = forge.serve_library("net/neoforged/fancy/1.0/fancy-1.0.jar", lib_bytes);
    forge.serve_installer(loader_script({library}).text());
    ASSERT_TRUE(install());
    EXPECT_TRUE(fs::is_regular_file(record()));
    EXPECT_EQ(read_file(game / "libraries" / "net/neoforged/fancy/1.0/fancy-1.0.jar"), lib_bytes);
}

// The Plays that the kill tests kill run in processes of their own, started fresh by exec: a fork of
// this test, whose world server and launcher threads may hold a lock of the allocator at that moment,
// could wait for that lock for good in the child. The started process runs the same test, which sees
// the variable below, points the launcher at the parent's world and game folder and runs one Play.
namespace {

constexpr const char* kHeldPlay = "VELMORAN_HELD_PLAY";

// In the started process: "port\nca file\ndata folder\ngame folder"; the Play's result is the exit code.
// The folders of the started test's own fixture are removed first: the process ends by a kill, which
// leaves no destructor to remove them, and the Play uses none of them.
[[noreturn]] void run_held_play(const std::string& spec, const std::vector<fs::path>& own_folders) {
    for (const auto& folder : own_folders) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::vector<std::string> field;
    std::size_t at = 0;
    for (std::size_t end; (end = spec.find('\n', at)) != std::string::npos; at = end + 1)
        field.push_back(spec.substr(at, end - at));
    field.push_back(spec.substr(at));
    if (field.size() != 4) ::_exit(3);
    TransportOverride o;
    for (const auto& h : World::hosts()) o.hosts[h] = std::stoi(field[0]);
    o.ca_file = field[1];
    o.timeout_scale = 0.02;
    set_transport_override(std::move(o));
    auto host = std::make_shared<FakeHost>();
    host->data_dir = fs::path(field[2]);
    auto app = std::make_shared<App>();
    app->host = host;
    app->memory = [] { return std::optional<std::uint64_t>(16384); };
    StartupServices quiet{.ensure_builtin_assets = [](const App&) {}, .sync_background_manifest = [](AppHandle) {}};
    setup_app(app, quiet);
    std::fflush(nullptr);
    ::_exit(ensure_neoforge(app, fs::path(field[3]), fake_java_program()) ? 0 : 1);
}

// Starts this test program afresh to run the current test as one Play against `f`'s world and game
// folder (its output to /dev/null). The child's id, or the error of posix_spawn.
std::expected<pid_t, int> start_held_play(const World& world, const TestApp& t, const fs::path& game) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string variable = std::string(kHeldPlay) + "=" + std::to_string(world.port()) + "\n" +
                                 world.ca_file().string() + "\n" + t.data_dir().string() + "\n" + game.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind(std::string(kHeldPlay) + "=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected(spawned);
    return child;
}

// Waits until one of `fds` is readable (a FIFO written, a process ended); what poll saw. The bound
// only turns a fault into a failure instead of a hung run; nothing waits for a moment to pass.
std::vector<pollfd> heard(std::initializer_list<int> fds) {
    std::vector<pollfd> waits;
    for (int fd : fds) waits.push_back({fd, POLLIN, 0});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return waits;
        const int n = ::poll(waits.data(), waits.size(), static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) return waits;
    }
}

// In the started process: runs the Play and ends; in the test itself: nothing.
void play_if_held(const World& world, const TestApp& t) {
    if (const char* spec = std::getenv(kHeldPlay)) run_held_play(spec, {t.dir.path(), world.ca_file().parent_path()});
}

}  // namespace

// Kills at random moments of an install from a bundle that lists its markers first and six large
// libraries after them. The unpacking puts its files in place in groups (three of these libraries fill
// one), so a kill may leave the markers with only some of the libraries; whatever a kill left, the
// next install ends with all six. A quarter of the kills fall anywhere in an install, the others after
// the markers have appeared, where an install cut short is the hardest to tell from a whole one.
TEST_F(NeoForgeWorld, AKilledInstallIsNeverTakenForAWholeOne) {
    play_if_held(world, t);
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    constexpr std::size_t kLibraryBytes = 11u << 20;
    std::vector<std::pair<std::string, std::string>> files{
        {fs::relative(client_jar(), game).generic_string(), "client jar from the bundle"}};
    for (int i = 0; i < 6; ++i)
        files.push_back({"libraries/net/neoforged/bundled/lib" + std::to_string(i) + ".jar",
                         "library " + std::to_string(i) + std::string(kLibraryBytes, static_cast<char>('a' + i))});
    forge.serve_bundle(BundleKind::WithoutClientJar, NeoForgeFixture::loader_document(kId, {}), files);
    auto libraries_in_place = [&] {
        int n = 0;
        for (std::size_t i = 1; i < files.size(); ++i) {
            std::error_code ec;
            if (fs::file_size(game / files[i].first, ec) == files[i].second.size() && !ec) ++n;
        }
        return n;
    };
    auto markers_there = [&] { return fs::exists(document()) && fs::exists(client_jar()); };

    // An install in a fresh game folder in a process started for it. With `after_markers` the test waits
    // until both markers stand (or the Play has ended) first; then, with a delay, it kills the Play once
    // the delay has passed. When the markers appeared, and whether the Play ended well.
    struct Run {
        microseconds markers{0}, ended{0};
        bool ok = false;
    };
    auto install_in_child = [&](bool after_markers, std::optional<microseconds> delay) {
        fs::remove_all(game);
        fs::create_directories(game);
        const auto started = Clock::now();
        auto play = start_held_play(world, t, game);
        Run run;
        EXPECT_TRUE(play) << std::strerror(play ? 0 : play.error());
        if (!play) return run;
        const pid_t child = *play;
        int status = 0;
        bool reaped = false;
        if (after_markers) {
            while (!markers_there() && !(reaped = ::waitpid(child, &status, WNOHANG) == child))
                std::this_thread::sleep_for(microseconds(200));
            run.markers = std::chrono::duration_cast<microseconds>(Clock::now() - started);
        }
        if (delay && !reaped) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        }
        if (!reaped) ::waitpid(child, &status, 0);
        run.ended = std::chrono::duration_cast<microseconds>(Clock::now() - started);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return run;
    };

    // A whole install sets the ranges of the kills.
    const Run whole = install_in_child(true, std::nullopt);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(libraries_in_place(), 6);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> anywhere(0, whole.ended.count() * 6 / 5);
    std::uniform_int_distribution<long long> after_markers(0, (whole.ended - whole.markers).count() * 6 / 5);

    int markers_without_all = 0, trusted = 0;
    constexpr int kKills = 40;
    for (int kill = 0; kill < kKills; ++kill) {
        const bool late = kill % 4 != 0;
        install_in_child(late, microseconds(late ? after_markers(random) : anywhere(random)));
        const int left = libraries_in_place();
        if (markers_there() && left < 6) ++markers_without_all;

        world.clear_requests();
        auto id = install();
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(libraries_in_place(), 6) << "kill " << kill << " left " << left << " libraries";
        if (requests_to("/modpack/neoforge-21.1.251.zip") == 0) ++trusted;
    }
    std::printf("%d kills (a whole install: %lld us, the markers at %lld us): %d left the markers without all six "
                "libraries, %d a whole install\n",
                kKills, static_cast<long long>(whole.ended.count()), static_cast<long long>(whole.markers.count()),
                markers_without_all, trusted);
}

// A library the loader's document lists that is not in place keeps the install unrecorded: a folder
// with something in it at its name fails the installer's Play with that path, and so does every Play
// after it (whose bundle brings no client jar: the one the installer left is not taken for a whole
// install, the installer runs again) until the folder goes; then the library is fetched and the
// install recorded, and the next Play takes the fast path.
TEST_F(NeoForgeWorld, AnInstallIsRecordedOnlyWithEveryLibraryItsDocumentLists) {
    const std::string extra = "libraries/net/neoforged/extra/1/extra-1.jar";
    const std::string bytes = "extra library bytes";
    const std::string document =
        NeoForgeFixture::loader_document(kId, {forge.serve_library("net/neoforged/extra/1/extra-1.jar", bytes)});
    forge.serve_bundle(BundleKind::WithoutClientJar, document);
    forge.serve_installer(InstallerScript{}.version(kId, document).text());
    write_file(game / extra / "kept", "x");

    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        world.clear_requests();
        auto failed = install();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), (game / extra).string() + ": Is a directory");
        EXPECT_EQ(requests_to("installer.jar"), 2u);
        EXPECT_TRUE(fs::exists(client_jar()));
        EXPECT_FALSE(fs::exists(record()));
        EXPECT_EQ(read_file(game / extra / "kept"), "x");
    }

    fs::remove_all(game / extra);
    world.clear_requests();
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(read_file(game / extra), bytes);
    EXPECT_EQ(read_file(record()), kId + "\n");
    EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 1u);
    EXPECT_EQ(requests_to("installer.jar"), 2u);

    world.clear_requests();
    ASSERT_TRUE(install());
    EXPECT_EQ(requests_to("neoforge"), 0u);
    EXPECT_EQ(read_file(game / extra), bytes);
}

// A Play killed while NeoForge's installer runs, once the installer has written the loader's document
// and 10 bytes of its client jar (it says so through a FIFO and waits there). The installer dies with
// the Play: it used to run on as an orphan, writing while the next Play looked. The next Play does not
// take the cut jar for the installer's work (it used to record the install with it): it removes the
// installer jar left at the game folder's top and the cut client jar, runs the installer again, fetches
// the library the document lists and records the install; the Play after it takes the fast path.
TEST_F(NeoForgeWorld, APlayKilledInsideTheInstallerIsCompletedByTheNext) {
    play_if_held(world, t);

    const std::string extra = "libraries/net/neoforged/extra/1/extra-1.jar";
    const std::string bytes = "extra library bytes";
    const std::string document =
        NeoForgeFixture::loader_document(kId, {forge.serve_library("net/neoforged/extra/1/extra-1.jar", bytes)});
    forge.serve_bundle(BundleKind::WithoutClientJar, document);
    const fs::path gate = t.dir / "installer-gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    InstallerScript whole;
    whole.version(kId, document);
    const std::string jar_bytes = whole.files.back().second;
    InstallerScript held;
    held.file(fs::relative(this->document(), game).string(), document)
        .file(fs::relative(client_jar(), game).string(), jar_bytes.substr(0, 10))
        .hold_at = gate.string();
    forge.serve_installer(held.text());

    // The reading end is open before the Play starts, without waiting for a writer: the installer's
    // open for writing then never waits, and the poll below sees its id once it is written.
    const int fifo = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);

    auto play = start_held_play(world, t, game);
    if (!play) ::close(fifo);
    ASSERT_TRUE(play) << std::strerror(play ? 0 : play.error());
    const pid_t child = *play;
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const int pidfd_error = errno;

    // The installer's id, or the Play's end when it never reached the installer.
    char text[32] = {};
    ssize_t got = -1;
    bool timed_out = false;
    if (ended >= 0) {
        auto waits = heard({fifo, ended});
        timed_out = waits[0].revents == 0 && waits[1].revents == 0;
        if (waits[0].revents & POLLIN) got = ::read(fifo, text, sizeof text - 1);
        ::close(ended);
    }
    ::close(fifo);
    const pid_t installer_run = got > 0 ? static_cast<pid_t>(std::atoi(text)) : 0;
    // Its end is watched from before the Play is killed, so no other process can take its id meanwhile.
    const int installer_ended = installer_run > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, installer_run, 0)) : -1;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    bool installer_gone = false;
    if (installer_ended >= 0) {
        installer_gone = heard({installer_ended})[0].revents != 0;
        ::close(installer_ended);
    }
    if (installer_run > 0 && !installer_gone) ::kill(installer_run, SIGKILL);
    ASSERT_GE(ended, 0) << std::strerror(pidfd_error);
    ASSERT_FALSE(timed_out) << "neither the installer nor the end of the Play was heard in 120 s";
    ASSERT_GT(installer_run, 0) << "the Play ended before the installer ran";
    ASSERT_GE(installer_ended, 0) << std::strerror(errno);
    EXPECT_TRUE(installer_gone) << "the installer ran on after its launcher was killed";

    EXPECT_TRUE(fs::exists(installer()));
    EXPECT_EQ(read_file(client_jar()), jar_bytes.substr(0, 10));
    EXPECT_FALSE(fs::exists(game / extra));
    EXPECT_FALSE(fs::exists(record()));

    expect_the_installer_completes(whole, jar_bytes);
    EXPECT_EQ(read_file(game / extra), bytes);
    EXPECT_FALSE(fs::exists(installer()));
}

// An installer run that ends part-way on its own (it exits 1 right after making an empty client jar)
// or by a signal (killed once it has written 10 bytes of the jar) fails its Play and leaves nothing
// that a later Play takes for an install: that jar stood where the bundle brings none, and the next
// Play used to record the install with it and never run the installer again. Now the next Play runs
// the installer again: it fails as long as the installer does, and the first run of it that exits 0
// makes the jar and the install is recorded.
TEST_F(NeoForgeWorld, AnInstallerRunCutShortIsNeverTakenForTheInstallersWork) {
    const std::string document = NeoForgeFixture::loader_document(kId, {});
    forge.serve_bundle(BundleKind::WithoutClientJar, document);
    InstallerScript whole;
    whole.version(kId, document);
    const std::string jar_bytes = whole.files.back().second;
    const std::string jar_name = fs::relative(client_jar(), game).string();
    const std::string document_name = fs::relative(this->document(), game).string();

    InstallerScript fails;
    fails.file(document_name, document).file(jar_name, "");
    fails.exit_code = 1;
    fails.stderr_bytes = "Exception in thread \"main\"";
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "killed by a signal" : "failed on its own");
        fs::remove_all(game);
        fs::create_directories(game);
        const fs::path gate = t.dir / "installer-gate";
        fs::remove(gate);
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        const int fifo = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        InstallerScript held;
        held.file(document_name, document).file(jar_name, jar_bytes.substr(0, 10)).hold_at = gate.string();
        forge.serve_installer(by_signal ? held.text() : fails.text());

        Result<std::string> first = fail("not run");
        std::thread play([&] { first = install(); });
        if (by_signal) {
            // The installer says its id once its files are written; it is killed there.
            char text[32] = {};
            if (heard({fifo})[0].revents & POLLIN) (void)!::read(fifo, text, sizeof text - 1);
            if (const pid_t installer_run = std::atoi(text); installer_run > 0) ::kill(installer_run, SIGKILL);
        }
        play.join();
        ::close(fifo);
        ASSERT_FALSE(first);
        EXPECT_TRUE(first.error().starts_with("NeoForge installer error: ")) << first.error();
        EXPECT_EQ(read_file(client_jar()), by_signal ? jar_bytes.substr(0, 10) : "");
        EXPECT_FALSE(fs::exists(record()));

        // The installer still fails: so does the Play, and nothing is recorded.
        forge.serve_installer(fails.text());
        world.clear_requests();
        auto again = install();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "NeoForge installer error: Exception in thread \"main\"");
        EXPECT_EQ(requests_to("installer.jar"), 2u);
        EXPECT_FALSE(fs::exists(record()));

        expect_the_installer_completes(whole, jar_bytes);
    }
}

// A file the loader's document lists with a path, a checksum and a size but no address (here the
// client jar, with an empty url) is the installer's to make: no download is tried for it (that used to
// fail every Play with "Download failed for : …" and the installer never ran again). An installer that
// exits 0 without it fails the Play naming it, unrecorded; the next Play runs the installer again.
TEST_F(NeoForgeWorld, AListedFileWithoutAnAddressIsTheInstallersToMake) {
    InstallerScript whole;
    whole.version(kId, "{}");
    const std::string jar_bytes = whole.files.back().second;
    const Json listed_jar = {{"name", "net.neoforged:neoforge:21.1.251:client"},
                             {"downloads",
                              {{"artifact",
                                {{"path", "net/neoforged/neoforge/21.1.251/" + kId + "-client.jar"},
                                 {"url", ""},
                                 {"sha1", sha1_hex(jar_bytes)},
                                 {"size", jar_bytes.size()}}}}}};
    const std::string document = NeoForgeFixture::loader_document(kId, {listed_jar});
    whole = InstallerScript{};
    whole.version(kId, document);
    forge.serve_bundle(BundleKind::WithoutClientJar, document);
    // What an earlier installer run left: the jar cut short.
    fs::create_directories(client_jar().parent_path());
    write_file(client_jar(), jar_bytes.substr(0, 10));

    InstallerScript without_jar;
    without_jar.file(fs::relative(this->document(), game).string(), document);
    forge.serve_installer(without_jar.text());
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        world.clear_requests();
        auto failed = install();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), client_jar().string() + ": NeoForge не создал этот файл");
        EXPECT_EQ(requests_to("installer.jar"), 2u) << "the installer runs at every Play";
        EXPECT_FALSE(fs::exists(client_jar()));
        EXPECT_FALSE(fs::exists(record()));
    }

    expect_the_installer_completes(whole, jar_bytes);
}

// The bundle's and the installer's names are the launcher's for the time of an install: what stands
// there and is no file it can read gives way before the download (an empty folder at the bundle's name
// used to send every install to the installer; one at the installer's failed a Play before it went),
// and a folder with something in it ends the install with its path.
TEST_F(NeoForgeWorld, WhatStandsAtTheBundlesOrTheInstallersNameGivesWay) {
    const fs::path bundle = game / "neoforge-bundle.zip";
    struct Case {
        const char* what;
        fs::path name;
        bool with_content;
    };
    const Case cases[] = {
        {"an empty folder at the bundle", bundle, false},
        {"a folder with content at the bundle", bundle, true},
        {"an empty folder at the installer", installer(), false},
        {"a folder with content at the installer", installer(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        fs::create_directories(c.name);
        if (c.with_content) write_file(c.name / "kept", "x");
        const bool at_bundle = c.name == bundle;
        // The installer is needed only where the bundle lacks the client jar.
        forge.serve_bundle(at_bundle ? BundleKind::Complete : BundleKind::WithoutClientJar);
        forge.serve_installer(loader_script().text());
        world.clear_requests();
        auto id = install();
        if (c.with_content) {
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error(), c.name.string() + ": Is a directory");
            EXPECT_EQ(read_file(c.name / "kept"), "x");
            EXPECT_FALSE(fs::exists(record()));
            continue;
        }
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(requests_to("/modpack/neoforge-21.1.251.zip"), 1u);
        EXPECT_EQ(requests_to("installer.jar"), at_bundle ? 0u : 2u);
        EXPECT_FALSE(fs::exists(bundle));
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_TRUE(fs::is_regular_file(record()));
    }
}

TEST_F(NeoForgeWorld, TheMakersBundleIsEnough) {
    forge.serve_bundle(BundleKind::Complete);
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, kId);
    EXPECT_TRUE(fs::exists(document()));
    EXPECT_TRUE(fs::exists(client_jar()));
    EXPECT_FALSE(fs::exists(game / "neoforge-bundle.zip"));
    EXPECT_EQ(read_file(game / "launcher_profiles.json"), R"({"profiles":{},"settings":{"version":3}})");
    EXPECT_EQ(read_file(game / "launcher_profiles.json").size(), 40u);
    EXPECT_EQ(steps(), (std::vector<std::string>{"neoforge 0/1"}));
    EXPECT_EQ(requests_to("installer"), 0u);
    // The bundle is asked once, directly, without a query.
    std::size_t bundle = 0;
    for (const auto& r : world.requests())
        if (r.path == "/modpack/neoforge-21.1.251.zip") {
            ++bundle;
            EXPECT_EQ(r.query, "");
        }
    EXPECT_EQ(bundle, 1u);
}

// A bundle that does not unpack for want of disk space is the first fault of the install: when the
// installer cannot make up for it (here NeoForge publishes no checksum for it), the text is the
// unpack's own, naming the bundle and the file it was writing. An installer that can still install
// the loader does.
TEST_F(NeoForgeWorld, ABundleThatMeetsAFullDiskIsWhatTheFailureSays) {
    const std::string large = "libraries/net/neoforged/bundled/large.jar";
    forge.serve_bundle(BundleKind::Complete, NeoForgeFixture::loader_document(kId, {}),
                       {{large, std::string(8 << 20, 'l')}});
    Result<std::string> id = fail("not run");
    {
        FileSizeLimit full(4 << 20);
        id = install();
    }
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(),
              (game / "neoforge-bundle.zip").string() + ": " + (game / large).string() + ": File too large");
    EXPECT_GT(requests_to("installer.jar.sha256"), 0u);  // the installer was tried after the bundle
    EXPECT_FALSE(fs::exists(game / "neoforge-bundle.zip"));
    EXPECT_FALSE(fs::exists(record()));

    forge.serve_installer(loader_script().text());
    {
        FileSizeLimit full(4 << 20);
        id = install();
    }
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, kId);
    EXPECT_TRUE(fs::exists(record()));
}

TEST_F(NeoForgeWorld, TheInstallerRunsWhenTheBundleIsMissingOrIncomplete) {
    for (bool bundle_served : {false, true}) {
        SCOPED_TRACE(bundle_served ? "bundle without the client jar" : "no bundle");
        fs::remove_all(game);
        fs::create_directories(game);
        write_file(game / "launcher_profiles.json", "{ kept as it was }");
        if (bundle_served) forge.serve_bundle(BundleKind::WithoutClientJar);
        const std::string lib_bytes = "loader library bytes";
        Json library = forge.serve_library("net/neoforged/fancy/1.0/fancy-1.0.jar", lib_bytes);
        forge.serve_installer(loader_script({library}).text());
        const std::size_t from = t.host->events_named("game:progress").size();
        world.clear_requests();

        auto id = install();
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, kId);
        EXPECT_EQ(read_file(game / "launcher_profiles.json"), "{ kept as it was }");
        EXPECT_FALSE(fs::exists(game / "neoforge-bundle.zip"));
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_EQ(read_file(game / "libraries" / "net/neoforged/fancy/1.0/fancy-1.0.jar"), lib_bytes);
        auto seen = steps({"neoforge"}, from);
        EXPECT_EQ(seen, (std::vector<std::string>{"neoforge 0/1", "neoforge 1/2", "neoforge 2/2"}));
        auto libs = steps({"neoforge-libs"}, from);
        ASSERT_FALSE(libs.empty());
        EXPECT_EQ(libs.front(), "neoforge-libs 0/" + std::to_string(lib_bytes.size()));
        // The jar and its checksum come from the mirror; the repository is not asked.
        EXPECT_EQ(requests_to("/proxy/neoforge/net/neoforged/neoforge/21.1.251/neoforge-21.1.251-installer.jar"), 2u);
        EXPECT_EQ(requests_to("/releases/net/neoforged/neoforge/"), 0u);
    }
}

TEST_F(NeoForgeWorld, TheInstallerIsCheckedBeforeItRuns) {
    // The mirror down: the repository serves the jar and its checksum.
    world.mirror_down(true);
    InstallerScript script = loader_script();
    forge.serve_installer(script.text(), InstallerChecksum::Sha1Only);
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(requests_to("/releases/net/neoforged/neoforge/21.1.251/neoforge-21.1.251-installer.jar.sha1"), 1u);

    for (auto checksum : {InstallerChecksum::Wrong, InstallerChecksum::None}) {
        fs::remove_all(game);
        fs::create_directories(game);
        if (checksum == InstallerChecksum::Wrong) {
            // The jar changed after its checksum was published.
            forge.serve_installer(script.text(), InstallerChecksum::Sha256);
            world.serve_mirrored(NeoForgeFixture::installer_url(), script.text() + "# swapped\n");
        } else {
            world.serve_mirrored(NeoForgeFixture::installer_url() + ".sha256", "");
            world.serve_mirrored(NeoForgeFixture::installer_url() + ".sha1", "");
        }
        auto refused = install();
        ASSERT_FALSE(refused);
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_FALSE(fs::exists(document())) << "the installer must not have run";
        if (checksum == InstallerChecksum::Wrong)
            EXPECT_NE(refused.error().find("checksum mismatch"), std::string::npos) << refused.error();
        else
            EXPECT_NE(refused.error().find("no published checksum"), std::string::npos) << refused.error();
    }
}

TEST_F(NeoForgeWorld, InstallerFailures) {
    const std::string straddling = std::string(199, 'x') + "\xd0\xb6" + "tail";  // byte 200 inside "ж"
    const std::string invalid = "bad \xff byte";
    struct Case {
        std::string name;
        InstallerScript script;
        std::string error;
    };
    InstallerScript exit_1{.exit_code = 1, .stderr_bytes = std::string(100, 'a') + std::string(200, 'b')};
    InstallerScript cut{.exit_code = 2, .stderr_bytes = straddling};
    InstallerScript bad_utf8{.exit_code = 3, .stderr_bytes = invalid};
    InstallerScript no_forge = InstallerScript{}.version("1.21.1", "{}");
    InstallerScript no_document = InstallerScript{}.file("versions/neoforge-21.1.251/other.json", "{}");
    const Case cases[] = {
        {"exit 1", exit_1, "NeoForge installer error: " + std::string(100, 'a') + std::string(100, 'b')},
        {"cut inside a character", cut, "NeoForge installer error: " + std::string(199, 'x')},
        {"invalid UTF-8", bad_utf8, "NeoForge installer error: bad \xef\xbf\xbd byte"},
        {"no forge folder", no_forge, "NeoForge не создал версию"},
        {"no document", no_document, "NeoForge не создал версию"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(game);
        forge.serve_installer(c.script.text());
        auto id = install();
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), c.error);
        EXPECT_FALSE(fs::exists(installer()));
    }
}

TEST_F(NeoForgeWorld, AJavaThatCannotStartKeepsTheInstaller) {
    forge.serve_installer(loader_script().text());
    java = t.dir / "no-runtime" / "bin" / "java";
    auto id = install();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "NeoForge installer: " + java.string() + ": No such file or directory");
    EXPECT_TRUE(fs::exists(installer()));
}

TEST_F(NeoForgeWorld, WhichVersionFolderCounts) {
    // An older loader beside the new one: the exact id wins whatever the listing order.
    fs::create_directories(game / "versions" / "neoforge-20.4.1");
    write_file(game / "versions" / "neoforge-20.4.1" / "neoforge-20.4.1.json", NeoForgeFixture::loader_document("neoforge-20.4.1", {}));
    forge.serve_installer(loader_script().text());
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, kId);

    // Without the exact id, the folder that has "forge" in its name and its document.
    fs::remove_all(game);
    fs::create_directories(game / "versions" / "1.21.1");
    write_file(game / "versions" / "1.21.1" / "1.21.1.json", "{}");
    InstallerScript custom = InstallerScript{}.version("custom-forge-build", NeoForgeFixture::loader_document("custom-forge-build", {}));
    forge.serve_installer(custom.text());
    id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, "custom-forge-build");
}

TEST_F(NeoForgeWorld, OnlyTheLibrariesThatAreMissingAndSafeAreFetched) {
    const std::string present = "already here";
    Json complete = forge.serve_library("org/present/1/present-1.jar", present);
    fs::create_directories(game / "libraries" / "org/present/1");
    write_file(game / "libraries" / "org/present/1/present-1.jar", present);
    Json climbing = forge.serve_library("org/evil/1/evil-1.jar", "evil");
    climbing["downloads"]["artifact"]["path"] = "../../escaped.jar";
    Json absolute = forge.serve_library("org/abs/1/abs-1.jar", "abs");
    absolute["downloads"]["artifact"]["path"] = (t.dir / "absolute.jar").string();
    Json no_path = forge.serve_library("org/nopath/1/nopath-1.jar", "nopath");
    no_path["downloads"]["artifact"].erase("path");
    Json windows_only = forge.serve_library("org/win/1/win-1.jar", "win");
    windows_only["rules"] = Json::parse(R"([{"action":"allow","os":{"name":"windows"}}])");

    forge.serve_installer(loader_script({complete, climbing, absolute, no_path, windows_only}).text());
    world.clear_requests();
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(steps(), (std::vector<std::string>{"neoforge 0/1", "neoforge 1/2", "neoforge 2/2"}));
    EXPECT_FALSE(fs::exists(t.dir / "escaped.jar"));
    EXPECT_FALSE(fs::exists(game / "escaped.jar"));
    EXPECT_FALSE(fs::exists(t.dir / "absolute.jar"));
    EXPECT_FALSE(fs::exists(game / "libraries" / "org/win/1/win-1.jar"));
    EXPECT_EQ(requests_to("/org/"), 0u);
}

TEST_F(NeoForgeWorld, AnInstallerThatFloodsItsOutputDoesNotStall) {
    InstallerScript flood = loader_script();
    flood.stdout_bytes = 1 << 20;
    flood.stderr_bytes = std::string(100000, 'e');
    forge.serve_installer(flood.text());
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, kId);
}

TEST_F(NeoForgeWorld, TheOverridesFollowOnlyASuccessfulModSync) {
    forge.serve_bundle(BundleKind::Complete);
    const std::string archive = overrides_archive();
    pack.set_overrides(Json{{"hash", pack.serve_overrides("overrides.zip", archive)}});
    pack.publish({{"a.jar", "alpha"}, {"missing.jar", "never served"}});
    pack.remove_mod("missing.jar");
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("missing.jar"), std::string::npos) << failed.error();
    EXPECT_TRUE(pack.requests("/modpack/overrides.zip").empty());

    pack.publish({{"a.jar", "alpha"}});
    auto id = install();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(read_file(game / "mods" / "a.jar"), "alpha");
    EXPECT_TRUE(fs::exists(game / "config" / "a.toml"));
    EXPECT_TRUE(fs::exists(game / ".overrides_hash"));
}
