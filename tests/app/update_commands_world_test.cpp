/*
 * Drives the update commands end to end against a simulated network world. It checks the published
 * version document and installs updates through a platform whose executable path, temporary
 * folder, spawner and process id the fixture supplies. An install must fetch the document and
 * refuse bad versions, schemes, hosts or digests before downloading. It then verifies the
 * downloaded bytes, stages the new file beside the launcher with a private script folder in the
 * temporary folder, asks the spawner to run a fixed shell script with the paths as arguments, and
 * asks the host to exit. Each install failure here is checked to leave the launcher's folder, the
 * temporary folder, the spawner and the exit code untouched.
 */
#include "app/update_commands.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/update_check.h"
#include "app/update_install.h"
#include "app/update_scripts.h"
#include "net/hashing.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "world/launcher_routes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// Keeps only the permission bits, including setuid, setgid and sticky; a path that cannot be
// stat'ed gives 0, which no check here expects.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The id of a process that has already ended.
long ended_pid() {
    // The child exits at once and the parent reaps it, so the id names a process that has already
    // ended and the update script has nothing to wait for.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

int run_and_wait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // args[0] must be a full path, since posix_spawn does not search PATH, and the child inherits
    // this process's environment. Returns -1 when the start fails or the child does not exit
    // normally.
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_file(const fs::path& path) {
    // Polls every 20 ms for at most 500 rounds, about ten seconds, because the marker is written
    // by the launcher the script starts, which need not have finished when run_and_wait returns.
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(path);
}

std::string document(const std::string& version, const std::string& url, const std::string& sha256) {
    // Leaves notes out, so only the three fields the install checks are published.
    return dump_compact(Json{{"version", version}, {"url", url}, {"sha256", sha256}});
}

// A launcher installed in a folder whose name a shell would love to expand, and a temporary folder
// of its own; the spawner only records what it was asked to start.
struct UpdateWorld : ::testing::Test {
    World world;
    TempDir tmp;
    FakeHost host;
    // Quotes, a dollar variable and backticks in the folder name make the test fail if any path is
    // ever pasted into shell text.
    fs::path bin = tmp / "bin dir 'q' \"dq\" $HOME `id`";
    fs::path exe = bin / "velmoran-launcher";
    // Does the same for the temporary folder.
    fs::path temp = tmp / "tmp $TMPDIR 'x'";
    std::vector<std::vector<std::string>> spawned;
    // Default-constructed, which the successful install relies on as a successful start.
    Status spawn_result;
    UpdatePlatform platform;

    UpdateWorld() {
        // The real time-outs: a loaded test machine must not turn a slow handshake into a failure.
        world.install_transport(1.0);
        // The old launcher's known content lets tests show that it was left untouched.
        write_file(exe, "#!/bin/sh\necho old launcher\n");
        fs::permissions(exe, fs::perms(0755));
        fs::create_directories(temp);
        // Pointing the platform at fixture members keeps every write inside the test's temporary
        // folder.
        platform.executable = [this]() -> Result<fs::path> { return exe; };
        platform.temp = temp;
        // Records argv and returns spawn_result without starting anything; the successful install
        // test runs the recorded argv itself.
        platform.spawn = [this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return spawn_result;
        };
        // An ended process, so the script's wait for the launcher returns at once when the test
        // runs it.
        platform.pid = ended_pid();
    }

    std::size_t requests_to(const std::string& path) {
        std::size_t n = 0;
        // Counts requests to one path across all hosts.
        for (const auto& r : world.requests()) n += r.path == path;
        return n;
    }
    void expect_nothing_written() {
        // Expects only the original launcher in its folder, an empty temporary folder, no start
        // and no exit request.
        EXPECT_EQ(listing(bin), std::vector<std::string>{"velmoran-launcher"});
        EXPECT_TRUE(listing(temp).empty());
        EXPECT_TRUE(spawned.empty());
        EXPECT_FALSE(host.exit_code.has_value());
    }
};

}  // namespace

TEST_F(UpdateWorld, CheckReadsTheDocumentWithoutUserAgentOrQuery) {
    // The extra field must not appear in the reply.
    publish_launcher_version(world, R"({"version":"1.5.5","url":"https://cdn.velmoran.net/l","notes":"n","sha256":"ab","extra":1})");
    auto reply = update_check();
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(dump_compact(*reply),
              R"({"available":true,"current":"1.5.4","info":{"version":"1.5.5","url":"https://cdn.velmoran.net/l","notes":"n","sha256":"ab"}})");

    const auto requests = world.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].host, "cdn.velmoran.net");
    EXPECT_EQ(requests[0].path, "/launcher/version.json");
    EXPECT_EQ(requests[0].query, "");
    // Exactly one request is made: a plain GET with no query string and no User-Agent header.
    EXPECT_FALSE(requests[0].header("User-Agent").has_value());

    publish_launcher_version(world, R"(["1.5.4.0","https://cdn.velmoran.net/l"])");
    EXPECT_EQ(dump_compact(update_check().value()),
              R"({"available":false,"current":"1.5.4","info":{"version":"1.5.4.0","url":"https://cdn.velmoran.net/l","notes":"","sha256":""}})");
}

TEST_F(UpdateWorld, CheckFailures) {
    // Nothing is published yet, so the HTTP status and its reason phrase come back behind the
    // check's prefix.
    EXPECT_EQ(update_check().error(), "проверка обновлений: HTTP 404 Not Found");

    publish_launcher_version(world, R"({"version":"1.5.5"})");
    // A document error comes back as the reader's own message, without the prefix.
    EXPECT_EQ(update_check().error(), "missing field `url` at line 1 column 19");
    publish_launcher_version(world, "<html>oops</html>");
    EXPECT_FALSE(update_check().has_value());

    world.fault("cdn.velmoran.net", kLauncherVersionPath, {.status = 503});
    EXPECT_EQ(update_check().error(), "проверка обновлений: HTTP 503 Service Unavailable");
    world.clear_faults();
    world.install_transport(0.05);  // 10 s becomes the 10 s floor
    // A 12 s delay outlasts the 10 s floor, so the transport gives up, and its error uses a
    // different prefix than an HTTP status does.
    world.fault("cdn.velmoran.net", kLauncherVersionPath, {.delay = 12s});
    auto late = update_check();
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().starts_with("не удалось проверить обновления: ")) << late.error();
}

TEST_F(UpdateWorld, InstallRefusesBeforeAnyDownload) {
    // A valid digest of the served bytes, so only the field under test can cause each refusal.
    const std::string good_sha = sha256_hex("x");
    struct Case {
        std::string document;
        std::string error;
    };
    // The user-info case shows the host is taken after the @, and the upper-case case shows it is
    // reported lower-cased. A digest must be exactly 64 hex digits.
    const Case cases[] = {
        {document("1.5.4", "https://cdn.velmoran.net/l", good_sha), "обновлений нет"},
        {document("1.5.5", "http://cdn.velmoran.net/l", good_sha),
         "Обновление отклонено: небезопасный протокол загрузки (требуется HTTPS)"},
        {document("1.5.5", "ftp://cdn.velmoran.net/l", good_sha),
         "Обновление отклонено: небезопасный протокол загрузки (требуется HTTPS)"},
        {document("1.5.5", "https://example.com/l", good_sha),
         "Обновление отклонено: недоверенный хост обновления (example.com)"},
        {document("1.5.5", "https://evilvelmoran.net/l", good_sha),
         "Обновление отклонено: недоверенный хост обновления (evilvelmoran.net)"},
        {document("1.5.5", "https://velmoran.net.evil.example/l", good_sha),
         "Обновление отклонено: недоверенный хост обновления (velmoran.net.evil.example)"},
        {document("1.5.5", "https://cdn.velmoran.net@evil.example/l", good_sha),
         "Обновление отклонено: недоверенный хост обновления (evil.example)"},
        {document("1.5.5", "https://CDN.VELMORAN.NET.evil.example/l", good_sha),
         "Обновление отклонено: недоверенный хост обновления (cdn.velmoran.net.evil.example)"},
        {R"({"version":"1.5.5","url":"https://cdn.velmoran.net/l"})",
         "Обновление отклонено: отсутствует или некорректна контрольная сумма SHA-256"},
        {document("1.5.5", "https://cdn.velmoran.net/l", good_sha.substr(1)),
         "Обновление отклонено: отсутствует или некорректна контрольная сумма SHA-256"},
        {document("1.5.5", "https://cdn.velmoran.net/l", good_sha + "0"),
         "Обновление отклонено: отсутствует или некорректна контрольная сумма SHA-256"},
        {document("1.5.5", "https://cdn.velmoran.net/l", "g" + good_sha.substr(1)),
         "Обновление отклонено: отсутствует или некорректна контрольная сумма SHA-256"},
    };
    // The binary is served, so each refusal can only come from the checks, not from a failed
    // download.
    world.serve_bytes("cdn.velmoran.net", "/l", "x");
    for (const auto& c : cases) {
        world.clear_requests();
        publish_launcher_version(world, c.document);
        auto reply = install_update(host, platform);
        ASSERT_FALSE(reply.has_value()) << c.document;
        EXPECT_EQ(reply.error(), c.error) << c.document;
        // One request per case: the version document, never the binary.
        EXPECT_EQ(world.requests().size(), 1u) << "only the document was fetched: " << c.document;
    }
    expect_nothing_written();

    // A url that cannot be parsed gets its own error, with the parser's reason after the prefix.
    publish_launcher_version(world, document("1.5.5", "no scheme at all", good_sha));
    auto unparsable = install_update(host, platform);
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_TRUE(unparsable.error().starts_with("Некорректный URL обновления: ")) << unparsable.error();
}

TEST_F(UpdateWorld, WrongBytesWriteNothing) {
    LauncherRelease release;
    // LauncherRelease's defaults publish both the document and its binary; the faults then change
    // what the binary's path returns.
    publish_launcher_release(world, release);
    world.fault("cdn.velmoran.net", "/launcher/velmoran-launcher-1.5.5", {.status = 500});
    // A 500 reply and an HTML page both fail as a digest mismatch rather than as an HTTP error.
    EXPECT_EQ(install_update(host, platform).error(), "Целостность обновления нарушена (SHA-256 не совпал)");
    world.clear_faults();
    world.fault("cdn.velmoran.net", "/launcher/velmoran-launcher-1.5.5", {.html_on_200 = true});
    EXPECT_EQ(install_update(host, platform).error(), "Целостность обновления нарушена (SHA-256 не совпал)");
    // Each install downloaded the binary once.
    EXPECT_EQ(requests_to("/launcher/velmoran-launcher-1.5.5"), 2u);
    expect_nothing_written();
}

TEST_F(UpdateWorld, VerifiedUpdateReplacesTheLauncherAfterItEnds) {
    LauncherRelease release;
    release.bytes = "#!/bin/sh\necho started > \"$(dirname \"$0\")/new launcher ran\"\n";
    publish_launcher_release(world, release);
    // The digest as a person might paste it: capitals and spaces around.
    publish_launcher_version(world, document(release.version, release.url, "  " + [&] {
        std::string upper = sha256_hex(release.bytes);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }() + "\t"));

    // Trimming and case-insensitive comparison let the padded capital digest match.
    auto reply = install_update(host, platform);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    // Success asks the host to exit with 0, leaving the replacement to the spawned script.
    EXPECT_EQ(host.exit_code, 0);
    EXPECT_EQ(read_file(exe), "#!/bin/sh\necho old launcher\n") << "the launcher never touches itself";

    ASSERT_EQ(spawned.size(), 1u);
    const auto& argv = spawned[0];
    // argv is /bin/sh, the script, the pid to wait for, the staged file, the installed launcher
    // and the script folder.
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], "/bin/sh");
    const fs::path script = argv[1], staged = argv[3], folder = argv[5];
    EXPECT_EQ(argv[2], std::to_string(platform.pid));
    EXPECT_EQ(argv[4], exe.string());
    // Staged in the launcher's own folder and already executable.
    EXPECT_EQ(staged.parent_path(), bin);
    EXPECT_EQ(read_file(staged), release.bytes);
    EXPECT_EQ(mode_of(staged), 0755u);
    EXPECT_EQ(folder.parent_path(), temp);
    // The script folder is open to its owner only.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(script, folder / kUpdateScriptName);
    // The script text is fixed and holds no paths; every path reaches it as an argument, which the
    // odd folder names check.
    EXPECT_EQ(read_file(script), linux_update_script());

    // What the spawner was given, run for real: the launcher's process has already ended.
    EXPECT_EQ(run_and_wait(argv), 0);
    // The marker shows that the new launcher was started from its installed folder.
    ASSERT_TRUE(wait_for_file(bin / "new launcher ran"));
    EXPECT_EQ(read_file(exe), release.bytes);
    EXPECT_EQ(mode_of(exe), 0755u);
    // The staged file and the script folder are gone, leaving only the replaced launcher and the
    // marker.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(listing(bin), (std::vector<std::string>{"new launcher ran", "velmoran-launcher"}));
}

TEST_F(UpdateWorld, StartFailureCleansUp) {
    publish_launcher_release(world, LauncherRelease{});
    // The spawner reports failure after being called once.
    spawn_result = fail("No such file or directory");
    // The spawner's message follows a start prefix.
    EXPECT_EQ(install_update(host, platform).error(), "запуск обновления: No such file or directory");
    EXPECT_EQ(spawned.size(), 1u);
    // The call was recorded, so the record is cleared before checking that staging and the script
    // folder were removed.
    spawned.clear();
    expect_nothing_written();
}

TEST_F(UpdateWorld, ExecutableThatCannotBeFound) {
    publish_launcher_release(world, LauncherRelease{});
    platform.executable = []() -> Result<fs::path> { return fail("No such file or directory"); };
    // The lookup's error is passed on without a prefix, before anything is written.
    EXPECT_EQ(install_update(host, platform).error(), "No such file or directory");
    expect_nothing_written();
}

// A folder the launcher may not write: found out before anything is downloaded.
TEST_F(UpdateWorld, AFolderTheLauncherMayNotWriteIsFoundBeforeTheDownload) {
    publish_launcher_release(world, LauncherRelease{});
    // Read and execute only, so the launcher's folder cannot receive the staged file.
    fs::permissions(bin, fs::perms(0555));
    // The unprivileged user must reach the launcher and the world's certificate authority.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(world.ca_file().parent_path(), fs::perms(0755));
    world.clear_requests();
    // Runs the install as a user without write access, since root would get past the permission
    // check.
    as_unprivileged_user([&] {
        auto reply = install_update(host, platform);
        ASSERT_FALSE(reply);
        // The write check reports the system's permission_denied message behind the write prefix.
        EXPECT_EQ(reply.error(), "запись обновления: " + std::make_error_code(std::errc::permission_denied).message());
        expect_nothing_written();
    });
    // Write access is given back before the last checks.
    fs::permissions(bin, fs::perms(0755));
    // The document was fetched once and the binary never.
    EXPECT_EQ(requests_to("/launcher/version.json"), 1u);
    EXPECT_EQ(requests_to("/launcher/velmoran-launcher-1.5.5"), 0u);
    expect_nothing_written();
}
