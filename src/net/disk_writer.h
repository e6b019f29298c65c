// Downloaded files written on threads of their own: the transfers' thread hands the bytes over as
// they arrive and goes back to the network at once, while one thread creates the part files and
// writes them and a second hashes each piece once it is written. Hashing and writing take about as
// long as each other, so on two threads a large file goes nearly twice as fast as on one. The first
// kInlineHashBytes of a file are hashed by the writing thread itself: for a small file (most assets)
// handing the pieces on would cost more than hashing them. At most
// kQueuedBytes wait at a time (the handing side waits when more would), so a fast network over a
// slow disk does not fill the memory.
//
//   DiskWriter writer([&] { multi.wakeup(); });      // called on the hashing thread
//   auto file = writer.open(dest, StreamDigest::Kind::Sha1);
//   writer.write(file, bytes) …;  writer.finish(file);
//   … once file->finished():  DiskWriter::Written w = file->take();
//
// Dropping a file before it has finished (file->abandon()) skips what is still queued for it; its part
// file goes with the last handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "net/hashing.h"

class DiskWriter {
public:
    // A file with every byte handed over: its part file, closed unflushed, or the step that failed;
    // and the digest of its bytes (lower-case hex) when one was asked for.
    struct Written {
        WriteResult<AtomicFile> file;
        std::string digest;
    };

    class File {
    public:
        File(std::filesystem::path target, std::optional<StreamDigest::Kind> digest);
        // A step has failed: the rest of its bytes would be skipped, the transfer may as well stop.
        bool failed() const { return failed_.load(std::memory_order_relaxed); }
        // finish() has been carried out: take() may be called (once).
        bool finished() const { return finished_.load(std::memory_order_acquire); }
        Written take();
        // The owner no longer wants the file: what is queued for it is skipped.
        void abandon() { abandoned_.store(true, std::memory_order_relaxed); }

    private:
        friend class DiskWriter;
        // The writing thread's side, until finished.
        std::filesystem::path target_;
        std::optional<AtomicFile> out_;
        std::optional<WriteFailure> failure_;
        // The hashing thread's side, until finished.
        std::optional<StreamDigest> digest_;
        std::string digest_hex_;
        // The writing thread's side: bytes hashed by the writing thread itself, and whether the
        // hashing thread has taken over.
        std::uint64_t hashed_inline_ = 0;
        bool to_hasher_ = false;
        // The handing side: bytes gathered into one piece before they are queued.
        std::string pending_;
        std::atomic<bool> failed_{false};
        std::atomic<bool> finished_{false};
        std::atomic<bool> abandoned_{false};
    };
    using FileHandle = std::shared_ptr<File>;

    // The bytes that may wait for the disk at once, and the piece they are handed over in.
    static constexpr std::size_t kQueuedBytes = 4u << 20;
    static constexpr std::size_t kPiece = 64u << 10;
    static constexpr std::size_t kInlineHashBytes = 1u << 20;

    // `on_finished` runs on the hashing thread after each finish(). Throws std::system_error when the
    // threads cannot be started.
    explicit DiskWriter(std::function<void()> on_finished);
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;
    // Carries out what is queued, then ends the threads.
    ~DiskWriter();

    // A new file; its part file is created by the first step the writer carries out.
    FileHandle open(std::filesystem::path target, std::optional<StreamDigest::Kind> digest);
    // From one thread per file (the handing side). Waits while kQueuedBytes are queued.
    void write(const FileHandle& file, std::string_view bytes);
    void finish(const FileHandle& file);
    // Waits until everything queued has been carried out.
    void drain();

private:
    struct Job {
        FileHandle file;
        std::string bytes;
        bool finish = false;
    };
    // Queues the job; returns a spent buffer to gather the next piece in (empty when none is spare).
    std::string queue(Job job);
    void run();
    void carry_out(Job& job);
    // The second stage: hashes the written pieces in order, finishes files and frees the buffers.
    void run_hashing();
    void hash(Job& job);
    // Hashes a written piece, finishes its file and frees its room. Called with `lock` released;
    // returns with it held, for the caller to mark its thread idle and wake the waiting sides.
    void complete(Job& job, std::unique_lock<std::mutex>& lock);

    std::function<void()> on_finished_;
    std::mutex mutex_;
    std::condition_variable work_;   // the writer waits for jobs
    std::condition_variable hash_work_;  // the hashing thread waits for written pieces
    std::condition_variable room_;   // the handing side waits for room, drain() for the end
    std::deque<Job> jobs_;
    std::deque<Job> written_;          // written, waiting for the hashing thread
    std::vector<std::string> spares_;  // spent pieces' buffers, handed back for the next ones
    std::size_t queued_bytes_ = 0;     // until a piece is hashed
    bool busy_ = false;  // the writer is carrying out a job
    bool hashing_ = false;  // the hashing thread is on a job
    bool stopping_ = false;
    bool written_all_ = false;  // the writer has ended: the hashing thread ends once written_ is empty
    std::thread thread_;
    std::thread hasher_;
};
