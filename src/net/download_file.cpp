#include "net/download_file.h"

#include "core/atomic_file.h"
#include "net/fetch.h"
#include "net/hashing.h"
#include "net/proxy_url.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// One request's part file and what it has seen of the body.
struct FileDownload::Attempt {
    std::optional<AtomicFile> out;
    std::optional<StreamDigest> digest;
    std::string head;  // the first bytes, held back until the HTML check has seen them
    bool head_written = false;
    std::uint64_t received = 0;
    std::optional<WriteFailure> write_failure;
};

FileDownload::FileDownload(std::string url, fs::path dest, std::optional<std::string> expected_hash,
                           DownloadLimits limits, AtomicBatch* into)
    : url_(std::move(url)), dest_(std::move(dest)), expected_hash_(std::move(expected_hash)), limits_(limits),
      into_(into) {
    receiver_ = [this](std::string_view piece) -> Status {
        Attempt& a = *attempt_;
        auto write = [&](std::string_view bytes) -> Status {
            if (auto written = a.out->write(bytes); !written) {
                a.write_failure = written.error();
                return fail("write failed");
            }
            return {};
        };
        if (limits_.size && piece.size() > *limits_.size - a.received)
            return fail("size mismatch: expected " + std::to_string(*limits_.size) + " bytes, got more");
        if (limits_.max_size && piece.size() > *limits_.max_size - a.received)
            return fail("response body larger than " + std::to_string(*limits_.max_size) + " bytes");
        a.received += piece.size();
        if (a.digest) a.digest->update(piece);
        if (!a.head_written) {
            const std::size_t take = std::min(piece.size(), kHtmlCheckBytes - a.head.size());
            a.head.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (a.head.size() < kHtmlCheckBytes) return {};
            if (looks_like_html(a.head)) return fail(std::string(kHtmlPageText));
            a.head_written = true;
            if (auto written = write(a.head); !written) return written;
        }
        return piece.empty() ? Status{} : write(piece);
    };
    if (dest_.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest_.parent_path(), ec);
        if (ec) {
            result_ = fail("Download failed for " + url_ + ": cannot create " + dest_.parent_path().string() + ": " +
                           ec.message());
            return;
        }
    }
    mirror_ = proxy_url(url_);
    if (auto opened = open(mirror_); !opened) result_ = fail("Download failed for " + url_ + ": " + opened.error());
}

FileDownload::~FileDownload() = default;

const HttpRequest* FileDownload::request() const { return result_ ? nullptr : &request_; }

const BodyReceiver& FileDownload::receiver() const { return receiver_; }

const Result<std::uint64_t>& FileDownload::result() const { return *result_; }

// Sets up one request of the address, with its part file.
Status FileDownload::open(const std::string& address) {
    attempt_ = std::make_unique<Attempt>();
    request_ = {.url = address, .user_agent = true, .expected_size = limits_.size, .cancel = limits_.cancel};
    auto out = AtomicFile::create(dest_, {.suffix = kPartSuffix});
    if (!out) {
        local_ = true;
        return fail("cannot write " + dest_.string() + ": " + out.error().message());
    }
    attempt_->out.emplace(std::move(*out));
    if (expected_hash_) attempt_->digest.emplace(StreamDigest::kind_for(*expected_hash_));
    return {};
}

void FileDownload::reply(Result<HttpResponse> reply) {
    Result<std::uint64_t> got = check(std::move(reply));
    attempt_.reset();  // a failed request's part file goes with it
    const bool stopped = limits_.cancel && limits_.cancel->load();
    if (!got && !direct_ && mirror_ != url_ && !local_ && !stopped) {
        direct_ = true;
        if (auto opened = open(url_); opened) return;
        else got = fail(opened.error());
    }
    if (!got) got = fail("Download failed for " + url_ + ": " + got.error());
    result_ = std::move(got);
}

// One reply to one address: the file checked and kept, or why not.
Result<std::uint64_t> FileDownload::check(Result<HttpResponse> reply) {
    Attempt& a = *attempt_;
    auto disk_failure = [&](const WriteFailure& failure) {
        local_ = true;
        return fail("cannot write " + dest_.string() + ": " + failure.message());
    };
    if (a.write_failure) return disk_failure(*a.write_failure);
    if (!reply) return fail(reply.error());
    if (!is_success(reply->status)) return fail(status_text(reply->status));
    if (!a.head_written) {
        if (looks_like_html(a.head)) return fail(std::string(kHtmlPageText));
        if (auto written = a.out->write(a.head); !written) return disk_failure(written.error());
    }
    if (limits_.size && a.received != *limits_.size)
        return fail("size mismatch: expected " + std::to_string(*limits_.size) + " bytes, got " + std::to_string(a.received));
    if (a.digest) {
        const std::string got = a.digest->finish_hex();
        if (got != *expected_hash_) return fail("checksum mismatch: expected " + *expected_hash_ + ", got " + got);
    }
    if (limits_.cancel && limits_.cancel->load()) return fail("cancelled");
    if (into_) {
        if (auto added = into_->add(std::move(*a.out)); !added) return disk_failure(added.error());
    } else if (auto committed = a.out->commit(); !committed) {
        return disk_failure(committed.error());
    }
    return a.received;
}

fs::path part_path(const fs::path& dest) { return atomic_temp_path(dest, kPartSuffix); }

Result<std::uint64_t> download_file(HttpClient& client, const std::string& url, const fs::path& dest,
                                    const std::optional<std::string>& expected_hash, const DownloadLimits& limits) {
    FileDownload download(url, dest, expected_hash, limits);
    while (const HttpRequest* request = download.request()) download.reply(client.send_to(*request, download.receiver()));
    return download.result();
}

Result<std::uint64_t> download_url(const std::string& url, const fs::path& dest) {
    auto client = HttpClient::make({.request_timeout = 120s, .connect_timeout = 15s});
    if (!client) return fail(client.error());
    return download_file(*client, url, dest, std::nullopt);
}
