#include "platform/launcher_claim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

constexpr std::string_view kShown = "shown\n";
constexpr std::chrono::milliseconds kAnswerWait{5000};
constexpr std::chrono::milliseconds kRetryStep{200};

// The socket's address. A folder too deep for sun_path is reached through this process's descriptor
// of it, which the address names for as long as `folder` stays open.
struct SocketAddress {
    sockaddr_un address{};
    UniqueFd folder;
    bool usable = false;
};

SocketAddress socket_address(const std::filesystem::path& file) {
    SocketAddress out;
    out.address.sun_family = AF_UNIX;
    std::string path = file.string();
    if (path.size() >= sizeof out.address.sun_path) {
        out.folder = UniqueFd(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (out.folder.get() < 0) return out;
        path = "/proc/self/fd/" + std::to_string(out.folder.get()) + "/" + file.filename().string();
        if (path.size() >= sizeof out.address.sun_path) return out;
    }
    std::memcpy(out.address.sun_path, path.c_str(), path.size() + 1);
    out.usable = true;
    return out;
}

// The listener, or none where the system gives none (a file system without sockets). An error only
// when what stands at the socket's name cannot be removed.
Result<UniqueFd> listen_at(const std::filesystem::path& file) {
    // Under the lock whatever is there is no holder's socket: a killed holder's, or a link, a folder
    // or a pipe at our name.
    if (auto cleared = clear_own_name(file, OwnNameKeeps::Nothing); !cleared) return fail(std::move(cleared.error()));
    SocketAddress at = socket_address(file);
    if (!at.usable) return UniqueFd();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return UniqueFd();
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at.address), sizeof at.address) != 0) return UniqueFd();
    if (::listen(fd.get(), 4) != 0) return UniqueFd();
    return fd;
}

// Rings the holder: true once it answered that its window is shown.
bool ask_holder_to_show(const std::filesystem::path& file) {
    SocketAddress at = socket_address(file);
    if (!at.usable) return false;
    // Non-blocking: a holder that stopped accepting (its backlog full) must not hold this start.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&at.address), sizeof at.address) != 0) return false;
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (answer.size() < kShown.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[16];
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer.starts_with(kShown);
}

}  // namespace

LauncherClaim::LauncherClaim(FolderLock lock, UniqueFd listener, std::filesystem::path socket_file)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_file_(std::move(socket_file)) {}

LauncherClaim::~LauncherClaim() { stop_answering(); }

bool LauncherClaim::take_show_request() {
    if (listener_.get() < 0) return false;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.get() < 0) return false;
    // A few bytes into a fresh connection's empty buffer: never short, never blocking.
    (void)::send(connection.get(), kShown.data(), kShown.size(), MSG_NOSIGNAL);
    return true;
}

void LauncherClaim::stop_answering() {
    if (listener_.get() < 0) return;
    listener_ = UniqueFd();
    // Still under the lock: the file is ours, and a further start finds no one to ring.
    std::error_code ec;
    std::filesystem::remove(socket_file_, ec);
}

ClaimOutcome claim_launcher_folder(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path socket_file = dir / std::string(kLauncherSocketFile);
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto lock = try_lock_folder(dir, kLauncherLockFile, LockNameTaken::Replace);
        if (!lock) return ClaimOutcome{.problem = std::move(lock.error())};
        if (*lock) {
            auto listener = listen_at(socket_file);
            if (!listener) return ClaimOutcome{.problem = std::move(listener.error())};
            return ClaimOutcome{.claim = LauncherClaim(std::move(**lock), std::move(*listener), socket_file)};
        }
        if (ask_holder_to_show(socket_file)) return ClaimOutcome{.other_shown = true};
        if (std::chrono::steady_clock::now() >= until) return ClaimOutcome{};
        std::this_thread::sleep_for(kRetryStep);
    }
}
