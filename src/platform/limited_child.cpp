#include "platform/limited_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/game_child.h"
#include "platform/spawn_handles.h"

namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// The byte a child sends once it has started, and the one it is sent back once it is limited.
constexpr char kStarted = 's';
constexpr char kGo = 'g';
constexpr int kGoFdInChild = 3;

// Every child running now, by the process group it leads (its pid, unreaped and so still ours), and
// the one-way switch of the launcher's close. The state lives as long as the process: a check may
// still run on a thread of its own while the process ends.
struct Children {
    std::mutex mutex;
    std::set<pid_t> running;
    bool ended = false;
    int wake = -1;  // an eventfd, readable once the children have ended
    std::atomic<std::uint64_t> started{0};
};

Children& children() {
    static Children* state = [] {
        auto* s = new Children;
        s->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return s;
    }();
    return *state;
}

// Kills the child's whole group (what it started goes too) while its pid is still ours.
void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
}

// The address space a process holds now, in bytes.
std::optional<std::uint64_t> address_space_of(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

Status set_limits(pid_t pid, const ChildLimits& limits) {
    const auto held = address_space_of(pid);
    if (!held) return fail(system_text(ESRCH));
    const auto cpu = static_cast<rlim_t>(limits.cpu.count());
    const rlimit memory{*held + limits.memory_bytes, *held + limits.memory_bytes};
    const rlimit time{cpu, cpu + 1};
    const rlimit no_core{0, 0};
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_AS, memory}, std::pair{RLIMIT_CPU, time}, std::pair{RLIMIT_CORE, no_core}})
        if (::prlimit(pid, resource, &value, nullptr) != 0) return fail(system_text(errno));
    return {};
}

// A descriptor moved out of the way of 0 to 3, where the child's own are put.
Result<UniqueFd> above_standard(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (moved < 0) return fail(system_text(errno));
    return UniqueFd(moved);
}

}  // namespace

Result<LimitedChildEnd> run_limited_child(const LimitedChildSpec& spec) {
    Children& all = children();
    if (spec.argv.empty() || spec.input < 0) return fail(system_text(EINVAL));
    if (limited_children_ended()) return LimitedChildEnd{.closing = true};

    int answer_pipe[2], go_pipe[2];
    if (::pipe2(answer_pipe, O_CLOEXEC) != 0) return fail(system_text(errno));
    UniqueFd answer_read(answer_pipe[0]), answer_write(answer_pipe[1]);
    if (::pipe2(go_pipe, O_CLOEXEC) != 0) return fail(system_text(errno));
    UniqueFd go_read(go_pipe[0]), go_write(go_pipe[1]);
    // What becomes the child's 0, 1 and 3 must not stand at one of those numbers while they are set.
    auto input = above_standard(spec.input);
    auto answer_end = above_standard(answer_write.get());
    auto go_end = above_standard(go_read.get());
    if (!input || !answer_end || !go_end) return fail(system_text(EMFILE));

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.value, input->get(), 0);
    posix_spawn_file_actions_adddup2(&actions.value, answer_end->get(), 1);
    posix_spawn_file_actions_adddup2(&actions.value, go_end->get(), kGoFdInChild);
    close_descriptors_from(actions, kGoFdInChild + 1);

    // Default signal handling, nothing blocked, and a process group of its own.
    SpawnAttributes attributes;
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &every);
    posix_spawnattr_setpgroup(&attributes.value, 0);
    posix_spawnattr_setflags(&attributes.value,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment({});
    auto argv = spawn_pointers(args);
    auto envp = spawn_pointers(env);
    const auto started_at = std::chrono::steady_clock::now();
    pid_t pid = -1;
    {
        // Registered under the same lock that the close takes, so no child escapes it.
        std::lock_guard lock(all.mutex);
        if (all.ended) return LimitedChildEnd{.closing = true};
        const int rc =
            ::posix_spawn(&pid, args[0].c_str(), &actions.value, &attributes.value, argv.data(), envp.data());
        if (rc != 0) return fail(system_text(rc));
        all.running.insert(pid);
    }
    ++all.started;
    *input = UniqueFd();
    *answer_end = UniqueFd();
    *go_end = UniqueFd();
    answer_write = UniqueFd();
    go_read = UniqueFd();

    LimitedChildEnd end;
    // A descriptor that becomes readable when the child ends, so one poll waits for its answer, its
    // end, its time and the launcher's close at once. (Called directly: glibc 2.36 declares its
    // wrapper without C linkage.)
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Kills the child unless it has ended, then reaps it; the pid stops being ours only then.
    auto finish = [&](bool kill) -> Result<LimitedChildEnd> {
        {
            std::lock_guard lock(all.mutex);
            if (kill) kill_group(pid);
            all.running.erase(pid);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return fail(system_text(errno));
        if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        return std::move(end);
    };
    if (pidfd.get() < 0) {
        const int error = errno;
        (void)finish(true);
        return fail(system_text(error));
    }

    const auto deadline = started_at + spec.limits.wall;
    bool limited = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end.over_time = true;
            return finish(true);
        }
        pollfd fds[3] = {{answer_read.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}, {all.wake, POLLIN, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            (void)finish(true);
            return fail(system_text(error));
        }
        if (ready <= 0) continue;
        if (fds[2].revents) {
            end.closing = true;
            return finish(true);
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(answer_read.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                answer_read = UniqueFd();  // the child closed its end: it is ending
                continue;
            }
            std::string_view chunk(buffer, static_cast<std::size_t>(n));
            if (!limited) {
                // Its first byte says it has started; it reads nothing of its input before it is let go.
                if (chunk.front() != kStarted) return finish(true);
                if (auto set = set_limits(pid, spec.limits); !set) {
                    (void)finish(true);
                    return fail(set.error());
                }
                if (spec.on_limited) spec.on_limited(pid);
                limited = true;
                chunk.remove_prefix(1);
                if (::write(go_write.get(), &kGo, 1) != 1) return finish(true);
                go_write = UniqueFd();
            }
            end.answer.append(chunk);
            if (end.answer.size() > spec.answer_limit) {
                end.over_time = true;
                return finish(true);
            }
            continue;
        }
        if (fds[1].revents) {
            // Ended: what it wrote before is still in the pipe.
            if (answer_read.get() >= 0) {
                ::fcntl(answer_read.get(), F_SETFL, O_NONBLOCK);
                for (ssize_t n; (n = ::read(answer_read.get(), buffer, sizeof buffer)) > 0;)
                    end.answer.append(buffer, static_cast<std::size_t>(n));
            }
            // An answer from a child that never waited for its limits is none.
            if (!limited)
                end.answer.clear();
            else if (end.answer.size() > spec.answer_limit)
                end.over_time = true;
            return finish(false);
        }
    }
}

bool wait_for_limits() {
    // Ends with the thread that started it: nobody would be waiting for its answer.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    if (::write(1, &kStarted, 1) != 1) return false;
    char go = 0;
    ssize_t n;
    while ((n = ::read(kGoFdInChild, &go, 1)) < 0 && errno == EINTR) {
    }
    ::close(kGoFdInChild);
    return n == 1 && go == kGo;
}

void end_limited_children() {
    Children& all = children();
    std::lock_guard lock(all.mutex);
    all.ended = true;
    for (const pid_t pid : all.running) kill_group(pid);
    const std::uint64_t one = 1;
    (void)!::write(all.wake, &one, sizeof one);
}

bool limited_children_ended() {
    Children& all = children();
    std::lock_guard lock(all.mutex);
    return all.ended;
}

std::uint64_t limited_children_started() {
    return children().started.load();
}
