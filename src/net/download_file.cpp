#include "net/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/fetch.h"
#include "net/proxy_url.h"

using namespace std::chrono_literals;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

Status write_whole(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_text(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return fail(system_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return fail(system_text(errno));
    return {};
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& dest) {
    std::filesystem::path out = dest;
    // replace_extension also covers the name without one: "x" becomes "x.part".
    out.replace_extension("part");
    return out;
}

Result<std::uint64_t> download_file(HttpClient& client, const std::string& url,
                                    const std::filesystem::path& dest,
                                    const std::optional<std::string>& expected_hash) {
    if (dest.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(dest.parent_path(), ec);
        if (ec) return fail(ec.message());
    }
    const std::filesystem::path temp = part_path(dest);

    const std::string mirror = proxy_url(url);
    Result<std::string> body = fetch_bytes(client, mirror, expected_hash);
    if (!body && mirror != url) body = fetch_bytes(client, url, expected_hash);
    if (!body) return fail("Download failed for " + url + ": " + body.error());

    if (auto written = write_whole(temp, *body); !written) return fail(written.error());
    // rename(2) replaces the destination in one step: readers see the old file or the new one.
    if (::rename(temp.c_str(), dest.c_str()) != 0) return fail(system_text(errno));
    return static_cast<std::uint64_t>(body->size());
}

Result<std::uint64_t> download_url(const std::string& url, const std::filesystem::path& dest) {
    auto client = HttpClient::make({.request_timeout = 120s, .connect_timeout = 15s});
    if (!client) return fail(client.error());
    return download_file(*client, url, dest, std::nullopt);
}
