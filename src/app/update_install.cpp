#include "app/update_install.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "core/constants.h"
#include "core/text.h"
#include "app/update_check.h"
#include "app/update_scripts.h"
#include "net/hashing.h"
#include "net/http_client.h"
#include "platform/detached_process.h"
#include "platform/process_paths.h"
#include "core/host.h"

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// The parts of the update address that are checked, and the address that is then fetched, all from
// one parse: the host that passed the test is the host that is contacted.
struct UpdateUrl {
    std::string scheme;
    std::string host;
    std::string text;
};

Result<UpdateUrl> parse_update_url(const std::string& url) {
    http_global_init();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    // Any scheme parses, so that "ftp:" or "file:" meet the scheme test rather than a parse error.
    if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME))
        return fail(curl_url_strerror(code));
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string out;
        if (curl_url_get(handle.get(), which, &value, 0) == CURLUE_OK && value) out = value;
        curl_free(value);
        return out;
    };
    auto lower_ascii = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    return UpdateUrl{lower_ascii(part(CURLUPART_SCHEME)), lower_ascii(part(CURLUPART_HOST)), part(CURLUPART_URL)};
}

bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The new executable, streamed under a fresh name into the executable's own folder (the replacement
// is then a rename on one file system, never a copy that can stop half-way) and hashed on the way.
// It is kept only when the whole download arrived, fits the cap and matches the published digest.
Result<fs::path> download_beside(const fs::path& exe, const std::string& url, const std::string& expected) {
    using namespace std::chrono_literals;
    auto client = HttpClient::make({.request_timeout = 600s});
    if (!client) return fail(client.error());

    std::string name = (exe.parent_path() / ".velmoran-launcher.new.XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail("запись обновления: " + errno_text(errno));
    struct Staged {
        int fd;
        std::string name;
        bool keep = false;
        ~Staged() {
            if (fd >= 0) ::close(fd);
            if (!keep) ::unlink(name.c_str());
        }
    } staged{fd, name};

    StreamDigest digest(StreamDigest::Kind::Sha256);
    std::uint64_t received = 0;
    std::optional<int> write_error;
    auto receive = [&](std::string_view piece) -> Status {
        if (piece.size() > kMaxUpdateBytes - received)
            return fail("обновление больше " + std::to_string(kMaxUpdateBytes >> 20) + " МиБ");
        received += piece.size();
        digest.update(piece);
        if (!write_all(staged.fd, piece)) {
            write_error = errno;
            return fail("write failed");
        }
        return {};
    };
    // The status is not looked at: an error page's body is dropped, and the empty download fails the
    // digest like any other wrong bytes.
    auto reply = client->send_to({.url = url}, receive);
    if (write_error) return fail("запись обновления: " + name + ": " + errno_text(*write_error));
    if (!reply) return fail("загрузка обновления: " + reply.error());
    if (!sha256_hex_equal(digest.finish_hex(), expected))
        return fail("Целостность обновления нарушена (SHA-256 не совпал)");
    if (::fchmod(staged.fd, 0755) != 0 || ::fsync(staged.fd) != 0 || ::close(std::exchange(staged.fd, -1)) != 0)
        return fail("запись обновления: " + name + ": " + errno_text(errno));
    staged.keep = true;
    return fs::path(name);
}

// The script in a folder of its own that no other user can enter or plant anything in.
Result<fs::path> write_script(const fs::path& temp, fs::path& folder) {
    std::string pattern = (temp / "velmoran-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail(errno_text(errno));
    folder = pattern;
    const fs::path script = folder / kUpdateScriptName;
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return fail(errno_text(errno));
    const bool ok = write_all(fd, linux_update_script());
    const int error = errno;
    if (::close(fd) != 0 || !ok) return fail(errno_text(ok ? errno : error));
    return script;
}

}  // namespace

UpdatePlatform system_update_platform() {
    return {executable_path, temp_folder(), spawn_detached, static_cast<long>(::getpid())};
}

bool is_trusted_update_host(std::string_view host) {
    const std::string_view domain = velmoran::kMakerDomain;
    // A label boundary is required: "evilvelmoran.net" ends with the domain but is someone else's.
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

Result<Json> install_update(Host& host, const UpdatePlatform& platform) {
    using namespace std::chrono_literals;
    auto check = check_update();
    if (!check) return fail(check.error());
    if (!check->available) return fail("обновлений нет");

    auto url = parse_update_url(check->info.url);
    if (!url) return fail("Некорректный URL обновления: " + url.error());
    if (url->scheme != "https")
        return fail("Обновление отклонено: небезопасный протокол загрузки (требуется HTTPS)");
    if (!is_trusted_update_host(url->host))
        return fail("Обновление отклонено: недоверенный хост обновления (" + url->host + ")");
    const std::string expected(trim_ws(check->info.sha256));
    if (!is_hex_digest(expected))
        return fail("Обновление отклонено: отсутствует или некорректна контрольная сумма SHA-256");

    // The new executable is written beside the old one: a folder that cannot take it is found out now,
    // not after a download of up to 512 MiB.
    auto exe = platform.executable();
    if (!exe) return fail(exe.error());
    if (::faccessat(AT_FDCWD, exe->parent_path().c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail("запись обновления: " + errno_text(errno));
    auto staged = download_beside(*exe, url->text, expected);
    if (!staged) return fail(staged.error());

    std::error_code ec;
    fs::path folder;
    auto script = write_script(platform.temp, folder);
    if (script) {
        auto started = platform.spawn({"/bin/sh", script->string(), std::to_string(platform.pid), staged->string(),
                                       exe->string(), folder.string()});
        if (started) {
            host.exit(0);
            return Json(nullptr);
        }
        script = fail("запуск обновления: " + started.error());
    }
    // Nothing will replace the executable: leave no staged copy or script behind.
    fs::remove(*staged, ec);
    if (!folder.empty()) fs::remove_all(folder, ec);
    return fail(script.error());
}
