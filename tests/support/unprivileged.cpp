#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Each failed assertion of the child, as one NUL-terminated record on the pipe.
class PipeReporter : public ::testing::EmptyTestEventListener {
public:
    explicit PipeReporter(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::string record = result.file_name() ? result.file_name() : "(unknown file)";
        record += ":" + std::to_string(result.line_number()) + ": " + result.message();
        record.push_back('\0');
        write_all(fd_, record);
    }

private:
    int fd_;
};

[[noreturn]] void run_child(int report, const std::function<void()>& body) {
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        write_all(report, std::string("cannot become nobody: ") + std::strerror(errno) + '\0');
        ::_exit(3);
    }
    if (::geteuid() == 0 || ::setuid(0) == 0) {
        write_all(report, std::string("root rights were not given up") + '\0');
        ::_exit(3);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new PipeReporter(report));
    try {
        body();
    } catch (const std::exception& e) {
        write_all(report, std::string("exception in the unprivileged body: ") + e.what() + '\0');
    } catch (...) {
        write_all(report, std::string("unknown exception in the unprivileged body") + '\0');
    }
    std::fflush(nullptr);
    // No exit handlers, no destructors of the parent's objects: the child only reports.
    ::_exit(0);
}

}  // namespace

bool unprivileged_runs_in_child() { return ::geteuid() == 0; }

void as_unprivileged_user(const std::function<void()>& body) {
    if (!unprivileged_runs_in_child()) {
        body();
        return;
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], body);
    }
    ::close(fds[1]);
    std::string reports;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reports.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::size_t start = 0;
    for (std::size_t end; (end = reports.find('\0', start)) != std::string::npos; start = end + 1)
        ADD_FAILURE() << "as nobody: " << std::string_view(reports).substr(start, end - start);
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the unprivileged child ended on signal " << WTERMSIG(status);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the unprivileged child exited with " << WEXITSTATUS(status);
}
