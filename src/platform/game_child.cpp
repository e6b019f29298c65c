#include "platform/game_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/process.h"
#include "platform/spawn_handles.h"

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The game must outlive the launcher, whose end closes the read ends of its output pipes: ignoring
// the broken-pipe signal, its writes there fail quietly instead of ending it (a JVM sets up its own
// handler to the same effect; a wrapper script or a native program does not). An exec keeps a signal
// ignored, and posix_spawn keeps one only when this process ignores it, so it is ignored here while
// the child starts and the earlier disposition put back after. Meanwhile a write of ours to a closed
// pipe fails with EPIPE instead of ending the launcher. One start at a time, so none takes another's
// SIG_IGN for the disposition to put back.
class BrokenPipesIgnored {
public:
    BrokenPipesIgnored() : lock_(mutex()) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &before_);
    }
    ~BrokenPipesIgnored() { ::sigaction(SIGPIPE, &before_, nullptr); }
    BrokenPipesIgnored(const BrokenPipesIgnored&) = delete;
    BrokenPipesIgnored& operator=(const BrokenPipesIgnored&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    struct sigaction before_ {};
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<GameChild> start_game_child(const GameChildSpec& spec) {
    if (spec.argv.empty()) return fail(system_text(EINVAL));
    auto out = make_pipe();
    if (!out) return fail(std::move(out.error()));
    auto err = make_pipe();
    if (!err) return fail(std::move(err.error()));

    // The held descriptor goes through a copy numbered above the child's, so the duplication in the
    // child never meets a descriptor with its own number (that would keep its close-on-exec flag).
    UniqueFd held;
    if (spec.held_fd >= 0) {
        held = UniqueFd(::fcntl(spec.held_fd, F_DUPFD_CLOEXEC, kHeldFdInChild + 1));
        if (held.get() < 0) return fail(system_text(errno));
    }

    SpawnActions actions;
    // Nothing of the launcher's own input: whatever it was started with (a file, a terminal) is not the
    // game's to read, as it is not the installer's or the update script's.
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.value, out->second.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.value, err->second.get(), 2);
    if (held.get() >= 0) posix_spawn_file_actions_adddup2(&actions.value, held.get(), kHeldFdInChild);
    // Also no write end of another pipe that would keep a reader of ours waiting.
    close_descriptors_from(actions, held.get() >= 0 ? kHeldFdInChild + 1 : 3);
    if (!spec.work_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions.value, spec.work_dir.c_str());

    SpawnAttributes attributes;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec.env);
    auto argv = spawn_pointers(args);
    auto envp = spawn_pointers(env);
    pid_t pid = -1;
    BrokenPipesIgnored ignored;
    // glibc reports a failed exec or chdir as posix_spawn's own result.
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions.value, &attributes.value, argv.data(), envp.data());
    if (rc != 0) return fail(spawn_failure_text(rc, args[0], spec.work_dir));
    return GameChild{pid, std::move(out->first), std::move(err->first)};
}

Status wait_child_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR) return fail(system_text(errno));
    return {};
}

Result<int> reap_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail(system_text(errno));
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
