/*
 * Tests the Play pipeline through fake stages. game_launch_with answers a Play at once, and the
 * stages then run and report as host events; wait_until polls for that end. LaunchTest::fakes
 * builds LaunchSteps whose lambdas record what they see into a Seen under its mutex, and each test
 * swaps one step to fail, block on a Gate or throw. Other tests drive launch_pipeline directly,
 * with no host answer and no busy flag. OtherProcess plays a second launcher holding the game
 * folder's lock file, so the cross-process lock can be checked both ways.
 */
#include "game/launch_pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/game_dir.h"
#include "game/launch_command.h"
#include "game/launch_prepare.h"
#include "game/launch_session.h"
#include "game/mod_list.h"
#include "personal/skin_game_files.h"
#include "platform/folder_lock.h"
#include "support/gate.h"
#include "support/temp_files.h"
#include "support/test_app.h"

using namespace std::chrono_literals;

namespace {

// Polls pred up to 2000 times, 5 ms apart, so about 10 s at most; it returns false on timeout so
// callers can fail the test instead of hanging on a launch that never ends.
template <class Pred>
bool wait_until(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Another launcher process as far as the game folder goes: it takes the folder's lock file the way
// ours does, says whether it got the lock, and holds it until it is told to end. The child makes
// system calls only (this process has threads).
class OtherProcess {
public:
    // The child takes the lock, answers one byte ('y' or 'n'), then blocks reading until the
    // parent closes its write end; the parent reads that byte before the constructor returns, so
    // got_lock() is settled on return. If either pipe2 fails, pid_ stays -1 and started() is
    // false.
    explicit OtherProcess(const std::filesystem::path& game_dir) {
        const std::string file = (game_dir / kPlayLockFile).string();
        int to_child[2], from_child[2];
        // O_CLOEXEC keeps these pipe ends out of any program this process or its other threads may
        // exec.
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        // After fork only this thread exists in the child, so it sticks to plain system calls and
        // leaves by _exit, never returning into the test.
        if (pid_ == 0) {
            ::close(to_child[1]);  // or the read below would never see the end
            ::close(from_child[0]);
            // O_CREAT makes the lock file exist even if no launch has created it yet; read access
            // is enough for flock.
            const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            // LOCK_NB answers at once rather than waiting for our launcher to let go; a failed
            // open also counts as 'n'.
            const char got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(from_child[1], &got, 1);
            // The lock lasts as long as fd is open, which is until _exit, which follows this read
            // returning at end of file.
            char end;
            (void)!::read(to_child[0], &end, 1);
            ::_exit(0);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_child_ = to_child[1];
        char got = 'n';
        // got stays 'n' when fork failed or the child ended without writing, in which case read
        // returns 0.
        if (pid_ > 0 && ::read(from_child[0], &got, 1) == 1) got_lock_ = got == 'y';
        ::close(from_child[0]);
    }
    // The pipe must be closed before waitpid: the child only exits on reading end of file, so the
    // reverse order would wait forever.
    ~OtherProcess() {
        if (to_child_ >= 0) ::close(to_child_);  // the child reads the end of the pipe and exits
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool got_lock() const { return got_lock_; }

private:
    // -1 marks no child and no pipe; the destructor skips both then.
    pid_t pid_ = -1;
    int to_child_ = -1;
    bool got_lock_ = false;
};

// Everything the fake stages saw, shared with the launch thread by ownership.
struct Seen {
    // Guards every field below, since the fake steps write them on the launch thread while the
    // test reads them.
    std::mutex mutex;
    std::vector<std::string> posts;
    std::string client_version;
    std::filesystem::path neoforge_java;
    VersionPaths prepared;
    AuthState session;
    std::vector<std::pair<long long, std::size_t>> pauses;  // (ms, events emitted before it)
    bool spawned = false;
};

struct LaunchTest : ::testing::Test {
    TestApp t;
    AppState* state = nullptr;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // Read by fakes() when it is called, so a test that changes these must do so first.
    Json validate_reply = Json{{"ok", true}};
    Json grant_reply = Json{{"ok", true}, {"nick", "Granted"}, {"uuid", "u-9"}};

    // Every test starts signed in with token "tok" and version 1.21.1; these reach the post bodies
    // and ensure_client.
    void SetUp() override {
        state = &t.start();
        auto store = state->store.lock();
        store->auth = AuthState{"tok", "StoredNick", "stored-uuid"};
        store->lastVersion = "1.21.1";
    }

    // Each lambda captures its own copy of the shared_ptr and of the replies, so the steps stay
    // valid if the launch thread outlives the call that made them. post_json answers validate only
    // for the path "auth/validate" and grant for every other path.
    LaunchSteps fakes() {
        auto s = seen;
        auto host = t.host;
        Json validate = validate_reply, grant = grant_reply;
        return LaunchSteps{
            .post_json = [s, validate, grant](const std::string&, const std::string& path,
                                              const std::string& body) -> Result<Json> {
                std::lock_guard g(s->mutex);
                s->posts.push_back(path + " " + body);
                return path == "auth/validate" ? validate : grant;
            },
            .ensure_java = [](const AppHandle&, const std::filesystem::path& g) -> Result<std::filesystem::path> {
                // Returns game_dir/"java", which ensure_neoforge then receives; the full launch
                // test checks only its file name.
                return g / "java";
            },
            .ensure_client = [s](const AppHandle&, const std::filesystem::path&, const std::string& v) -> Status {
                std::lock_guard g(s->mutex);
                s->client_version = v;
                return {};
            },
            .ensure_neoforge = [s](const AppHandle&, const std::filesystem::path&,
                                   const std::filesystem::path& java) -> Result<std::string> {
                std::lock_guard g(s->mutex);
                s->neoforge_java = java;
                return std::string("neoforge-21.1.77");
            },
            .prepare_launch = [s](const VersionPaths& p, const std::filesystem::path&, const Settings&,
                                  const AuthState& session) -> Result<LaunchCommand> {
                std::lock_guard g(s->mutex);
                s->prepared = p;
                s->session = session;
                // A command whose folder is the game_dir of the paths it was given.
                return LaunchCommand{{"java", "-version"}, p.game_dir};
            },
            .spawn_game = [s](const LaunchCommand&, const AuthState&, const AppHandle&) -> Status {
                std::lock_guard g(s->mutex);
                s->spawned = true;
                return {};
            },
            .pause = [s, host](std::chrono::milliseconds ms) {
                std::lock_guard g(s->mutex);
                s->pauses.push_back({ms.count(), host->events().size()});
            },
        };
    }

    // Returns the immediate answer; EXPECT rather than ASSERT so a failed call yields an empty
    // Json instead of ending the test here.
    Json play(LaunchSteps steps) {
        auto r = game_launch_with(t.app, *state, std::move(steps));
        EXPECT_TRUE(r);
        return r ? *r : Json();
    }

    bool has_event(const std::string& name) const { return !t.host->events_named(name).empty(); }
    bool busy() const { return *state->launch_busy.lock(); }
    bool running() const { return *state->game_running.lock(); }

    // Waits for a failed launch to be reported in full.
    std::string wait_for_error() {
        // Uses the last game:error event, whose payload is a JSON string.
        EXPECT_TRUE(wait_until([&] { return has_event("game:error"); }));
        auto errors = t.host->events_named("game:error");
        return errors.empty() ? "" : Json::parse(errors.back().payload).get<std::string>();
    }

    // "game:progress" as "stage done/total", other events as "name payload".
    std::vector<std::string> event_lines() const {
        std::vector<std::string> out;
        for (const auto& e : t.host->events()) {
            if (e.name == "game:progress") {
                Json p = Json::parse(e.payload);
                out.push_back(p["stage"].get<std::string>() + " " + std::to_string(p["done"].get<int>()) + "/" +
                              std::to_string(p["total"].get<int>()));
                // Every progress event the pipeline sends here must carry speed 0 and no file
                // name.
                EXPECT_EQ(p["speed"], 0);
                EXPECT_TRUE(p["file"].is_null());
            } else {
                out.push_back(e.name + " " + e.payload);
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(LaunchTest, AFullLaunchReportsEveryStageInOrder) {
    EXPECT_EQ(dump_compact(play(fakes())), R"({"ok":true})");
    // play returns before the stages run, so the events are only complete once the busy flag
    // clears.
    ASSERT_TRUE(wait_until([&] { return !busy(); }));

    const std::vector<std::string> expected = {
        "Проверка Java 0/5",    "Java готова 1/5",        "Проверка клиента 1/5",
        "Клиент готов 2/5",     "Проверка NeoForge 2/5",  "NeoForge готов 3/5",
        "Подготовка запуска 3/5", "Запуск игры 4/5",      "game:state \"running\"",
        "done 1/1",
    };
    EXPECT_EQ(event_lines(), expected);
    // Each pause follows the stage it belongs to: after rows 4, 10 and 12 and after the start row.
    std::vector<std::pair<long long, std::size_t>> pauses{{200, 2}, {200, 4}, {200, 6}, {300, 8}};
    // The second number counts events sent by then: {200, 2} comes right after "Java готова 1/5",
    // the second event, and {300, 8} after "Запуск игры 4/5", the eighth.
    EXPECT_EQ(seen->pauses, pauses);
    EXPECT_TRUE(running());
    EXPECT_TRUE(seen->spawned);

    std::lock_guard g(seen->mutex);
    // Validate comes first, then the launch grant, both with the stored token.
    EXPECT_EQ(seen->posts, (std::vector<std::string>{R"(auth/validate {"token":"tok"})", R"(auth/launch {"token":"tok"})"}));
    EXPECT_EQ(seen->client_version, "1.21.1");
    EXPECT_EQ(seen->neoforge_java.filename(), "java");
    // The prepared version is the name ensure_neoforge returned.
    EXPECT_EQ(seen->prepared.id, "neoforge-21.1.77");
    // The nick and uuid of the grant, not those of the store.
    EXPECT_EQ(seen->session, (AuthState{"tok", "Granted", "u-9"}));
}

TEST_F(LaunchTest, LeftoversOfKilledRunsGoFromEveryWriteFolderAndNeverReachTheInstance) {
    // priv is the private folder handed to the real preparation; it is set to 0700 for it.
    const std::filesystem::path game = t.dir / "game", priv = t.dir / "private";
    state->store.lock()->settings.gameDir = game.string();
    write_file(game / "config" / "c.toml", "c");
    std::filesystem::create_directories(priv);
    ::chmod(priv.c_str(), 0700);
    // A minimal version file so the real prepare_launch_with has a version to read.
    write_file(version_paths(game, "neoforge-21.1.77").json,
               R"({"id":"neoforge-21.1.77","type":"release","mainClass":"M","libraries":[]})");

    // Three runs killed in the middle of a write: the first while it writes the 2 MiB skin into the
    // quickskin folder, the second while it writes it into vlskin-skins (from where the preparation
    // copies them), the third while it writes a loader bundle at the game folder's top. The moment is
    // seen, not guessed: once one of the writer's temporary files stands in the folder the writer is
    // stopped, and it is killed only if the file is still there (a stopped process renames nothing).
    const std::string png(2 << 20, 's');
    for (const std::filesystem::path& folder : {game / "quickskin" / "skins", game / "vlskin-skins", game}) {
        // The child writes forever, so a temporary file of its writers is bound to appear in the
        // watched folder.
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;) {
                apply_skin_to_game(*t.app, png, "default");
                (void)write_file_atomic(game / "neoforge-bundle.zip", png);
            }
        }
        ASSERT_GT(child, 0);
        // Serves as a scope guard: the writer is killed and reaped when the iteration ends,
        // including when an ASSERT returns early.
        const std::unique_ptr<const pid_t, void (*)(const pid_t*)> killed(&child, [](const pid_t* pid) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        });
        for (int status = 0;;) {
            // WNOHANG returns 0 while the writer still runs; any other answer means it ended
            // without being stopped.
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the writer ended on its own";
            if (temp_files_in(folder, SweepDepth::Top).empty()) continue;
            ::kill(child, SIGSTOP);
            // WUNTRACED makes waitpid return once the stop has taken effect.
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status));
            // Checked again after the stop, since the file may have been renamed between seeing it
            // and stopping; if it is gone, the writer continues and the watch goes on.
            if (!temp_files_in(folder, SweepDepth::Top).empty()) break;
            ::kill(child, SIGCONT);
        }
    }
    // Exactly one leftover must stand in each of the three folders before the launch.
    for (const char* folder : {"quickskin/skins", "vlskin-skins", ""})
        ASSERT_EQ(temp_files_in(game / folder, SweepDepth::Top).size(), 1u) << "a leftover in " << game / folder;
    // What the player keeps beside them under the same kind of name, where no writer of ours reaches.
    const std::string dead = temp_files_in(game).front().filename().string();
    for (const char* folder : {"saves/world", "resourcepacks", "mods/disabled"}) write_file(game / folder / dead, "left alone");

    // Only the preparation is real here, with the private folder and is_valid_mod_name; the other
    // steps stay fake.
    LaunchSteps steps = fakes();
    steps.prepare_launch = [&](const VersionPaths& paths, const std::filesystem::path& java, const Settings& settings,
                               const AuthState& session) {
        return prepare_launch_with(PrepareContext{priv, is_valid_mod_name}, paths, java, settings, session);
    };
    // Runs the pipeline synchronously with token, auth server base, game folder, version and an
    // empty last field.
    ASSERT_TRUE(launch_pipeline(LaunchJob{t.app, "tok", "https://velmoran.net", game, "1.21.1", {}}, steps));
    const std::filesystem::path instance = game / "instances" / "neoforge-21.1.77";
    // The game's config reaches the instance folder.
    EXPECT_EQ(read_file(instance / "config" / "c.toml"), "c");
    for (const char* folder : {"saves/world", "resourcepacks", "mods/disabled"}) {
        EXPECT_EQ(read_file(game / folder / dead), "left alone") << folder;
        std::filesystem::remove(game / folder / dead);
    }
    // With the player's files removed, no temporary file remains anywhere under the game folder:
    // the three leftovers were swept, and none was copied into the instance.
    EXPECT_EQ(temp_files_in(game), std::vector<std::filesystem::path>{});
}

TEST_F(LaunchTest, RefusalsStartNothing) {
    struct Case {
        bool running, busy, signed_in;
        std::string error;
    };
    // Running or busy gives kGameAlreadyRunning whether signed in or not, even in the first case
    // with no session; only when both are clear does the missing session show as kSignInFirst.
    const Case cases[] = {
        {true, false, false, kGameAlreadyRunning},
        {false, true, false, kGameAlreadyRunning},
        {true, true, true, kGameAlreadyRunning},
        {false, false, false, kSignInFirst},
    };
    for (const auto& c : cases) {
        *state->game_running.lock() = c.running;
        *state->launch_busy.lock() = c.busy;
        // The session is reset here and never restored for later cases.
        if (!c.signed_in) state->store.lock()->auth.reset();
        EXPECT_EQ(play(fakes()), Json::parse(R"({"ok":false,"error":")" + c.error + "\"}")) << c.error;
    }
    // Leaves time for a launch that was wrongly started to send events or requests.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(t.host->events().empty());
    EXPECT_TRUE(seen->posts.empty());
}

TEST_F(LaunchTest, AnswersBeforeAnyRequestIsMade) {
    // post_json blocks at the gate, so a reply that arrives proves the answer comes before any
    // request is made.
    auto gate = std::make_shared<Gate>();
    LaunchSteps steps = fakes();
    steps.post_json = [gate, inner = steps.post_json](const std::string& b, const std::string& p, const std::string& body) {
        gate->pass();
        return inner(b, p, body);
    };
    EXPECT_EQ(play(steps), Json::parse(R"({"ok":true})"));
    EXPECT_TRUE(seen->posts.empty());
    // A second Play while this one prepares is refused: two launches would share one game folder.
    EXPECT_EQ(play(fakes()), Json::parse(R"({"ok":false,"error":"Игра уже запущена"})"));
    // Opening the gate lets the accepted launch go on and reach the spawn.
    gate->open();
    ASSERT_TRUE(wait_until([&] { return !busy(); }));
    EXPECT_TRUE(seen->spawned);
}

TEST_F(LaunchTest, SessionFailures) {
    struct Case {
        Result<Json> validate;
        Result<Json> grant;
        std::string error;  // empty: the launch goes on
    };
    const std::string unreachable = "Сервер авторизации недоступен. Проверьте интернет или антивирус.";
    // Validate must be an object whose ok is exactly true; a transport failure, ok of 1, "true" or
    // false, an array, or no ok all give kSessionExpired. The grant's transport error text is
    // passed through as it is, ok false or a non-object gives kLaunchRefused, and a non-string
    // nick still goes on.
    const Case cases[] = {
        {fail(unreachable), Json{{"ok", true}}, kSessionExpired},
        {Json{{"ok", 1}}, Json{{"ok", true}}, kSessionExpired},
        {Json{{"ok", "true"}}, Json{{"ok", true}}, kSessionExpired},
        {Json{{"ok", false}}, Json{{"ok", true}}, kSessionExpired},
        {Json::array({true}), Json{{"ok", true}}, kSessionExpired},
        {Json{{"nick", "x"}}, Json{{"ok", true}}, kSessionExpired},
        {Json{{"ok", true}}, fail(unreachable), unreachable},
        {Json{{"ok", true}}, fail("Некорректный ответ сервера."), "Некорректный ответ сервера."},
        {Json{{"ok", true}}, Json{{"ok", false}, {"error", "Бан"}}, kLaunchRefused},
        {Json{{"ok", true}}, Json("ok"), kLaunchRefused},
        {Json{{"ok", true}}, Json{{"ok", true}, {"nick", 5}}, ""},
    };
    for (const auto& c : cases) {
        AuthState session;
        LaunchSteps steps = fakes();
        steps.post_json = [&c](const std::string&, const std::string& path, const std::string&) {
            return path == "auth/validate" ? c.validate : c.grant;
        };
        // Fails with "stop" so each case ends before spawning, after capturing the session it was
        // given.
        steps.prepare_launch = [&session](const VersionPaths&, const std::filesystem::path&, const Settings&,
                                          const AuthState& s) -> Result<LaunchCommand> {
            session = s;
            return fail("stop");
        };
        // "/g" is never touched, since every stage that would use it is a fake.
        auto result = launch_pipeline(LaunchJob{t.app, "tok", "https://velmoran.net", "/g", "1.21.1", {}}, steps);
        ASSERT_FALSE(result);
        if (c.error.empty()) {
            EXPECT_EQ(result.error(), "stop");
            // The nick 5 is dropped and the missing uuid stays empty; the token is kept.
            EXPECT_EQ(session, (AuthState{"tok", "", ""}));
        } else {
            EXPECT_EQ(result.error(), c.error);
            // Nothing of the install starts before both answers.
            EXPECT_TRUE(t.host->events().empty());
        }
        // A fresh host per case, so the no-events check sees only that case's events.
        t.host = std::make_shared<FakeHost>();
        t.app->host = t.host;
    }
    // A failed check leaves the stored session alone.
    EXPECT_TRUE(state->store.lock()->auth);
}

TEST_F(LaunchTest, AFailureEndsIdleWithTheStepsText) {
    LaunchSteps steps = fakes();
    steps.ensure_client = [](const AppHandle&, const std::filesystem::path&, const std::string&) -> Status {
        return fail("версия 1.99 не найдена в манифесте");
    };
    // The immediate answer is ignored; the failure arrives later as an event.
    play(steps);
    EXPECT_EQ(wait_for_error(), "версия 1.99 не найдена в манифесте");
    // Progress stops at the stage that failed, and idle is sent before the error text.
    const std::vector<std::string> expected = {
        "Проверка Java 0/5", "Java готова 1/5", "Проверка клиента 1/5", "game:state \"idle\"",
        "game:error \"версия 1.99 не найдена в манифесте\"",
    };
    EXPECT_EQ(event_lines(), expected);
    EXPECT_FALSE(busy());
    EXPECT_FALSE(running());
    // The flag is free again: the next Play is accepted.
    EXPECT_EQ(play(steps), Json::parse(R"({"ok":true})"));
    // The second Play fails the same way, so both errors come before busy clears.
    ASSERT_TRUE(wait_until([&] { return t.host->events_named("game:error").size() == 2 && !busy(); }));
}

TEST_F(LaunchTest, ASpawnFailureComesAfterRunningAndClearsTheFlag) {
    LaunchSteps steps = fakes();
    steps.spawn_game = [](const LaunchCommand&, const AuthState&, const AppHandle&) -> Status {
        return fail("No such file or directory");
    };
    play(steps);
    EXPECT_EQ(wait_for_error(), "No such file or directory");
    auto lines = event_lines();
    ASSERT_GE(lines.size(), 4u);
    // running and done come first, then idle and the spawn error, so a spawn failure also puts the
    // game back to idle.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"game:state \"running\"", "done 1/1", "game:state \"idle\"",
                                        "game:error \"No such file or directory\""}));
    EXPECT_FALSE(running());
    EXPECT_TRUE(wait_until([&] { return !busy(); }));
}

TEST_F(LaunchTest, AThrowingStepIsReportedLikeAFailure) {
    LaunchSteps steps = fakes();
    steps.ensure_java = [](const AppHandle&, const std::filesystem::path&) -> Result<std::filesystem::path> {
        throw std::runtime_error("disk gone");
    };
    play(steps);
    // The exception's what() text becomes the error event.
    EXPECT_EQ(wait_for_error(), "disk gone");
    EXPECT_TRUE(wait_until([&] { return !busy(); }));
}


// Many Plays at once: the busy flag is read and set in one step, so exactly one is accepted while the
// accepted one is still preparing.
TEST_F(LaunchTest, OfManyPlaysAtOnceExactlyOneIsAccepted) {
    auto gate = std::make_shared<Gate>();
    LaunchSteps steps = fakes();
    // The accepted launch waits here, keeping busy set for the whole run of calls.
    steps.ensure_java = [gate](const AppHandle&, const std::filesystem::path&) -> Result<std::filesystem::path> {
        gate->pass();
        return fail("stopped by the test");
    };
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> callers;
    // 16 threads of 125 calls each make 2000 Plays, so 1 accepted and 1999 refused account for
    // every call.
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([&] {
            for (int k = 0; k < 125; ++k) {
                auto answer = game_launch_with(t.app, *state, steps);
                if (answer && (*answer)["ok"] == true)
                    ++accepted;
                else if (answer && (*answer)["error"] == kGameAlreadyRunning)
                    ++refused;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), 1999);
    gate->open();
    EXPECT_EQ(wait_for_error(), "stopped by the test");
    EXPECT_TRUE(wait_until([&] { return !busy(); }));
}

// The game folder is locked against other launcher processes from the moment a Play is accepted until
// it ends; a Play meets another process's lock as a Play already in progress and starts nothing.
TEST_F(LaunchTest, OnePlayPerGameFolderAcrossProcesses) {
    const std::filesystem::path game_dir = effective_game_dir(*t.app);
    std::filesystem::create_directories(game_dir);
    {
        // Scoped so the other process ends and lets go of the lock before the next part.
        OtherProcess other(game_dir);
        ASSERT_TRUE(other.started());
        ASSERT_TRUE(other.got_lock());
        EXPECT_EQ(play(fakes()), Json::parse(R"({"ok":false,"error":")" + std::string(kGameAlreadyRunning) + "\"}"));
        // A refusal by the lock leaves the busy flag clear.
        EXPECT_FALSE(busy());
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(seen->posts.empty());
        EXPECT_TRUE(t.host->events().empty());
    }

    auto gate = std::make_shared<Gate>();
    LaunchSteps steps = fakes();
    // Holds the launch inside ensure_client so the lock is checked while a Play is under way.
    steps.ensure_client = [gate](const AppHandle&, const std::filesystem::path&, const std::string&) -> Status {
        gate->pass();
        return fail("stopped by the test");
    };
    EXPECT_EQ(play(steps), Json::parse(R"({"ok":true})"));
    {
        OtherProcess other(game_dir);
        ASSERT_TRUE(other.started());
        EXPECT_FALSE(other.got_lock());
    }
    gate->open();
    EXPECT_EQ(wait_for_error(), "stopped by the test");
    ASSERT_TRUE(wait_until([&] { return !busy(); }));
    {
        // Once busy clears after a failure the lock is free again.
        OtherProcess other(game_dir);
        EXPECT_TRUE(other.got_lock());
    }

    // A game that started keeps the folder until it ends.
    EXPECT_EQ(play(fakes()), Json::parse(R"({"ok":true})"));
    // The game is running and busy is clear, yet the lock is still held.
    ASSERT_TRUE(wait_until([&] { return running() && !busy(); }));
    {
        OtherProcess other(game_dir);
        EXPECT_FALSE(other.got_lock());
    }
}

TEST(FolderLock, ALinkAtTheLockFilesNameIsNotFollowed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "game");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "game" / std::string(kPlayLockFile));
    // A link at the lock file's name fails the lock with an error naming the file, and nothing is
    // created at the link's target.
    auto lock = try_lock_folder(dir / "game");
    ASSERT_FALSE(lock);
    EXPECT_NE(lock.error().find(std::string(kPlayLockFile)), std::string::npos) << lock.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(GameFolderOwner, ADefaultGameFolderOfAnotherUserIsRefusedAPickedOneIsThePlayers) {
    // Only root can give a folder to another user with chown, so the test skips without it.
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user is made with chown, as root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TestApp t;
    AppState& state = t.start();
    state.store.lock()->auth = AuthState{"tok", "Steve", "u-1"};
    // above is the folder holding the default game folder; it is owned by another user in the
    // second pass.
    const std::filesystem::path game = default_game_dir(*t.app), above = game.parent_path();
    // Another user's runtime, which would run as the player with the session in its environment.
    write_file(game / "runtime/jre21/bin/java", "#!/bin/sh\n");

    // Shared with the step lambdas, which may run on the launch thread.
    auto ran_java = std::make_shared<std::atomic<bool>>(false);
    // Makes fresh steps for each call; ensure_java marks that it ran and fails, so nothing is
    // spawned.
    auto steps = [&] {
        LaunchSteps s{};
        s.post_json = [](const std::string&, const std::string& path, const std::string&) -> Result<Json> {
            if (path == "auth/validate") return Json{{"ok", true}};
            return Json{{"ok", true}, {"nick", "Steve"}, {"uuid", "u-1"}};
        };
        s.ensure_java = [ran_java](const AppHandle&, const std::filesystem::path&) -> Result<std::filesystem::path> {
            *ran_java = true;
            return fail("stop");
        };
        return s;
    };
    const std::string refused = R"({"ok":false,"error":"папка игры принадлежит другому пользователю: )" +
                                game.string() + "\"}";
    // The game folder of another user, then the folder that holds it.
    for (const std::filesystem::path& owned : {game, above}) {
        SCOPED_TRACE(owned);
        // Owned by nobody for this pass and given back to root at its end, so the next pass
        // changes only one folder.
        ASSERT_EQ(::chown(owned.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        auto reply = game_launch_with(t.app, state, steps());
        ASSERT_TRUE(reply);
        EXPECT_EQ(dump_compact(*reply), refused);
        EXPECT_FALSE(*state.launch_busy.lock());
        ASSERT_EQ(::chown(owned.c_str(), 0, 0), 0);
    }
    // The refusal comes before the runtime step is reached.
    EXPECT_FALSE(*ran_java);

    // The same folder picked by the player is taken as it is.
    ASSERT_EQ(::chown(game.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // A folder set by the player in the settings skips the owner check.
    state.store.lock()->settings.gameDir = game.string();
    auto reply = game_launch_with(t.app, state, steps());
    ASSERT_TRUE(reply);
    EXPECT_EQ(dump_compact(*reply), R"({"ok":true})");
    EXPECT_TRUE(wait_until([&] { return !*state.launch_busy.lock(); }));
    EXPECT_TRUE(*ran_java);
}
