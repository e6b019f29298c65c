#include "net/zip_extract.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/safe_path.h"
#include "net/output_file.h"
#include "net/zip_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kCopyBlock = 256 * 1024;
// Threads decoding entries besides the extracting one.
constexpr unsigned kHelpers = 3;
// How far the decoding may run ahead of the first entry not yet complete. The complete ones wait
// closed, holding neither a descriptor nor a decoder.
constexpr size_t kAhead = 512;
// Entries queued but not yet taken by a helper (each holds its decoder meanwhile).
constexpr size_t kQueued = 16;

// Entries this large are checked (CRC-32) and written by a thread of their own while the next bytes
// decode, in pieces of kBesidePiece with kBesidePieces of them in flight: the decoding then waits
// neither for the checksum, nor the writing, nor the disk's write-back the file starts as it goes.
constexpr uint64_t kWriteBeside = 8u << 20;
constexpr size_t kBesidePiece = 1u << 20;
constexpr size_t kBesidePieces = 3;

Status unpack_beside(ZipEntryReader& reader, OutputFile& out, const std::atomic<bool>& stop) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> full;
    std::vector<std::vector<uint8_t>> spare(kBesidePieces);
    bool decoded = false;  // nothing more will be queued
    Status written;        // the writer's first failure
    uint32_t crc = 0;      // of the pieces written, in order
    std::thread writer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return decoded || !full.empty(); });
            if (full.empty()) return;
            std::vector<uint8_t> piece = std::move(full.front());
            full.pop_front();
            const bool failed = !written;
            lock.unlock();
            crc = static_cast<uint32_t>(crc32_z(crc, piece.data(), piece.size()));
            Status st = failed ? Status{} : out.write(piece.data(), piece.size());
            lock.lock();
            if (!st) written = std::move(st);
            spare.push_back(std::move(piece));
            changed.notify_all();
        }
    });
    // Only once the thread runs: without it the entry is read the usual way, checksum and all.
    reader.leave_crc_to_caller();
    Status result;
    for (bool end = false; !end;) {
        if (stop.load(std::memory_order_relaxed)) {
            result = fail("stopped");
            break;
        }
        std::vector<uint8_t> piece;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !spare.empty() || !written; });
            if (!written) break;
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece.resize(kBesidePiece);
        size_t filled = 0;
        while (filled < piece.size()) {
            auto got = reader.read(piece.data() + filled, piece.size() - filled);
            if (!got) {
                result = fail(got.error());
                break;
            }
            if (*got == 0) {
                end = true;
                break;
            }
            filled += *got;
        }
        if (!result) break;
        piece.resize(filled);
        std::lock_guard lock(mutex);
        full.push_back(std::move(piece));
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        decoded = true;
        changed.notify_all();
    }
    writer.join();
    if (!result) return result;
    if (!written) return written;
    if (auto checked = reader.check_crc(crc); !checked) return checked;
    return out.finish();
}

// Decodes an entry into its file and closes it unflushed. `stop` ends it early, as a failure.
Status unpack(ZipEntryReader& reader, OutputFile& out, std::vector<uint8_t>& buf,
              const std::atomic<bool>& stop) {
    if (reader.size() >= kWriteBeside) {
        try {
            return unpack_beside(reader, out, stop);
        } catch (const std::system_error&) {
            // No thread to spare: written here, as any other entry.
        }
    }
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return fail("stopped");
        auto got = reader.read(buf.data(), buf.size());
        if (!got) return fail(got.error());
        if (*got == 0) break;
        if (auto st = out.write(buf.data(), *got); !st) return st;
    }
    return out.finish();
}

// Entries decode on a few threads at once, so one large entry does not hold up the small ones behind
// it, and reach the batch in archive order from the extracting thread: the batch sees what a
// one-by-one run would, and after a failure it holds the entries before it and none after.
class Pipeline {
public:
    // With `passed_over`, an entry that fails for a cause that stays (passes_over) is noted there and
    // the others go on; without it, the first failure ends the run.
    Pipeline(UnpackBatch& batch, std::vector<std::string>* passed_over) : batch_(batch), passed_over_(passed_over) {}
    // Whether the failure of one entry is passed over (and noted); otherwise it ends the run.
    bool passes_over(const std::string& failure) {
        if (!passed_over_ || !unpack_failure_lasts(failure)) return false;
        passed_over_->push_back(failure);
        return true;
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // Stops the helpers; the entries not handed to the batch go with their temporary files.
    ~Pipeline();

    bool holds(const std::string& target) const { return targets_.contains(target); }
    // Creates the missing folders of the next entry below root (make_folders_inside): its real folder,
    // or nothing when a link on the way leads out. Should an earlier entry fail, the folders created
    // for the entries after it are removed again: a one-by-one run would not have reached them.
    Result<std::optional<std::filesystem::path>> make_folder(const std::filesystem::path& root,
                                                             const std::filesystem::path& relative);
    // Queues an entry. Hands the complete entries at the front to the batch, and reports the first
    // failure among them; the pipeline is then done with.
    Status push(ZipEntryReader reader, OutputFile out, std::string target);
    // Everything queued reaches the batch (or the first failure is reported).
    Status drain() { return hand_over(true); }

private:
    struct Job {
        ZipEntryReader reader;
        std::optional<OutputFile> out;
        std::string target;
        bool done = false;
        Status result;
    };
    struct Created {
        std::filesystem::path folder;
        std::uint64_t job;  // made for the job of this number (the one queued next)
    };

    void start_helpers();
    // Decodes the first queued job, with the lock released meanwhile; false when none is queued.
    bool run_one(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buf);
    Status hand_over(bool all);

    UnpackBatch& batch_;
    std::vector<std::string>* passed_over_;
    std::mutex mutex_;
    std::condition_variable queued_cv_;    // a job queued, or stopping
    std::condition_variable progress_cv_;  // a job taken or done
    // In archive order. The queued ones (not yet taken) are the last `queued_`: jobs are taken in order.
    std::deque<std::unique_ptr<Job>> jobs_;
    size_t queued_ = 0;
    std::atomic<bool> stopping_ = false;
    bool started_ = false;
    std::vector<std::thread> helpers_;
    std::unordered_set<std::string> targets_;  // of the jobs, which never repeat one
    std::uint64_t pushed_ = 0;                  // jobs queued so far; the next one's number
    std::uint64_t handed_ = 0;                  // jobs handed to the batch so far
    std::vector<Created> created_;              // folders made while jobs were queued, in order
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(kCopyBlock);
};

Pipeline::~Pipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_cv_.notify_all();
    for (auto& helper : helpers_) helper.join();
    jobs_.clear();  // with the temporary files of the entries not handed over
    // The folders made for the entries after a failed one (the first not handed over), deepest first;
    // one that holds anything else stays.
    for (auto it = created_.rbegin(); it != created_.rend() && it->job > handed_; ++it)
        ::rmdir(it->folder.c_str());
}

Result<std::optional<std::filesystem::path>> Pipeline::make_folder(const std::filesystem::path& root,
                                                                    const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> made;
    auto real = make_folders_inside(root, relative, &made);
    if (!jobs_.empty())
        for (auto& folder : made) created_.push_back({std::move(folder), pushed_});
    return real;
}

void Pipeline::start_helpers() {
    started_ = true;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned count = std::min(kHelpers, cores > 1 ? cores - 1 : 0);
    for (unsigned i = 0; i < count; ++i) {
        try {
            helpers_.emplace_back([this] {
                std::vector<uint8_t> buf(kCopyBlock);
                std::unique_lock lock(mutex_);
                for (;;) {
                    queued_cv_.wait(lock, [&] { return stopping_ || queued_ > 0; });
                    if (stopping_) return;
                    run_one(lock, buf);
                }
            });
        } catch (const std::system_error&) {
            break;  // fewer helpers; the extracting thread decodes what they cannot
        }
    }
}

bool Pipeline::run_one(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buf) {
    if (queued_ == 0) return false;
    Job& job = *jobs_[jobs_.size() - queued_];
    --queued_;
    if (queued_ == kQueued / 2) progress_cv_.notify_all();  // the extracting thread may go on
    lock.unlock();
    Status result = unpack(job.reader, *job.out, buf, stopping_);
    { ZipEntryReader finished = std::move(job.reader); }  // its decoder's memory goes now
    if (!result) job.out.reset();                          // and so does a failed entry's file
    lock.lock();
    job.result = std::move(result);
    job.done = true;
    if (&job == jobs_.front().get()) progress_cv_.notify_all();
    return true;
}

Status Pipeline::push(ZipEntryReader reader, OutputFile out, std::string target) {
    if (!started_) start_helpers();
    targets_.insert(target);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(
            std::make_unique<Job>(Job{std::move(reader), std::move(out), std::move(target), false, {}}));
        ++queued_;
        ++pushed_;
    }
    queued_cv_.notify_one();
    return hand_over(false);
}

Status Pipeline::hand_over(bool all) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!jobs_.empty() && jobs_.front()->done) {
            std::unique_ptr<Job> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            targets_.erase(job->target);
            if (!job->result && !passes_over(job->result.error())) return job->result;
            if (job->result)
                if (auto st = batch_.add(std::move(*job->out)); !st) return st;
            ++handed_;
            lock.lock();
        }
        // While entries follow, this thread prepares them and leaves the decoding to the helpers: it
        // decodes itself only without helpers, or once nothing follows.
        const bool behind = jobs_.size() >= kAhead || queued_ >= (helpers_.empty() ? 1 : kQueued);
        if (jobs_.empty() || (!all && !behind)) return {};
        if ((all || helpers_.empty()) && run_one(lock, buf_)) continue;
        // Woken once the front entry is complete or the helpers have taken half the queue.
        progress_cv_.wait(lock, [&] {
            return jobs_.front()->done || (!all && jobs_.size() < kAhead && queued_ <= kQueued / 2);
        });
    }
}

Status extract_entries(const ZipArchive& zip, const std::filesystem::path& dest, UnpackBatch& batch,
                       std::vector<std::string>* passed_over) {
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) return failure_at(dest, ec.message());
    auto root = std::filesystem::canonical(dest, ec);
    if (ec) return failure_at(dest, ec.message());

    struct Folder {
        dev_t dev;
        ino_t ino;
        std::filesystem::path real;
    };
    std::optional<Folder> last;  // the previous entry's folder

    Pipeline pipeline(batch, passed_over);
    // A failure met here comes after the entries already queued: theirs comes first.
    auto failed = [&](Status st) -> Status {
        if (auto earlier = pipeline.drain(); !earlier) return earlier;
        return st;
    };
    // A failure of this entry alone: passed over when the run goes on past such, else the run's end.
    auto entry_failed = [&](Status st) -> std::optional<Status> {
        if (pipeline.passes_over(st.error())) return std::nullopt;
        return failed(std::move(st));
    };
    for (size_t i = 0; i < zip.entries().size(); ++i) {
        const ZipEntry& entry = zip.entries()[i];
        // A decoder whose memory the entry's header sets runs alone: one such allocation at a time.
        const bool alone = !entry.fixed_decoder_memory();
        if (alone)
            if (auto st = pipeline.drain(); !st) return st;
        auto reader = zip.open_entry(i);
        if (!reader) {
            if (auto end = entry_failed(fail(reader.error()))) return *end;
            continue;
        }
        if (entry.is_directory()) continue;
        auto relative = safe_relative(entry.name);
        if (!relative) continue;

        auto target = dest / *relative;
        const auto folder = target.parent_path();
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // A file of an earlier entry still waiting for its turn at one of this entry's folders is
            // put in place first: making the folder then fails this entry alone, as one by one.
            for (auto above = relative->parent_path(); !above.empty(); above = above.parent_path()) {
                const auto at = root / above;
                if (pipeline.holds(at.native()))
                    if (auto st = pipeline.drain(); !st) return st;
                if (auto st = batch.before(at); !st) return failed(st);
            }
            // Missing folders are made from the destination down, never through a link that leads out
            // of it: an entry behind such a link is skipped before anything is created for it.
            auto made = pipeline.make_folder(root, relative->parent_path());
            last.reset();
            if (!made) {
                if (auto end = entry_failed(failure_at(folder, made.error()))) return *end;
                continue;
            }
            if (!*made) continue;
            if (::stat((*made)->c_str(), &st) != 0) {
                if (auto end = entry_failed(failure_at(**made, std::generic_category().message(errno)))) return *end;
                continue;
            }
            last = Folder{st.st_dev, st.st_ino, std::move(**made)};
        } else if (!last || last->dev != st.st_dev || last->ino != st.st_ino) {
            // A link inside the destination may lead elsewhere; what counts is where the folder really
            // is. A folder has one real path, so the previous entry's folder needs no second look.
            auto real = std::filesystem::canonical(folder, ec);
            last.reset();
            if (ec) continue;
            last = Folder{st.st_dev, st.st_ino, std::move(real)};
        }
        if (!is_inside(root, last->real)) continue;
        const auto& parent = last->real;

        const auto file = parent / target.filename();
        // An earlier entry of the same name is put in place first.
        if (pipeline.holds(file.native()))
            if (auto st = pipeline.drain(); !st) return st;
        if (auto st = batch.before(file); !st) return failed(st);
        // An empty folder at a file's name (left by a crash or a hand) gives way, or the file could
        // never be put there; one with something in it stays, and the entry fails naming the file
        // before anything is written for it.
        if (struct stat at {}; ::lstat(file.c_str(), &at) == 0 && S_ISDIR(at.st_mode) && ::rmdir(file.c_str()) != 0) {
            if (auto end = entry_failed(failure_at(file, std::generic_category().message(EISDIR)))) return *end;
            continue;
        }
        auto out = OutputFile::create(file, 0666);
        if (!out) {
            if (auto end = entry_failed(fail(out.error()))) return *end;
            continue;
        }
        if (auto st = pipeline.push(std::move(*reader), std::move(*out), file.native()); !st) return st;
        if (alone)
            if (auto st = pipeline.drain(); !st) return st;
    }
    return pipeline.drain();
}

// The entries complete before a failure stay in place, as they would one by one.
Status extract_all(const ZipArchive& zip, const std::filesystem::path& dest,
                   std::vector<std::string>* passed_over = nullptr) {
    UnpackBatch batch;
    Status extracted = extract_entries(zip, dest, batch, passed_over);
    Status committed = batch.commit();
    return extracted ? committed : extracted;
}

// A failure names where it happened, the way a download names its file.
Status named(const std::filesystem::path& where, Status done) {
    if (!done) return fail(where.string() + ": " + done.error());
    return done;
}

}  // namespace

Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest) {
    auto zip = ZipArchive::open_file(archive);
    if (!zip) return named(archive, fail(zip.error()));
    return named(archive, extract_all(*zip, dest));
}

Result<std::vector<std::string>> extract_zip_each(const std::filesystem::path& archive,
                                                  const std::filesystem::path& dest) {
    auto zip = ZipArchive::open_file(archive);
    if (!zip) return fail(archive.string() + ": " + zip.error());
    std::vector<std::string> passed_over;
    if (auto done = named(archive, extract_all(*zip, dest, &passed_over)); !done) return fail(std::move(done.error()));
    for (auto& failure : passed_over) failure = archive.string() + ": " + failure;
    return passed_over;
}

Status check_zip(const std::filesystem::path& archive) {
    auto zip = ZipArchive::open_file(archive);
    if (!zip) return named(archive, fail(zip.error()));
    std::vector<uint8_t> buf(kCopyBlock);
    for (size_t i = 0; i < zip->entries().size(); ++i) {
        auto reader = zip->open_entry(i);
        if (!reader) return named(archive, fail(reader.error()));
        for (;;) {
            auto got = reader->read(buf.data(), buf.size());
            if (!got) return named(archive, fail(got.error()));
            if (*got == 0) break;
        }
    }
    return {};
}

bool unpack_failure_lasts(std::string_view failure) {
    auto ends_with_cause = [&](std::string_view cause) {
        return failure == cause || (failure.ends_with(cause) && failure.substr(0, failure.size() - cause.size()).ends_with(": "));
    };
    // Something of the player's in the way, a folder the user may not write to, a name the file
    // system refuses for its length or its links.
    for (const int error : {EISDIR, ENOTDIR, EEXIST, ENOTEMPTY, EACCES, EPERM, ENAMETOOLONG, ELOOP})
        if (ends_with_cause(std::generic_category().message(error))) return true;
    // The entry's own data: damaged, or stored in a way the reader does not handle.
    if (ends_with_cause("Invalid checksum")) return true;
    for (std::string_view kind : {"invalid Zip archive: ", "unsupported Zip archive: "})
        if (failure.starts_with(kind) || failure.find(": " + std::string(kind)) != std::string_view::npos) return true;
    return false;
}

Status extract_zip_from_memory(std::span<const uint8_t> bytes, const std::filesystem::path& dest) {
    auto zip = ZipArchive::open_memory(bytes);
    if (!zip) return named(dest, fail(zip.error()));
    return named(dest, extract_all(*zip, dest));
}
