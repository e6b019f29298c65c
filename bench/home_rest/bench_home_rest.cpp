// The launcher at rest: the test build against the test world, on the "sunrise" home screen, against
// a bare WebKitGTK window that shows the same picture and birds (bench_bare_window), timed in the
// same run on the same X display.
//
//   bench_home_rest <launcher test build> <bare window> <effects stylesheet> <work folder> [rounds]
//
// Each round runs both, taking turns at going first:
//   the launcher on a first start (empty data, cache and configuration folders): time from the
//   process start to the finished login screen on the display; sign-in with the keyboard (the demo
//   account); CPU time of the launcher and its web processes for 20 s on the home screen; Play, and
//   CPU time for 20 s while the stand-in game runs; six openings of the background dock and what the
//   web process keeps half a minute after the last;
//   the bare window on a first start: time to its finished picture, then CPU time for 20 s.
// "Finished" is the first frame from which the window's contents no longer change beyond moving
// birds and a blinking caret (block averages of 32 × 32 pixels within 8 levels of the settled frame),
// read from the X server, so both sides are timed by what the display shows.
//
// Both run as a player's launcher runs: the environment of the benchmark, with no renderer option of
// the benchmark's own (the launcher sets its own, as it does on the player's desktop), so the web
// process draws the way it does there.
//
// Prints
//   home_rest ratio=<ours / bare, CPU at rest> target=<=1.2 met|missed
//   home_game_running ratio=<cores used while the game runs> target=<=0.01 met|missed
//   login_start ratio=<ours / bare, time to the finished screen> target=<=1.5 met|missed
//   dock_memory ratio=<MB the web process keeps after six dock openings> target=<=20 met|missed
// each with the medians of the rounds and their minimum and maximum; every round's figures go to stderr. With HOME_REST_ONLY=login_start in
// the environment a round is the two starts alone, and only the login_start line is printed; with
// HOME_REST_ONLY=dock_memory a round is the launcher alone through to the dock (no CPU measured), and
// only the dock_memory line is printed. HOME_REST_SMAPS=1 keeps the web process's memory map before
// and after the dock in the work folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/figures.h"
#include "world/account_routes.h"
#include "world/background_routes.h"
#include "world/game_fixture.h"
#include "world/launcher_routes.h"
#include "world/modpack_fixture.h"
#include "world/world.h"

// After the world's headers: Xlib's macros (None, Status…) would clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr double kMeasureSeconds = 20;
constexpr double kRestTarget = 1.2;
constexpr double kGameTarget = 0.01;  // of one core
constexpr double kStartTarget = 1.5;
constexpr double kDockTargetMb = 20;
constexpr int kDockOpenings = 6;
constexpr int kBlock = 32;
constexpr double kSettled = 8;  // levels of a block's average

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---------------------------------------------------------------- processes

struct ProcInfo {
    pid_t ppid = 0;
    std::string comm;
    long long ticks = 0;  // user + system
};

std::optional<ProcInfo> read_proc(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcInfo info;
    info.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // After the name: state(0) ppid(1) … utime(11) stime(12).
    if (f.size() < 13) return std::nullopt;
    info.ppid = std::stoi(f[1]);
    info.ticks = std::stoll(f[11]) + std::stoll(f[12]);
    return info;
}

std::map<pid_t, ProcInfo> all_processes() {
    std::map<pid_t, ProcInfo> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (auto info = read_proc(std::stoi(name))) out.emplace(std::stoi(name), std::move(*info));
    }
    return out;
}

bool has_env(pid_t pid, const std::string& prefix) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        if (text.compare(at, prefix.size(), prefix) == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// The process and its descendants; `skip` leaves out a descendant together with its own subtree.
std::map<pid_t, ProcInfo> tree(pid_t root, const std::function<bool(pid_t, const ProcInfo&)>& skip = nullptr) {
    const auto procs = all_processes();
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& [pid, info] : procs) children[info.ppid].push_back(pid);
    std::map<pid_t, ProcInfo> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        auto it = procs.find(pid);
        if (it == procs.end()) continue;
        if (pid != root && skip && skip(pid, it->second)) continue;
        out.emplace(pid, it->second);
        for (pid_t c : children[pid]) todo.push_back(c);
    }
    return out;
}

// The stand-in game (the fake Java runtime run with a session) and whatever it starts.
bool is_game(pid_t pid, const ProcInfo& info) { return info.comm == "java" || has_env(pid, "VELMORAN_AUTH_TOKEN="); }

// CPU seconds that the launcher's tree (without the game) or the bare window's tree used over `span`.
double cpu_cores(pid_t root, double span) {
    const auto before = tree(root, is_game);
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const auto after = tree(root, is_game);
    long long ticks = 0;
    std::map<std::string, long long> by_name;
    for (const auto& [pid, info] : after) {
        auto it = before.find(pid);
        const long long used = info.ticks - (it != before.end() ? it->second.ticks : 0);
        ticks += used;
        by_name[pid == root ? "main" : info.comm] += used;
    }
    const double per_tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / span;
    std::string parts;
    for (const auto& [name, used] : by_name) {
        char item[96];
        std::snprintf(item, sizeof item, "%s%s %.2f %%", parts.empty() ? "" : ", ", name.c_str(), 100 * used * per_tick);
        parts += item;
    }
    std::fprintf(stderr, "    (%s)\n", parts.c_str());
    return static_cast<double>(ticks) * per_tick;
}

// Resident memory of the tree's web process (the one that draws the page), in MB.
double web_process_mb(pid_t root) {
    double mb = 0;
    for (const auto& [pid, info] : tree(root, is_game)) {
        if (info.comm.rfind("WebKitWebProces", 0) != 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) mb = std::max(mb, std::atof(line.c_str() + 6) / 1024.0);
    }
    return mb;
}

void dump_smaps(pid_t root, const fs::path& to) {
    for (const auto& [pid, info] : tree(root, is_game))
        if (info.comm.rfind("WebKitWebProces", 0) == 0) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
            std::ofstream(to) << in.rdbuf();
        }
}

struct Child {
    pid_t pid = 0;
    Clock::time_point started;
};

Child spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env_set,
            const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!env_set.contains(key)) env.push_back(entry);
    }
    for (const auto& [k, v] : env_set) env.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    Child child;
    child.started = Clock::now();
    if (posix_spawn(&child.pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) child.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return child;
}

void stop(const Child& child) {
    if (child.pid <= 0) return;
    // The game may have left the launcher's process group: every process of the tree goes.
    for (const auto& [pid, info] : tree(child.pid)) kill(pid, SIGKILL);
    kill(-child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    std::this_thread::sleep_for(300ms);
}

// Stops the child when the scope ends, however a round ends.
struct StopOnExit {
    const Child& child;
    ~StopOnExit() { stop(child); }
};

// ---------------------------------------------------------------- the display

struct Frame {
    double t = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // full pixels, 3 bytes each
    std::vector<float> blocks;      // average colour of each block, 3 floats each
};

class ScreenReader {
public:
    ScreenReader() : dpy_(XOpenDisplay(nullptr)) {
        if (!dpy_) {
            std::fprintf(stderr, "no X display\n");
            std::exit(1);
        }
        // Windows come and go (tooltips, the splash): a request about one that is gone only fails.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root_ = DefaultRootWindow(dpy_);
        pid_atom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    }
    ~ScreenReader() { XCloseDisplay(dpy_); }

    // The process's mapped top-level window of at least 1000 × 600 pixels.
    std::optional<Window> window_of(pid_t pid) {
        Window r, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, root_, &r, &parent, &kids, &n)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable || a.width < 1000 ||
                a.height < 600)
                continue;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy_, kids[i], pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success &&
                data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                found = kids[i];
            if (data) XFree(data);
        }
        if (kids) XFree(kids);
        return found;
    }

    std::optional<Frame> grab(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) return std::nullopt;
        // Read from the root window over the window's place: what the display shows there, however
        // the window's contents were drawn.
        int ox = 0, oy = 0;
        origin(w, ox, oy);
        XImage* image = XGetImage(dpy_, root_, ox, oy, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        Frame f;
        f.width = a.width;
        f.height = a.height;
        f.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                            image->green_mask == 0xff00 && image->blue_mask == 0xff;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                std::uint32_t word = 0;
                if (direct) std::memcpy(&word, image->data + y * image->bytes_per_line + x * 4, 4);
                const unsigned long p = direct ? word : XGetPixel(image, x, y);
                std::uint8_t* out = &f.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
                out[0] = (p >> 16) & 0xff;
                out[1] = (p >> 8) & 0xff;
                out[2] = p & 0xff;
            }
        XDestroyImage(image);
        const int bw = a.width / kBlock, bh = a.height / kBlock;
        f.blocks.assign(static_cast<std::size_t>(bw) * bh * 3, 0);
        for (int by = 0; by < bh; ++by)
            for (int bx = 0; bx < bw; ++bx)
                for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
                    for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x)
                        for (int c = 0; c < 3; ++c)
                            f.blocks[(static_cast<std::size_t>(by) * bw + bx) * 3 + c] +=
                                f.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3 + c] / float(kBlock * kBlock);
        return f;
    }

    void origin(Window w, int& x, int& y) {
        Window child;
        XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
    }

    void focus(Window w) {
        XRaiseWindow(dpy_, w);
        XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
        XSync(dpy_, False);
    }

    void move(Window w, int x, int y) {
        int ox = 0, oy = 0;
        origin(w, ox, oy);
        XTestFakeMotionEvent(dpy_, -1, ox + x, oy + y, CurrentTime);
        XSync(dpy_, False);
    }

    void click(Window w, int x, int y) {
        move(w, x, y);
        std::this_thread::sleep_for(80ms);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(40ms);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XSync(dpy_, False);
    }

    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(25ms);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(25ms);
    }

    void type(const std::string& text) {
        for (char c : text) key(XStringToKeysym(std::string(1, c).c_str()));
    }

private:
    Display* dpy_;
    Window root_;
    Atom pid_atom_;
};

double frame_distance(const Frame& a, const Frame& b) {
    if (a.blocks.size() != b.blocks.size()) return 1e9;
    double worst = 0;
    for (std::size_t i = 0; i < a.blocks.size(); ++i) worst = std::max(worst, double(std::fabs(a.blocks[i] - b.blocks[i])));
    return worst;
}

// Frames of the child's window until `until` seconds after its start (block averages only; the last
// frame keeps its pixels). Nothing while the window is not there yet.
void watch(ScreenReader& screen, const Child& child, double until, std::optional<Window>& window,
           std::vector<Frame>& frames) {
    while (seconds_since(child.started) < until) {
        if (!window) {
            // A window manager gives a new window the keyboard focus; there is none on this display.
            window = screen.window_of(child.pid);
            if (window) screen.focus(*window);
        }
        if (window) {
            if (auto f = screen.grab(*window)) {
                f->t = seconds_since(child.started);
                if (frames.size() > 1) frames.back().rgb.clear();  // the first and the last keep their pixels
                frames.push_back(std::move(*f));
                std::this_thread::sleep_for(10ms);
                continue;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
}

// For a look at what the display showed when a step failed.
void write_ppm(const Frame& f, const fs::path& path) {
    if (f.rgb.empty()) return;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(f.rgb.data()), static_cast<std::streamsize>(f.rgb.size()));
}

// When the window first showed what it settled on: the earliest frame from which every later one is
// within kSettled of the last. Nothing when the last second still changed.
std::optional<double> settled_at(const std::vector<Frame>& frames) {
    if (frames.size() < 2) return std::nullopt;
    const Frame& last = frames.back();
    std::size_t first = frames.size() - 1;
    while (first > 0 && frame_distance(frames[first - 1], last) <= kSettled) --first;
    if (last.t - frames[first].t < 1.0) return std::nullopt;
    return frames[first].t;
}

// The moments the window's contents changed visibly (the window mapped, the splash, the screen, its
// picture …), with how far each frame was from the settled one.
std::string timeline(const std::vector<Frame>& frames) {
    std::string out;
    const Frame* shown = nullptr;
    for (const Frame& f : frames) {
        if (shown && frame_distance(f, *shown) <= 3 * kSettled) continue;
        char item[64];
        std::snprintf(item, sizeof item, "%s%.2f s (%.0f)", out.empty() ? "" : ", ", f.t,
                      frame_distance(f, frames.back()));
        out += item;
        shown = &f;
    }
    return out;
}

// A screen that is not one flat colour (the splash's bar alone does not count).
double spread(const Frame& f) {
    double lo = 1e9, hi = -1e9;
    for (std::size_t i = 0; i < f.blocks.size(); i += 3) {
        const double v = f.blocks[i] + f.blocks[i + 1] + f.blocks[i + 2];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

// Waits until the window has changed away from `from` (when given) and then held still for a second
// and a half; the settled frame, with its pixels.
std::optional<Frame> wait_settled(ScreenReader& screen, Window w, const Frame* from, double limit) {
    const auto start = Clock::now();
    std::vector<Frame> recent;
    bool moved = from == nullptr;
    while (seconds_since(start) < limit) {
        auto f = screen.grab(w);
        if (!f) return std::nullopt;
        f->t = seconds_since(start);
        if (!moved) {
            moved = frame_distance(*f, *from) > 3 * kSettled;
            if (!moved) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
        }
        recent.push_back(std::move(*f));
        while (recent.size() > 1 && recent.back().t - recent.front().t > 1.6) recent.erase(recent.begin());
        if (recent.back().t - recent.front().t >= 1.5 &&
            std::all_of(recent.begin(), recent.end(),
                        [&](const Frame& x) { return frame_distance(x, recent.back()) <= kSettled; }))
            return recent.back();
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// The play button (or the login form's, which shares its look): the light (#f3f4f6) bar at least
// 120 pixels wide in the lower right quarter.
struct Button {
    int left = 0, x = 0, y = 0;  // its left edge and its centre
};

std::optional<Button> find_play_button(const Frame& f) {
    int top = -1, bottom = -1, left = 0, right = 0;
    for (int y = f.height / 2; y < f.height; ++y) {
        int run = 0;
        for (int x = f.width / 2; x < f.width; ++x) {
            const std::uint8_t* p = &f.rgb[(static_cast<std::size_t>(y) * f.width + x) * 3];
            const bool light = std::abs(p[0] - 243) <= 6 && std::abs(p[1] - 244) <= 6 && std::abs(p[2] - 246) <= 6;
            run = light ? run + 1 : 0;
            if (run == 120) {
                if (top < 0) {
                    top = y;
                    left = x - 119;
                }
                bottom = y;
                right = x;
            }
        }
    }
    if (top < 0 || bottom - top < 20) return std::nullopt;
    // The run may start a little inside the rounded corner: the left edge is where the row's light ends.
    int edge = left;
    const int mid = (top + bottom) / 2;
    while (edge > 0) {
        const std::uint8_t* p = &f.rgb[(static_cast<std::size_t>(mid) * f.width + edge - 1) * 3];
        if (std::abs(p[0] - 243) > 6 || std::abs(p[1] - 244) > 6 || std::abs(p[2] - 246) > 6) break;
        --edge;
    }
    return Button{edge, (edge + right) / 2, mid};
}

// ---------------------------------------------------------------- the test world

struct TestWorld {
    World world{1.0};
    AccountServer account{world};
    GameFixture game{world};
    std::string arg;

    TestWorld() {
        std::vector<PackMod> mods;
        for (int i = 1; i <= 12; ++i)
            mods.push_back({"bench-mod-" + std::to_string(i) + ".jar", std::string(4096 * i, static_cast<char>('a' + i))});
        game.pack.set_overrides(Json{{"hash", game.pack.serve_overrides("overrides.zip", overrides_archive("bench"))}});
        game.pack.publish(mods);
        publish_launcher_version(world, R"({"version":"1.5.4","url":"","notes":"","sha256":""})");
        // Two more pictures for the background dock, named to sort after the built-in ones: the first
        // of the list, "sunrise", stays the screen's.
        std::vector<PublishedBackground> more = demo_backgrounds();
        more[0].name = "valley-lights.png";
        more[1].name = "valley-moon.png";
        publish_backgrounds(world, more);
        arg = "--world=" + std::to_string(world.port()) + "," + world.ca_file().string();
        for (const auto& host : World::hosts()) arg += "," + host;
    }
};

// ---------------------------------------------------------------- rounds

struct Figures {
    std::vector<double> ours_start, bare_start, ours_rest, bare_rest, game, dock;
};

// Empty home, data and configuration folders: a first start. The cache folder is shared by every
// start of both sides, as a user's is: the display driver's compiled shaders live there, and a cold
// one would time the driver's compiler (many seconds under a software renderer), not the program.
std::map<std::string, std::string> fresh_home(const fs::path& folder, const fs::path& cache) {
    fs::remove_all(folder);
    for (const char* sub : {"data", "config", "runtime"}) fs::create_directories(folder / sub);
    fs::create_directories(cache);
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    return {{"HOME", folder.string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CACHE_HOME", cache.string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
            {"NO_AT_BRIDGE", "1"}};
}

bool round_of_ours(ScreenReader& screen, const TestWorld& world, const fs::path& launcher, const fs::path& folder,
                   fs::path& picture, Figures& fig, bool start_only, bool dock_only) {
    auto env = fresh_home(folder, folder.parent_path() / "cache");
    env["VELMORAN_FAKE_GAME_SECONDS"] = "600";
    Child child = spawn({launcher.string(), world.arg}, env, folder / "launcher.log");
    if (child.pid <= 0) return false;
    const StopOnExit guard{child};

    std::optional<Window> window;
    std::vector<Frame> frames;
    watch(screen, child, 25.0, window, frames);
    // A busy machine may still show the splash: the login screen is the one with the sign-in button.
    if (frames.empty() || !find_play_button(frames.back())) watch(screen, child, 60.0, window, frames);
    const auto start = settled_at(frames);
    if (!start || !window || spread(frames.back()) < 60) {
        std::fprintf(stderr, "  ours: the login screen did not settle within 25 s (%zu frames, %s)\n", frames.size(),
                     window ? "window shown" : "no window");
        if (!frames.empty()) write_ppm(frames.back(), folder / "last-frame.ppm");
        if (!frames.empty()) write_ppm(frames.front(), folder / "first-frame.ppm");
        return false;
    }
    fig.ours_start.push_back(*start);
    std::fprintf(stderr, "  ours: what the window showed, from the process start: %s\n", timeline(frames).c_str());
    picture = folder / "data" / "community.velmoran.launcher" / "backgrounds" / "sunrise.png";
    const Frame login = frames.back();
    frames.clear();
    if (start_only) {
        std::fprintf(stderr, "  ours: login finished after %.2f s\n", fig.ours_start.back());
        return true;
    }

    // Sign in with the keyboard, after a click into the nick field: the form's row is the 170 px nick
    // field, the 170 px password field and the button, 10 px apart.
    const auto submit = find_play_button(login);
    if (!submit) {
        std::fprintf(stderr, "  ours: no sign-in button on the login screen\n");
        write_ppm(login, folder / "last-frame.ppm");
        auto now = screen.grab(*window);
        if (now) write_ppm(*now, folder / "now-frame.ppm");
        return false;
    }
    screen.focus(*window);
    screen.click(*window, submit->left - 275, submit->y);
    screen.move(*window, 640, 200);
    std::this_thread::sleep_for(300ms);
    screen.type("bench");
    screen.key(XK_Tab);
    screen.type("demo");
    screen.key(XK_Return);
    // The home screen is there once its play button is; then it has to come to rest.
    const auto signed_in = Clock::now();
    std::optional<Button> play;
    while (!play && seconds_since(signed_in) < 40) {
        std::this_thread::sleep_for(100ms);
        auto f = screen.grab(*window);
        if (f && frame_distance(*f, login) > 3 * kSettled) play = find_play_button(*f);
    }
    auto home = wait_settled(screen, *window, nullptr, 40);
    if (!home) {
        std::fprintf(stderr, "  ours: the home screen did not settle after sign-in\n");
        return false;
    }
    play = find_play_button(*home);
    if (!play) {
        std::fprintf(stderr, "  ours: no play button on the home screen\n");
        write_ppm(*home, folder / "last-frame.ppm");
        return false;
    }
    std::this_thread::sleep_for(2s);
    if (!dock_only) fig.ours_rest.push_back(cpu_cores(child.pid, kMeasureSeconds));

    screen.click(*window, play->x, play->y);
    screen.move(*window, 640, 120);
    const auto asked = Clock::now();
    bool running = false;
    while (!running && seconds_since(asked) < 240) {
        for (const auto& [pid, info] : tree(child.pid))
            if (has_env(pid, "VELMORAN_AUTH_TOKEN=")) running = true;
        if (!running) std::this_thread::sleep_for(200ms);
    }
    if (!running) {
        std::fprintf(stderr, "  ours: the game did not start\n");
        return false;
    }
    const double launch_took = seconds_since(asked);
    // The launch's own work (its progress events, the page's renders of them) settles first: the
    // launcher sits beside a game for hours, and that is what is measured.
    std::this_thread::sleep_for(15s);
    if (!dock_only) fig.game.push_back(cpu_cores(child.pid, kMeasureSeconds));

    // The background dock while the game runs (its garbage would otherwise be collected during the
    // measurement above), opened and closed; then what the web process keeps.
    const double before = web_process_mb(child.pid);
    const bool smaps = std::getenv("HOME_REST_SMAPS") != nullptr;
    if (smaps) dump_smaps(child.pid, folder.parent_path() / "smaps-before.txt");
    // The web process with the dock open and a second after each closing: shows whether what stays
    // grows with each opening or is taken once.
    std::string steps;
    for (int i = 0; i < kDockOpenings; ++i) {
        const auto shut = screen.grab(*window);
        if (!shut) return false;
        // "Сменить фон", the 48 px button left of the settings button, 10 px gaps.
        screen.click(*window, play->left - 92, play->y);
        screen.move(*window, 640, 120);
        std::this_thread::sleep_for(2500ms);
        auto open = screen.grab(*window);
        if (open && frame_distance(*open, *shut) <= 3 * kSettled) {
            // The click gave the button the focus only: the keyboard presses it.
            std::fprintf(stderr, "  (the dock's button pressed with the keyboard)\n");
            screen.key(XK_Return);
            std::this_thread::sleep_for(2500ms);
            open = screen.grab(*window);
        }
        if (!open || frame_distance(*open, *shut) <= 3 * kSettled) {
            std::fprintf(stderr, "  ours: the background dock did not open\n");
            if (open) write_ppm(*open, folder / "last-frame.ppm");
            return false;
        }
        const double open_mb = web_process_mb(child.pid);
        screen.key(XK_Escape);
        std::this_thread::sleep_for(1000ms);
        steps += " " + std::to_string(static_cast<int>(open_mb)) + "/" +
                 std::to_string(static_cast<int>(web_process_mb(child.pid)));
    }
    std::fprintf(stderr, "  ours: web process before the dock %.0f MB; open/closed:%s MB\n", before, steps.c_str());
    // What the web process still holds half a minute after the last closing (sampled every 5 s).
    std::string series;
    double after = 0;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(5s);
        after = web_process_mb(child.pid);
        series += (series.empty() ? "" : " ") + std::to_string(static_cast<int>(after));
    }
    std::fprintf(stderr, "  ours: web process after the dock closed, every 5 s: %s MB\n", series.c_str());
    fig.dock.push_back(after - before);
    if (smaps) dump_smaps(child.pid, folder.parent_path() / "smaps-after.txt");
    if (dock_only) {
        std::fprintf(stderr, "  ours: dock %.0f -> %.0f MB (%+.0f)\n", before, after, fig.dock.back());
        return true;
    }

    std::fprintf(stderr,
                 "  ours: login finished after %.2f s; at rest %.1f %% of a core; dock %.0f -> %.0f MB (%+.0f); "
                 "while the game runs %.2f %% (game started %.0f s after Play)\n",
                 fig.ours_start.back(), 100 * fig.ours_rest.back(), before, after, fig.dock.back(),
                 100 * fig.game.back(), launch_took);
    return true;
}

bool round_of_bare(ScreenReader& screen, const fs::path& bare, const fs::path& effects, const fs::path& picture,
                   const fs::path& folder, Figures& fig, bool start_only) {
    auto env = fresh_home(folder, folder.parent_path() / "cache");
    Child child = spawn({bare.string(), picture.string(), effects.string()}, env, folder / "bare.log");
    if (child.pid <= 0) return false;
    const StopOnExit guard{child};
    std::optional<Window> window;
    std::vector<Frame> frames;
    watch(screen, child, 25.0, window, frames);
    const auto start = settled_at(frames);
    if (!start || !window) {
        std::fprintf(stderr, "  bare: the window did not settle within 25 s\n");
        return false;
    }
    fig.bare_start.push_back(*start);
    std::fprintf(stderr, "  bare: what the window showed, from the process start: %s\n", timeline(frames).c_str());
    frames.clear();
    if (start_only) {
        std::fprintf(stderr, "  bare: picture finished after %.2f s\n", fig.bare_start.back());
        return true;
    }
    std::this_thread::sleep_for(2s);
    fig.bare_rest.push_back(cpu_cores(child.pid, kMeasureSeconds));
    std::fprintf(stderr, "  bare: picture finished after %.2f s; at rest %.1f %% of a core\n", fig.bare_start.back(),
                 100 * fig.bare_rest.back());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_home_rest <launcher> <bare window> <effects.css> <work folder> [rounds]\n");
        return 2;
    }
    const fs::path launcher = fs::absolute(argv[1]), bare = fs::absolute(argv[2]), effects = fs::absolute(argv[3]);
    const fs::path work = fs::absolute(argv[4]);
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 6;
    // Only the two starts of each round, and only their line: for working on the start alone.
    const char* only = std::getenv("HOME_REST_ONLY");
    const bool start_only = only && std::string(only) == "login_start";
    const bool dock_only = only && std::string(only) == "dock_memory";
    fs::create_directories(work);

    TestWorld world;
    ScreenReader screen;
    Figures fig;
    fs::path picture;
    fs::remove_all(work / "cache");
    // Round 0 warms the shared cache folder and the page cache for both sides; it is not counted. The
    // launcher goes first there: the bare window shows the very picture file the launcher unpacked.
    const fs::path copy = work / "sunrise.png";
    fs::remove(copy);
    for (int round = 0; round <= rounds; ++round) {
        const bool ours_first = round % 2 == 0;
        std::fprintf(stderr, round == 0 ? "warm-up round (not counted)\n" : "round %d (%s first)\n", round,
                     ours_first ? "ours" : "bare");
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == ours_first) {
                if (!round_of_ours(screen, world, launcher, work / "ours", picture, fig, start_only, dock_only)) return 1;
                if (!fs::exists(copy)) fs::copy_file(picture, copy);
            } else if (!dock_only && !round_of_bare(screen, bare, effects, copy, work / "bare", fig, start_only)) {
                return 1;
            }
        }
        if (round == 0) fig = Figures{};
    }

    const std::string of_rounds = ", " + std::to_string(rounds) + " rounds";
    const auto percent = [](std::vector<double> v) {
        for (auto& x : v) x *= 100;
        return bench::spread(std::move(v));
    };
    const auto report_start = [&] {
        const auto os = bench::spread(fig.ours_start), bs = bench::spread(fig.bare_start);
        bench::report("login_start", os.median / bs.median, bench::Better::Lower, kStartTarget,
                      "to the finished screen: ours " + bench::describe(os, "s", 2) + ", bare " +
                          bench::describe(bs, "s", 2) + of_rounds);
    };
    if (start_only) {
        report_start();
        return 0;
    }
    const auto dock = bench::spread(fig.dock);
    const auto report_dock = [&] {
        bench::report("dock_memory", std::max(0.0, dock.median), bench::Better::Lower, kDockTargetMb,
                      "what the web process keeps after the dock: " + bench::describe(dock, "MB", 0) + of_rounds);
    };
    if (dock_only) {
        report_dock();
        return 0;
    }
    const auto orest = percent(fig.ours_rest), brest = percent(fig.bare_rest), game = percent(fig.game);
    bench::report("home_rest", orest.median / brest.median, bench::Better::Lower, kRestTarget,
                  "CPU at rest: ours " + bench::describe(orest, "% of a core") + ", bare " +
                      bench::describe(brest, "% of a core") + of_rounds);
    // A share of one core, printed to four places: the goal is a hundredth.
    const double cores = game.median / 100;
    std::printf("home_game_running ratio=%.4f target=<=%.2f %s  CPU while the game runs: %s%s\n", cores, kGameTarget,
                cores <= kGameTarget ? "met" : "missed", bench::describe(game, "% of a core", 2).c_str(),
                of_rounds.c_str());
    std::fflush(stdout);
    report_start();
    report_dock();
    return 0;
}
