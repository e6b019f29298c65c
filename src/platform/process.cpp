#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/spawn_handles.h"

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

}  // namespace

std::string spawn_failure_text(int error, const std::filesystem::path& program,
                               const std::filesystem::path& work_dir) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ENOEXEC:
        case ELIBBAD:
        case EIO:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
            break;
        default:
            return system_text(error);
    }
    // posix_spawn reports a failed change of folder like a failed exec: a folder that can be entered
    // was not the cause.
    struct stat folder {};
    if (!work_dir.empty() && (::stat(work_dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
                              ::access(work_dir.c_str(), X_OK) != 0))
        return work_dir.string() + ": " + system_text(error);
    return program.string() + ": " + system_text(error);
}

bool refused_program(std::string_view failure, const std::filesystem::path& program) {
    const std::string& name = program.native();
    return failure.size() > name.size() + 2 && failure.starts_with(name) &&
           failure.substr(name.size(), 2) == ": ";
}

namespace {

// The start of a child that dies with the starting thread: posix_spawn cannot ask for that, so the
// child is forked and, between fork and exec, makes only system calls (the other threads of the
// parent may hold any lock at the fork). The death signal is asked for first; a parent already gone
// by then (its death came before the ask) is seen as another parent, and the child ends at once.
// The exec's failure, or the folder's, reaches the parent through a close-on-exec pipe as an errno.
Result<pid_t> fork_child(const ProcessSpec& spec, const Pipe& out, const Pipe& err) {
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec.env);
    auto argv = spawn_pointers(args);
    auto envp = spawn_pointers(env);
    Pipe report;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    report.read = fds[0], report.write = fds[1];
    const char* work_dir = spec.work_dir ? spec.work_dir->c_str() : nullptr;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) return fail(system_text(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        int error = 0;
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(err.write, 2) < 0)
            error = errno;
        // Everything above the three streams goes but the report pipe, which closes on exec.
        const unsigned keep = static_cast<unsigned>(report.write);
        if (!error && keep > 3) ::syscall(SYS_close_range, 3u, keep - 1, 0u);
        if (!error) ::syscall(SYS_close_range, keep + 1, ~0u, 0u);
        if (!error && work_dir && ::chdir(work_dir) != 0) error = errno;
        if (!error) {
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &defaults, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        (void)!::write(report.write, &error, sizeof error);
        ::_exit(127);
    }
    ::close(std::exchange(report.write, -1));
    int error = 0;
    ssize_t got;
    do got = ::read(report.read, &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid, nullptr, 0);
        return fail(spawn_failure_text(error, args[0], spec.work_dir.value_or(std::filesystem::path())));
    }
    return pid;
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
    if (spec.argv.empty()) return fail(system_text(EINVAL));
    Pipe out, err;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    out.read = fds[0], out.write = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_text(errno));
    err.read = fds[0], err.write = fds[1];

    if (spec.ends_with_parent) {
        auto pid = fork_child(spec, out, err);
        if (!pid) return fail(std::move(pid.error()));
        ::close(std::exchange(out.write, -1));
        ::close(std::exchange(err.write, -1));
        return ChildProcess(*pid, std::exchange(out.read, -1), std::exchange(err.read, -1));
    }

    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.value, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions.value, err.write, 2);
    close_descriptors_from(actions, 3);
    if (spec.work_dir) posix_spawn_file_actions_addchdir_np(&actions.value, spec.work_dir->c_str());

    // The child starts with default signal handling and nothing blocked, whatever this thread had.
    SpawnAttributes attributes;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec.env);
    auto argv = spawn_pointers(args);
    auto envp = spawn_pointers(env);
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (or chdir) as its own result.
    int rc = ::posix_spawn(&pid, args[0].c_str(), &actions.value, &attributes.value, argv.data(), envp.data());
    if (rc != 0)
        return fail(spawn_failure_text(rc, args[0], spec.work_dir.value_or(std::filesystem::path())));

    ::close(std::exchange(out.write, -1));
    ::close(std::exchange(err.write, -1));
    return ChildProcess(pid, std::exchange(out.read, -1), std::exchange(err.read, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    close_pipes();
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, WNOHANG);
}

void ChildProcess::close_pipes() {
    if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
    if (err_fd_ >= 0) ::close(std::exchange(err_fd_, -1));
}

Result<ProcessOutput> ChildProcess::wait(const OutputSinks& sinks) {
    ProcessOutput result;
    char buffer[65536];
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};  // a negative fd is ignored
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            // Not expected with two valid descriptors. Closing them lets a child blocked on a full
            // pipe go on (or end on SIGPIPE), so the wait below cannot hang on us.
            close_pipes();
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            int& fd = i == 0 ? out_fd_ : err_fd_;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                ::close(std::exchange(fd, -1));
                continue;
            }
            std::string_view chunk(buffer, static_cast<std::size_t>(n));
            const auto& sink = i == 0 ? sinks.on_out : sinks.on_err;
            if (sink)
                sink(chunk);
            else
                (i == 0 ? result.out : result.err).append(chunk);
        }
    }

    int status = 0;
    for (;;) {
        if (::waitpid(pid_, &status, 0) >= 0) break;
        if (errno != EINTR) return fail(system_text(errno));
    }
    reaped_ = true;
    if (WIFEXITED(status)) result.exit.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.exit.signal = WTERMSIG(status);
    return result;
}

Result<ProcessOutput> run_process(const ProcessSpec& spec) {
    auto child = ChildProcess::start(spec);
    if (!child) return fail(child.error());
    return child->wait();
}
