#include "platform/game_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/process.h"

extern char** environ;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

struct SpawnActions {
    posix_spawn_file_actions_t value;
    SpawnActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

std::vector<std::string> child_environment(const GameChildSpec& spec) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : spec.env) replaced = replaced || k == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : spec.env) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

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
    posix_spawn_file_actions_adddup2(&actions.value, out->second.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.value, err->second.get(), 2);
    if (held.get() >= 0) posix_spawn_file_actions_adddup2(&actions.value, held.get(), kHeldFdInChild);
    // Every descriptor of ours is close-on-exec; this also covers one a library opened without it, so
    // no write end of another pipe keeps a reader of ours waiting.
    posix_spawn_file_actions_addclosefrom_np(&actions.value, held.get() >= 0 ? kHeldFdInChild + 1 : 3);
    if (!spec.work_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions.value, spec.work_dir.c_str());

    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &all);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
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
