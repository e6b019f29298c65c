/*
 * Writes files on one background thread and hashes them on another, so callers of write() mostly
 * copy bytes into pieces of kPiece and only wait when kQueuedBytes are in flight. write() fills a
 * file's pending piece and queues each full one; finish() queues what is left with the finish
 * flag. run() creates the AtomicFile at the file's first job, writes every piece, hashes a file's
 * first kInlineHashBytes itself and passes later pieces to run_hashing(). Both paths release a
 * piece's room through complete(), which recycles the buffer into spares_ and calls on_finished_
 * when a file is finished.
 */
#include "net/disk_writer.h"

#include <algorithm>
#include <utility>

namespace fs = std::filesystem;

DiskWriter::File::File(fs::path target, std::optional<StreamDigest::Kind> digest) : target_(std::move(target)) {
    if (digest) digest_.emplace(*digest);
}

DiskWriter::Written DiskWriter::File::take() {
    // After a failure, only the recorded failure is returned. Otherwise the written AtomicFile and
    // the digest text are moved out, leaving the handle's out_ empty.
    if (failure_) return {std::unexpected(*failure_), {}};
    Written written{std::move(*out_), std::move(digest_hex_)};
    out_.reset();
    return written;
}

DiskWriter::DiskWriter(std::function<void()> on_finished) : on_finished_(std::move(on_finished)) {
    // The hashing thread starts first. If the writing thread cannot be started, the hashing thread
    // is told to end and is joined before the exception leaves, so no running thread is left
    // behind.
    hasher_ = std::thread([this] { run_hashing(); });
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            written_all_ = true;
        }
        hash_work_.notify_one();
        hasher_.join();
        throw;
    }
}

DiskWriter::~DiskWriter() {
    {
        std::lock_guard lock(mutex_);
        // The writer empties jobs_ before it returns, so every piece already queued is still
        // written.
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        // written_all_ is set only after the writer has been joined: only the writer adds to
        // written_, so nothing can reach the hashing thread after it drains the queue and exits.
        written_all_ = true;
    }
    hash_work_.notify_one();
    hasher_.join();
}

DiskWriter::FileHandle DiskWriter::open(fs::path target, std::optional<StreamDigest::Kind> digest) {
    return std::make_shared<File>(std::move(target), digest);
}

void DiskWriter::write(const FileHandle& file, std::string_view bytes) {
    // Once the file has failed, its bytes are dropped rather than queued.
    if (file->failed()) return;
    std::string& pending = file->pending_;
    while (!bytes.empty()) {
        // pending has no buffer of full size (at the start, or after queue() returned no spare),
        // so a recycled one is taken if there is one; otherwise reserve allocates.
        if (pending.capacity() < kPiece) {
            {
                std::lock_guard lock(mutex_);
                if (!spares_.empty()) {
                    pending = std::move(spares_.back());
                    spares_.pop_back();
                }
            }
            pending.reserve(kPiece);
        }
        const std::size_t take = std::min(bytes.size(), kPiece - pending.size());
        pending.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // The full piece goes to the queue, and the spare that queue() hands back, possibly empty,
        // becomes the next pending piece.
        if (pending.size() == kPiece) pending = queue({file, std::move(pending)});
    }
}

void DiskWriter::finish(const FileHandle& file) {
    // The finish job is queued even when nothing is pending. The writer then still creates the
    // file and marks it finished, so an empty file gets written too.
    std::string spare = queue({file, std::move(file->pending_), true});
    file->pending_.clear();
    std::lock_guard lock(mutex_);
    if (spare.capacity() >= kPiece) spares_.push_back(std::move(spare));
}

void DiskWriter::drain() {
    std::unique_lock lock(mutex_);
    // Returns only when both threads are idle and nothing is left in either queue, so every job
    // queued before the call has been written and hashed.
    room_.wait(lock, [this] { return jobs_.empty() && !busy_ && written_.empty() && !hashing_; });
}

std::string DiskWriter::queue(Job job) {
    const std::size_t size = job.bytes.size();
    std::unique_lock lock(mutex_);
    // One piece always fits: the queue is bounded, never blocked for good.
    room_.wait(lock, [&] { return queued_bytes_ == 0 || queued_bytes_ + size <= kQueuedBytes; });
    queued_bytes_ += size;
    // The writer only waits when it has no job and is not busy, so it needs waking only in that
    // case.
    const bool idle = jobs_.empty() && !busy_;
    jobs_.push_back(std::move(job));
    std::string spare;
    if (!spares_.empty()) {
        spare = std::move(spares_.back());
        spares_.pop_back();
    }
    lock.unlock();
    if (idle) work_.notify_one();
    return spare;
}

void DiskWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, with nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        carry_out(job);
        // The file's first bytes are hashed here; once the hashing thread has a piece of the file, it
        // has every later one, so each file is hashed in order.
        File& f = *job.file;
        // hashed_inline_ never goes above kInlineHashBytes, so the subtraction cannot wrap. A file
        // whose whole content fits is hashed entirely on this thread and never reaches the hasher.
        if (!f.to_hasher_ && job.bytes.size() <= kInlineHashBytes - f.hashed_inline_) {
            f.hashed_inline_ += job.bytes.size();
            // complete() relocks the mutex before it returns, so busy_ is cleared under the lock.
            complete(job, lock);
            busy_ = false;
            room_.notify_all();
            continue;
        }
        f.to_hasher_ = true;
        lock.lock();
        busy_ = false;
        // On to the hashing thread, which frees the piece's room.
        const bool idle = written_.empty() && !hashing_;
        written_.push_back(std::move(job));
        if (idle) hash_work_.notify_one();
    }
}

void DiskWriter::run_hashing() {
    std::unique_lock lock(mutex_);
    for (;;) {
        hash_work_.wait(lock, [this] { return written_all_ || !written_.empty(); });
        if (written_.empty()) return;  // the writer has ended, with nothing left
        Job job = std::move(written_.front());
        written_.pop_front();
        hashing_ = true;
        lock.unlock();
        complete(job, lock);
        hashing_ = false;
        room_.notify_all();
    }
}

void DiskWriter::complete(Job& job, std::unique_lock<std::mutex>& lock) {
    hash(job);
    // The abandoned flag is read before the job lets go of its handle.
    const bool finished = job.finish && !job.file->abandoned_.load(std::memory_order_relaxed);
    const std::size_t size = job.bytes.size();
    std::string buffer = std::move(job.bytes);
    job = {};  // the last handle may go here: an abandoned file's part file with it
    // The callback is called without the lock held, so it can call back into the writer.
    if (finished) on_finished_();
    buffer.clear();
    lock.lock();
    queued_bytes_ -= size;
    // At most kQueuedBytes / kPiece buffers are kept; anything more is freed here.
    if (buffer.capacity() >= kPiece && spares_.size() < kQueuedBytes / kPiece) spares_.push_back(std::move(buffer));
}

void DiskWriter::carry_out(Job& job) {
    File& f = *job.file;
    if (f.abandoned_.load(std::memory_order_relaxed)) {
        // Only the first job seen after the file is abandoned finds an AtomicFile to drop; later
        // jobs find none.
        f.out_.reset();  // removes the part file
        return;
    }
    // Records the failure, then drops the AtomicFile and sets failed_, so write() stops queueing
    // bytes for this file.
    auto failed = [&](const WriteFailure& failure) {
        f.failure_ = failure;
        f.out_.reset();
        f.failed_.store(true, std::memory_order_relaxed);
    };
    // The file is created at its first job, on the writing thread, even when that job is an empty
    // finish.
    if (!f.failure_ && !f.out_) {
        if (auto created = AtomicFile::create(f.target_); created)
            f.out_.emplace(std::move(*created));
        else
            failed(created.error());
    }
    if (!f.failure_ && !job.bytes.empty())
        if (auto written = f.out_->write(job.bytes); !written) failed(written.error());
}

// The writing thread is done with the job. Once it has carried out a file's finish, that thread no
// longer touches the file, so its outcome may be read here.
void DiskWriter::hash(Job& job) {
    File& f = *job.file;
    if (f.abandoned_.load(std::memory_order_relaxed)) return;
    // A file that has failed is no longer hashed, and on finish it gets no digest text.
    if (f.digest_ && !f.failed() && !job.bytes.empty()) f.digest_->update(job.bytes);
    if (job.finish) {
        if (!f.failure_ && f.digest_) f.digest_hex_ = f.digest_->finish_hex();
        // This is a release store: a thread that reads finished_ with acquire also sees failure_
        // and digest_hex_ as they were set here.
        f.finished_.store(true, std::memory_order_release);
    }
}
