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
    std::optional<AtomicFile> out;        // without a writer
    std::optional<StreamDigest> digest;   // without a writer
    DiskWriter::FileHandle queued;        // with one
    std::string head;  // the first bytes, held back until the HTML check has seen them
    bool head_written = false;
    std::uint64_t received = 0;
    std::optional<WriteFailure> write_failure;

    Attempt() = default;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt() {
        if (queued) queued->abandon();
    }
};

FileDownload::FileDownload(std::string url, fs::path dest, std::optional<std::string> expected_hash,
                           DownloadLimits limits, AtomicBatch* into, DiskWriter* writer)
    : url_(std::move(url)), dest_(std::move(dest)), expected_hash_(std::move(expected_hash)), limits_(limits),
      into_(into), writer_(writer) {
    receiver_ = [this](std::string_view piece) -> Status {
        Attempt& a = *attempt_;
        if (limits_.size && piece.size() > *limits_.size - a.received)
            return fail("size mismatch: expected " + std::to_string(*limits_.size) + " bytes, got more");
        if (piece.size() > limits_.max_size - a.received)
            return fail("response body larger than " + std::to_string(limits_.max_size) + " bytes");
        a.received += piece.size();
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
    // A listed size past the cap is refused before anything is sent: the list is outside input too.
    if (limits_.size && *limits_.size > limits_.max_size) {
        result_ = fail("Download failed for " + url_ + ": size of " + std::to_string(*limits_.size) +
                       " bytes is over the cap of " + std::to_string(limits_.max_size) + " bytes");
        return;
    }
    mirror_ = proxy_url(url_);
    if (auto opened = open(mirror_); !opened) result_ = fail("Download failed for " + url_ + ": " + opened.error());
}

FileDownload::~FileDownload() = default;

const HttpRequest* FileDownload::request() const { return result_ || writing_ ? nullptr : &request_; }

const BodyReceiver& FileDownload::receiver() const { return receiver_; }

const Result<std::uint64_t>& FileDownload::result() const { return *result_; }

// Sets up one request of the address, with its part file.
Status FileDownload::open(const std::string& address) {
    attempt_ = std::make_unique<Attempt>();
    request_ = {.url = address, .user_agent = true, .expected_size = limits_.size, .max_size = limits_.max_size,
                .cancel = limits_.cancel};
    std::optional<StreamDigest::Kind> digest;
    if (expected_hash_) digest = StreamDigest::kind_for(*expected_hash_);
    if (writer_) {
        attempt_->queued = writer_->open(dest_, digest);
        return {};
    }
    auto out = AtomicFile::create(dest_);
    if (!out) return fail(disk_failure(out.error()));
    attempt_->out.emplace(std::move(*out));
    if (digest) attempt_->digest.emplace(*digest);
    return {};
}

// The body's bytes in order, after the HTML check; a failure on the disk stops the transfer.
Status FileDownload::write(std::string_view bytes) {
    Attempt& a = *attempt_;
    if (a.queued) {
        if (a.queued->failed()) return fail("write failed");
        writer_->write(a.queued, bytes);
        return {};
    }
    if (a.digest) a.digest->update(bytes);
    if (auto written = a.out->write(bytes); !written) {
        a.write_failure = written.error();
        return fail("write failed");
    }
    return {};
}

std::string FileDownload::disk_failure(const WriteFailure& failure) {
    local_ = true;
    return "cannot write " + dest_.string() + ": " + failure.message();
}

void FileDownload::reply(Result<HttpResponse> reply) {
    Result<std::uint64_t> got = check(std::move(reply));
    if (!writing_) settle(std::move(got));
}

bool FileDownload::disk_ready() const { return writing_ && attempt_->queued->finished(); }

void FileDownload::disk_done() {
    writing_ = false;
    DiskWriter::Written written = attempt_->queued->take();
    if (!written.file) return settle(fail(disk_failure(written.file.error())));
    std::optional<AtomicFile> out(std::move(*written.file));
    settle(keep(out, written.digest));
}

// Ends the request: a failed one's part file goes, and the direct address is tried after the mirror.
void FileDownload::settle(Result<std::uint64_t> got) {
    attempt_.reset();
    const bool stopped = limits_.cancel && limits_.cancel->load();
    if (!got && !direct_ && mirror_ != url_ && !local_ && !stopped) {
        direct_ = true;
        if (auto opened = open(url_); opened) return;
        else got = fail(opened.error());
    }
    if (!got) got = fail("Download failed for " + url_ + ": " + got.error());
    result_ = std::move(got);
}

// One reply to one address, as far as the network goes: the file checked and kept, or why not. With
// a writer, a good reply leaves the rest to it (writing()).
Result<std::uint64_t> FileDownload::check(Result<HttpResponse> reply) {
    Attempt& a = *attempt_;
    if (a.write_failure) return fail(disk_failure(*a.write_failure));
    if (a.queued && a.queued->failed()) return finish_writing();  // the writer tells what failed
    if (!reply) return fail(reply.error());
    if (!is_success(reply->status)) return fail(status_text(reply->status));
    if (!a.head_written) {
        if (looks_like_html(a.head)) return fail(std::string(kHtmlPageText));
        if (auto written = write(a.head); !written)
            return fail(a.write_failure ? disk_failure(*a.write_failure) : written.error());
    }
    if (limits_.size && a.received != *limits_.size)
        return fail("size mismatch: expected " + std::to_string(*limits_.size) + " bytes, got " + std::to_string(a.received));
    if (a.queued) return finish_writing();
    return keep(a.out, a.digest ? a.digest->finish_hex() : std::string());
}

// Hands the rest of the file to the writer; the request is settled once the writer has finished it.
Result<std::uint64_t> FileDownload::finish_writing() {
    writer_->finish(attempt_->queued);
    writing_ = true;
    return attempt_->received;
}

// The whole file is on hand: its digest is checked and it is kept (committed, or added to `into`).
Result<std::uint64_t> FileDownload::keep(std::optional<AtomicFile>& out, const std::string& digest) {
    if (expected_hash_ && digest != *expected_hash_)
        return fail("checksum mismatch: expected " + *expected_hash_ + ", got " + digest);
    if (limits_.cancel && limits_.cancel->load()) return fail("cancelled");
    if (into_) {
        if (auto added = into_->add(std::move(*out)); !added) return fail(disk_failure(added.error()));
    } else if (auto committed = out->commit(); !committed) {
        return fail(disk_failure(committed.error()));
    }
    return attempt_->received;
}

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
