#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Each failed assertion and each skip of the child, as one record on the pipe: a kind letter ('F' a
// failure, 'S' a skip), then "file:line: message", then a NUL. The results are caught where gtest
// reports them, ahead of any reporter the calling test put in place (it would keep them in the child's
// memory): the body's own thread, and every other thread of the child.
class PipeReporter : public ::testing::ScopedFakeTestPartResultReporter {
public:
    PipeReporter(InterceptMode mode, int fd, std::mutex& mutex)
        : ScopedFakeTestPartResultReporter(mode, nullptr), fd_(fd), mutex_(mutex) {}
    void ReportTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() && !result.skipped()) return;
        std::string record(1, result.skipped() ? 'S' : 'F');
        record += result.file_name() ? result.file_name() : "(unknown file)";
        record += ":" + std::to_string(result.line_number()) + ": " + result.message();
        record.push_back('\0');
        std::lock_guard lock(mutex_);
        write_all(fd_, record);
    }

private:
    int fd_;
    std::mutex& mutex_;
};

[[noreturn]] void run_child(int report, const std::function<void()>& body) {
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        write_all(report, std::string("Fcannot become nobody: ") + std::strerror(errno) + '\0');
        ::_exit(3);
    }
    if (::geteuid() == 0 || ::setuid(0) == 0) {
        write_all(report, std::string("Froot rights were not given up") + '\0');
        ::_exit(3);
    }
    std::mutex mutex;
    PipeReporter other_threads(PipeReporter::INTERCEPT_ALL_THREADS, report, mutex);
    PipeReporter this_thread(PipeReporter::INTERCEPT_ONLY_CURRENT_THREAD, report, mutex);
    try {
        body();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "exception in the unprivileged body: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "unknown exception in the unprivileged body";
    }
    std::fflush(nullptr);
    // No exit handlers, no destructors of the parent's objects: the child only reports.
    ::_exit(0);
}

// The state letter of each thread of this process but the calling one ("R" running, "S" asleep...).
std::vector<char> other_thread_states() {
    std::vector<char> states;
    const std::string self = std::to_string(::gettid());
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) states.push_back(stat[close + 2]);
    }
    return states;
}

// Waits (at most a few seconds) until every other thread of this process has been asleep for two
// looks in a row. The sanitizer's allocator this project is tested with takes no care of fork(): a
// child forked while another thread is inside it (a server thread busy with a request, a thread just
// starting) finds its locks held for good and hangs at its first allocation.
void wait_until_other_threads_sleep() {
    int quiet = 0;
    for (int look = 0; look < 500 && quiet < 2; ++look) {
        const auto states = other_thread_states();
        const bool asleep = std::ranges::all_of(states, [](char s) { return s == 'S' || s == 'T' || s == 't' || s == 'Z'; });
        quiet = asleep ? quiet + 1 : 0;
        if (quiet < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    wait_until_other_threads_sleep();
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

    std::vector<std::string> skips;
    std::size_t start = 0;
    for (std::size_t end; (end = reports.find('\0', start)) != std::string::npos; start = end + 1) {
        const std::string_view record = std::string_view(reports).substr(start, end - start);
        if (record.starts_with('S'))
            skips.emplace_back(record.substr(1));
        else
            ADD_FAILURE() << "as nobody: " << record.substr(record.empty() ? 0 : 1);
    }
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the unprivileged child ended on signal " << WTERMSIG(status);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the unprivileged child exited with " << WEXITSTATUS(status);
    // A body that skipped did not run to its end: the test is skipped here too (a failure above still
    // makes it fail), never counted as a pass.
    if (skips.empty()) return;
    std::string text = "as nobody: " + skips.front();
    for (std::size_t i = 1; i < skips.size(); ++i) text += "; " + skips[i];
    GTEST_SKIP() << text;
}
