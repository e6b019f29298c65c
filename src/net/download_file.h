// One file to disk: streamed into a part file beside the destination (a temporary file of the
// crash-safe writer, under a name of the launcher's own: see core/atomic_file.h), from the mirror
// first, then the direct address, hashed and checked as it arrives, flushed and renamed over the
// destination. A failed download leaves the destination as it was and no part file behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"
#include "net/disk_writer.h"
#include "net/http_client.h"

// The cap of a download whose kind sets none of its own: any file of the game, its libraries and
// assets, the loader's files and the mods. Every download has a cap; the README's Limits lists them.
inline constexpr std::uint64_t kMaxDownloadBytes = 256ull << 20;

struct DownloadLimits {
    // The expected length: a body of another length fails, and one that grows past it is cut off at
    // once. It also sets the transfer's ceiling (see ClientOptions).
    std::optional<std::uint64_t> size;
    // The most the body may hold, whatever the server says: a reply announcing more fails before its
    // body, a longer body is cut off at once, and an expected length past it fails before any request.
    // Without an expected length it sets the transfer's ceiling.
    std::uint64_t max_size = kMaxDownloadBytes;
    // Set by the owner of a run that has stopped: the transfer ends and nothing is renamed.
    const std::atomic<bool>* cancel = nullptr;
};

// One download_file in steps, for a caller that drives the requests itself (the download pool runs
// many at once on one thread); download_file is the same with each request sent in turn:
//
//   FileDownload d(url, dest, hash, limits, into);
//   while (const HttpRequest* request = d.request()) d.reply(client.send_to(*request, d.receiver()));
//   Result<std::uint64_t> got = d.result();
//
// Each request gets a part file of its own, removed when the request fails. With `into`, the checked
// file joins that batch instead of being committed: it stands under its name once the batch is
// committed. With `writer`, the part file is created, written and hashed on the writer's thread: once
// a reply has been checked as far as the network goes, the download waits for the disk (writing())
// until the writer has finished the file (disk_ready()); disk_done() then settles the request as
// reply() does without a writer. The object stays where it was made (the receiver points into it).
class FileDownload {
public:
    FileDownload(std::string url, std::filesystem::path dest, std::optional<std::string> expected_hash,
                 DownloadLimits limits = {}, AtomicBatch* into = nullptr, DiskWriter* writer = nullptr);
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;
    ~FileDownload();

    // The next request to send (the mirror address, then the direct one), or null once the download
    // has its result.
    const HttpRequest* request() const;
    // Where the body of request() goes.
    const BodyReceiver& receiver() const;
    // The outcome of request(): the file is checked and kept, or the next address is tried.
    void reply(Result<HttpResponse> reply);
    // With a writer: the reply was good so far and the writer has the rest of the file to finish.
    bool writing() const { return writing_; }
    // The writer has finished it: disk_done() may be called.
    bool disk_ready() const;
    void disk_done();
    // Once request() is null: what download_file returns.
    const Result<std::uint64_t>& result() const;

private:
    struct Attempt;
    Status open(const std::string& address);
    Status write(std::string_view bytes);
    Result<std::uint64_t> check(Result<HttpResponse> reply);
    Result<std::uint64_t> keep(std::optional<AtomicFile>& file, const std::string& digest);
    std::string disk_failure(const WriteFailure& failure);
    Result<std::uint64_t> finish_writing();
    void settle(Result<std::uint64_t> got);

    std::string url_;
    std::string mirror_;
    std::filesystem::path dest_;
    std::optional<std::string> expected_hash_;
    DownloadLimits limits_;
    AtomicBatch* into_;
    DiskWriter* writer_;
    std::unique_ptr<Attempt> attempt_;
    HttpRequest request_;
    BodyReceiver receiver_;
    bool direct_ = false;  // request_ is the direct address
    bool local_ = false;   // the last failure was on our side (the disk): another address would not help
    bool writing_ = false; // the reply was good so far; the writer finishes the file
    std::optional<Result<std::uint64_t>> result_;
};

// The bytes written. Failures read "Download failed for <address>: <cause>"; a cause on our side of
// the wire names the file ("cannot write <destination>: No space left on device").
Result<std::uint64_t> download_file(HttpClient& client, const std::string& url,
                                    const std::filesystem::path& dest,
                                    const std::optional<std::string>& expected_hash, const DownloadLimits& limits = {});
// download_file with a client of its own (120 s, 15 s) and no expected hash.
Result<std::uint64_t> download_url(const std::string& url, const std::filesystem::path& dest);
