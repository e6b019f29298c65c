#include "net/download_file.h"

#include "core/atomic_file.h"
#include "net/fetch.h"
#include "net/hashing.h"
#include "net/proxy_url.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// One attempt at one address. `local` tells the caller that the failure was on our side (the disk),
// where another address would not help.
Result<std::uint64_t> fetch_to_file(HttpClient& client, const std::string& url, const fs::path& dest,
                                    const std::optional<std::string>& expected_hash, const DownloadLimits& limits,
                                    AtomicBatch* into, bool& local) {
    auto disk_failure = [&](const WriteFailure& failure) {
        local = true;
        return fail("cannot write " + dest.string() + ": " + failure.message());
    };
    auto out = AtomicFile::create(dest, {.suffix = kPartSuffix});
    if (!out) return disk_failure(out.error());

    std::optional<StreamDigest> digest;
    if (expected_hash) digest.emplace(StreamDigest::kind_for(*expected_hash));
    std::string head;  // the first bytes, held back until the HTML check has seen them
    bool head_written = false;
    std::uint64_t received = 0;
    std::optional<WriteFailure> write_failure;

    auto write = [&](std::string_view piece) -> Status {
        if (auto written = out->write(piece); !written) {
            write_failure = written.error();
            return fail("write failed");
        }
        return {};
    };
    auto receive = [&](std::string_view piece) -> Status {
        if (limits.size && piece.size() > *limits.size - received)
            return fail("size mismatch: expected " + std::to_string(*limits.size) + " bytes, got more");
        if (limits.max_size && piece.size() > *limits.max_size - received)
            return fail("response body larger than " + std::to_string(*limits.max_size) + " bytes");
        received += piece.size();
        if (digest) digest->update(piece);
        if (!head_written) {
            const std::size_t take = std::min(piece.size(), kHtmlCheckBytes - head.size());
            head.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (head.size() < kHtmlCheckBytes) return {};
            if (looks_like_html(head)) return fail(std::string(kHtmlPageText));
            head_written = true;
            if (auto written = write(head); !written) return written;
        }
        return piece.empty() ? Status{} : write(piece);
    };

    auto reply = client.send_to(
        {.url = url, .user_agent = true, .expected_size = limits.size, .cancel = limits.cancel}, receive);
    if (write_failure) return disk_failure(*write_failure);
    if (!reply) return fail(reply.error());
    if (!is_success(reply->status)) return fail(status_text(reply->status));
    if (!head_written) {
        if (looks_like_html(head)) return fail(std::string(kHtmlPageText));
        if (auto written = write(head); !written) return disk_failure(*write_failure);
    }
    if (limits.size && received != *limits.size)
        return fail("size mismatch: expected " + std::to_string(*limits.size) + " bytes, got " + std::to_string(received));
    if (digest) {
        const std::string got = digest->finish_hex();
        if (got != *expected_hash) return fail("checksum mismatch: expected " + *expected_hash + ", got " + got);
    }
    if (limits.cancel && limits.cancel->load()) return fail("cancelled");
    if (into) {
        if (auto added = into->add(std::move(*out)); !added) return disk_failure(added.error());
    } else if (auto committed = out->commit(); !committed) {
        return disk_failure(committed.error());
    }
    return received;
}

}  // namespace

fs::path part_path(const fs::path& dest) { return atomic_temp_path(dest, kPartSuffix); }

Result<std::uint64_t> download_file(HttpClient& client, const std::string& url, const fs::path& dest,
                                    const std::optional<std::string>& expected_hash, const DownloadLimits& limits,
                                    AtomicBatch* into) {
    if (dest.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return fail("Download failed for " + url + ": cannot create " + dest.parent_path().string() + ": " + ec.message());
    }
    const std::string mirror = proxy_url(url);
    bool local = false;
    Result<std::uint64_t> got = fetch_to_file(client, mirror, dest, expected_hash, limits, into, local);
    const bool stopped = limits.cancel && limits.cancel->load();
    if (!got && mirror != url && !local && !stopped) got = fetch_to_file(client, url, dest, expected_hash, limits, into, local);
    if (!got) return fail("Download failed for " + url + ": " + got.error());
    return got;
}

Result<std::uint64_t> download_url(const std::string& url, const fs::path& dest) {
    auto client = HttpClient::make({.request_timeout = 120s, .connect_timeout = 15s});
    if (!client) return fail(client.error());
    return download_file(*client, url, dest, std::nullopt);
}
