// Child processes: started from an argument vector (never a shell line), with standard input empty
// and both output streams on pipes that are read at once, so a child that fills one pipe while we
// wait on the other never stalls.
//
//   auto done = run_process({.argv = {java, "-jar", jar}});      // both streams captured in full
//   if (!done) …                                                  // could not start: system text
//   done->exit.code, done->exit.signal, done->out, done->err
//
//   auto child = ChildProcess::start({.argv = argv, .work_dir = dir, .env = {{"K", "v"}}});
//   ProcessExit e = child->wait({.on_out = [](std::string_view chunk) { … }});  // streamed
//
// The program is taken as given (no PATH search). The child inherits our environment, with `env`
// added or replacing same-named variables, and no descriptor of ours but the two pipes: everything
// else is closed in the child, whatever its close-on-exec flag.
//
// A start the system refuses names what it refused (spawn_failure_text): the program, or the working
// folder; refused_program() tells the first apart, for callers that can repair a program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::optional<std::filesystem::path> work_dir;  // nothing: ours
    std::vector<std::pair<std::string, std::string>> env;  // added to ours
    // The child is killed when the thread that started it ends, the launcher's death included (a
    // kill too): for a program that must not go on writing once nobody waits for it. Start and wait
    // on one thread.
    bool ends_with_parent = false;
};

// How a child ended: an exit code, or the signal that ended it.
struct ProcessExit {
    std::optional<int> code;
    std::optional<int> signal;
};

// Where output goes while wait() runs: a sink gets each chunk as it arrives (not split into lines);
// a stream without a sink is kept whole and returned in ProcessOutput.
struct OutputSinks {
    std::function<void(std::string_view)> on_out;
    std::function<void(std::string_view)> on_err;
};

struct ProcessOutput {
    ProcessExit exit;
    std::string out;  // empty when it went to a sink
    std::string err;
};

// The failure text of a start that posix_spawn (or the exec behind it) refused with `error`. When
// the system refused the program itself (missing, not executable, not a program it can run, its
// interpreter missing) it is "<program>: <system text>"; when the working folder cannot be entered,
// "<folder>: <system text>"; otherwise (no process or memory to spare) the system's text alone.
std::string spawn_failure_text(int error, const std::filesystem::path& program,
                               const std::filesystem::path& work_dir);
// Whether a start's failure text says that the system refused this program.
bool refused_program(std::string_view failure, const std::filesystem::path& program);

class ChildProcess {
public:
    // Fails with spawn_failure_text when the program cannot be started (not found, not executable,
    // the working folder missing), else with the system's text.
    static Result<ChildProcess> start(const ProcessSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes the pipes. A child that was not waited for is reaped if it has ended, and otherwise left
    // running: the launcher never kills a process just because it stops watching it.
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Reads both streams until the child closes them, then waits for it to end. Call once.
    // Fails with the system's text only when waiting itself fails.
    Result<ProcessOutput> wait(const OutputSinks& sinks = {});

private:
    ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
    void close_pipes();
    void release();  // what the destructor does

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
};

// start() and wait() with both streams captured.
Result<ProcessOutput> run_process(const ProcessSpec& spec);
