/*
 * Reads and sets nice values thread by thread, and decides whether a value can be set back after
 * raising it, first from RLIMIT_NICE and then from the effective capability mask in
 * /proc/self/status.
 */
#include "platform/priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/file_io.h"

namespace {

constexpr int kCapSysNice = 23;

bool has_cap_sys_nice() {
    auto status = read_file_up_to("/proc/self/status", 1u << 20);
    if (!status) return false;
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("CapEff:")) continue;
        const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
        // CapEff is a hexadecimal mask after the seven-character prefix; only the first CapEff
        // line is looked at.
        return (caps >> kCapSysNice) & 1;
    }
    return false;
}

}  // namespace

int current_nice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    // getpriority may legitimately return -1, so clearing errno beforehand is what tells a failure
    // apart; a failure reads as 0.
    return errno == 0 ? nice : 0;
}

// With RLIMIT_NICE 20 the floor is 20 - 20 = 0: nice 0 may be restored, nice -5 falls to the
// capability check.
bool may_restore_nice(int nice) {
    rlimit limit{};
    // RLIMIT_NICE n allows nice values down to 20 - n.
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || 20 - static_cast<long long>(limit.rlim_cur) <= nice))
        return true;
    return has_cap_sys_nice();
}

void set_process_nice(pid_t pid, int nice) {
    std::error_code walk;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // An unreadable task folder, such as one for a process already gone, ends the walk quietly;
    // setpriority failures are ignored too.
    for (std::filesystem::directory_iterator it(tasks, walk), end; !walk && it != end; it.increment(walk)) {
        const std::string name = it->path().filename().string();
        char* rest = nullptr;
        const long tid = std::strtol(name.c_str(), &rest, 10);
        // Names that are not whole positive numbers are skipped.
        if (tid <= 0 || *rest) continue;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    }
}
