#include "personal/media_verdicts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/hashing.h"
#include "personal/background_list.h"
#include "personal/video_probe.h"
#include "platform/limited_child.h"

namespace fs = std::filesystem;

namespace {

using FileKey = std::pair<dev_t, ino_t>;

struct Kept {
    FileIdentity identity;
    MediaFormat format = MediaFormat::Unknown;
    std::optional<Status> verdict;  // none: the last check said nothing lasting
    timespec unanswered_at{};
    bool settled = false;
    bool recheck_queued = false;
    std::list<FileKey>::iterator used;  // its place in the order of use
};

struct KeptBytes {
    Result<MediaFormat> verdict;
    std::list<std::string>::iterator used;
};

// A file for the measuring thread, and whoever waits to hear of it.
struct Job {
    fs::path path;
    bool again = false;       // a verdict measured again, which listings go by meanwhile
    bool was_listed = false;  // what they gave
    std::vector<BackgroundsChanged> listeners;
    bool retry = false;  // asked again after a check that said nothing lasting
    timespec due{};      // a retry's: not before this time (by the verdicts' clock)
};

// Kept by device and inode; an entry holds while the rest of the identity matches. Never destroyed:
// the measuring thread may still run while the process ends.
struct Verdicts {
    std::mutex mutex;
    std::condition_variable work;  // a job was queued
    std::condition_variable idle;  // the thread has nothing left to do
    std::map<FileKey, Kept> kept;
    std::list<FileKey> used;  // most recently used first
    std::size_t bound = kMaxKeptVerdicts;
    std::unordered_map<std::string, KeptBytes> bytes;
    std::list<std::string> bytes_used;
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<std::shared_ptr<Job>> retries;  // waiting for their time, then queued
    std::shared_ptr<Job> running;  // listings meeting its file join it
    bool busy = false;             // until those waiting for the job have heard
    bool thread_started = false;
    std::function<timespec()> clock = file_clock_now;
};

Verdicts& verdicts() {
    static auto* state = new Verdicts;
    return *state;
}

bool is_video(MediaFormat format) { return format == MediaFormat::Matroska || format == MediaFormat::Mp4; }

timespec now_by(Verdicts& v) {
    std::lock_guard lock(v.mutex);
    return v.clock();
}

// Whether a listing asks the measuring thread again: a verdict of a file that had not settled, once
// it has; a check that said nothing lasting, once a while has passed.
bool due_again(const Kept& kept, const timespec& now) {
    if (!kept.verdict) return kept.unanswered_at.tv_sec + kUnansweredRetrySeconds <= now.tv_sec;
    return !kept.settled && settled(kept.identity, now);
}

// The entry of the file as it is now, marked as the one used last. Under the lock.
Kept* find(Verdicts& v, const FileIdentity& identity) {
    auto it = v.kept.find({identity.dev, identity.ino});
    if (it == v.kept.end() || !(it->second.identity == identity)) return nullptr;
    v.used.splice(v.used.begin(), v.used, it->second.used);
    return &it->second;
}

// Under the lock. The entry used longest ago goes when the bound is reached: a file with many renames
// and rewrites meets a new inode each time, and those it no longer has are never asked about again.
Kept& keep_locked(Verdicts& v, const FileIdentity& identity, MediaFormat format) {
    const FileKey key{identity.dev, identity.ino};
    auto it = v.kept.find(key);
    if (it == v.kept.end()) {
        while (!v.kept.empty() && v.kept.size() >= v.bound) {
            v.kept.erase(v.used.back());
            v.used.pop_back();
        }
        v.used.push_front(key);
        it = v.kept.emplace(key, Kept{.used = v.used.begin()}).first;
    } else {
        v.used.splice(v.used.begin(), v.used, it->second.used);
    }
    Kept& kept = it->second;
    const auto used = kept.used;
    kept = Kept{.identity = identity, .format = format, .used = used};
    return kept;
}

void keep(Verdicts& v, const FileIdentity& identity, MediaFormat format, const Status& verdict, bool is_settled) {
    std::lock_guard lock(v.mutex);
    Kept& kept = keep_locked(v, identity, format);
    kept.verdict = verdict;
    kept.settled = is_settled;
}

struct Measured {
    Status verdict;
    bool lasting = true;
};

// Checks the file and keeps the verdict when it is one about this file: nothing changed it while it
// was read, and a video's child ran and ended by the file's doing (video_verdicts_not_lasting_here).
// A check that said nothing lasting is remembered as such, so that listings do not ask again at once.
Measured measure_and_keep(Verdicts& v, const fs::path& path) {
    const timespec start = now_by(v);
    const auto before = file_identity(path);
    const std::uint64_t not_lasting = video_verdicts_not_lasting_here();
    const MediaFormat format = media_format_of_file(path);
    Status verdict = check_background_media_file(path);
    const bool lasting = video_verdicts_not_lasting_here() == not_lasting &&
                         !(is_video(format) && limited_children_ended());
    if (!lasting) {
        if (before && !limited_children_ended()) {
            std::lock_guard lock(v.mutex);
            // A verdict the file had keeps it listed; one that had none is asked about again later,
            // a while after the no-answer (the check itself may have taken its whole wall time).
            Kept* kept = find(v, *before);
            if (!kept) kept = &keep_locked(v, *before, format);
            if (!kept->verdict) kept->unanswered_at = v.clock();
            kept->recheck_queued = false;
        }
        return {fail(std::string(kMediaNotCheckedNow)), false};
    }
    if (before && file_identity(path) == before) keep(v, *before, format, verdict, settled(*before, start));
    return {std::move(verdict), true};
}

// Whether the file needs a child to be measured: a video within the size limit. Pictures, and what
// is refused before any reading, are checked in place.
bool is_video_file(const fs::path& path, const FileIdentity& identity) {
    if (static_cast<std::uint64_t>(identity.size) > kBackgroundSizeLimit) return false;
    return is_video(media_format_of_file(path));
}

void call_once_each(const std::vector<BackgroundsChanged>& listeners) {
    for (const auto& listener : listeners)
        if (listener) listener.call();
}

// Queues the retries whose time has come. Under the lock.
void queue_due_retries(Verdicts& v) {
    if (v.retries.empty()) return;
    const timespec now = v.clock();
    std::erase_if(v.retries, [&](std::shared_ptr<Job>& job) {
        if (job->due.tv_sec > now.tv_sec) return false;
        v.jobs.push_back(std::move(job));
        return true;
    });
}

// After a check that said nothing lasting of a video nobody had a verdict of, the thread asks again by
// itself once kUnansweredRetrySeconds have passed since, and those who listed it hear when it is
// measured: the page lists only when it is told, and would not show the video otherwise. Under the
// lock.
void retry_later(Verdicts& v, const Job& job, std::vector<BackgroundsChanged> listeners) {
    auto retry = std::make_shared<Job>(Job{job.path, false, false, std::move(listeners), true, v.clock()});
    retry->due.tv_sec += kUnansweredRetrySeconds;
    if (const auto identity = file_identity(job.path))
        if (Kept* kept = find(v, *identity)) kept->recheck_queued = true;
    v.retries.push_back(std::move(retry));
}

void run_jobs(Verdicts& v) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(v.mutex);
            v.busy = false;
            for (queue_due_retries(v); v.jobs.empty(); queue_due_retries(v)) {
                v.idle.notify_all();
                if (v.retries.empty()) {
                    v.work.wait(lock);
                    continue;
                }
                const auto first = std::ranges::min(v.retries, {}, [](const auto& r) { return r->due.tv_sec; });
                const long left = first->due.tv_sec - v.clock().tv_sec;
                v.work.wait_for(lock, std::chrono::seconds(std::max(left, 1L)));
            }
            job = std::move(v.jobs.front());
            v.jobs.pop_front();
            v.running = job;
            v.busy = true;
        }
        if (limited_children_ended()) {  // the launcher is closing: nobody will list again
            std::lock_guard lock(v.mutex);
            v.running.reset();
            continue;
        }
        // A listing may have queued it again while it was measured.
        std::optional<Measured> measured;
        if (const auto identity = file_identity(job->path)) {
            std::lock_guard lock(v.mutex);
            if (const Kept* kept = find(v, *identity); kept && kept->verdict && !due_again(*kept, v.clock()))
                measured = Measured{*kept->verdict};
        }
        if (!measured) measured = measure_and_keep(v, job->path);
        std::vector<BackgroundsChanged> listeners;
        {
            std::lock_guard lock(v.mutex);
            listeners = std::move(job->listeners);
            job->listeners.clear();
            // Listings from now on find the verdict, or the note that there is none for a while.
            v.running.reset();
            if (!measured->lasting && !job->again && !listeners.empty() && !limited_children_ended())
                retry_later(v, *job, listeners);
        }
        if (limited_children_ended()) continue;
        // A video with no verdict yet: whatever came of it, those waiting for it hear once; asked again,
        // they hear when it is measured. One measured again: only when its new verdict changes the list.
        const bool told = job->retry ? measured->lasting
                                     : !job->again || (measured->lasting && measured->verdict.has_value() != job->was_listed);
        if (told) call_once_each(listeners);
    }
}

void add_listener(Job& job, const BackgroundsChanged& changed) {
    if (!changed) return;
    if (changed.listener != nullptr &&
        std::ranges::any_of(job.listeners, [&](const BackgroundsChanged& l) { return l.listener == changed.listener; }))
        return;
    job.listeners.push_back(changed);
}

// The job of this path, queued, being measured or waiting to be asked again; nothing when there is
// none. Under the lock.
std::shared_ptr<Job> job_of(Verdicts& v, const fs::path& path) {
    if (v.running && v.running->path == path) return v.running;
    const auto same = std::ranges::find(v.jobs, path, [](const auto& job) { return job->path; });
    if (same != v.jobs.end()) return *same;
    const auto later = std::ranges::find(v.retries, path, [](const auto& job) { return job->path; });
    return later != v.retries.end() ? *later : nullptr;
}

// One job per file, however many listings meet it while it waits or is measured: a listing adds its
// listener to the job there is (once per listener).
void queue(Verdicts& v, const fs::path& path, std::optional<bool> was_listed, const BackgroundsChanged& changed) {
    std::lock_guard lock(v.mutex);
    if (auto same = job_of(v, path)) {
        add_listener(*same, changed);
        return;
    }
    auto job = std::make_shared<Job>(Job{path, was_listed.has_value(), was_listed.value_or(false), {}});
    add_listener(*job, changed);
    v.jobs.push_back(std::move(job));
    if (!v.thread_started) {
        try {
            std::thread([&v] { run_jobs(v); }).detach();
            v.thread_started = true;
        } catch (const std::system_error&) {
            // Tried again with the next job; until then the files wait, unlisted.
            v.jobs.clear();
            return;
        }
    }
    v.work.notify_one();
}

}  // namespace

Status background_verdict(const fs::path& path) {
    Verdicts& v = verdicts();
    if (const auto identity = file_identity(path)) {
        std::lock_guard lock(v.mutex);
        if (const Kept* kept = find(v, *identity); kept && kept->verdict && !due_again(*kept, v.clock()))
            return *kept->verdict;
    }
    return measure_and_keep(v, path).verdict;
}

std::optional<Status> listed_background_verdict(const fs::path& path, const BackgroundsChanged& changed) {
    Verdicts& v = verdicts();
    const auto identity = file_identity(path);
    if (!identity) return check_background_media_file(path);  // no regular file: refused before any reading
    {
        std::unique_lock lock(v.mutex);
        if (Kept* kept = find(v, *identity)) {
            const std::optional<Status> verdict = kept->verdict;
            if (!due_again(*kept, v.clock()) || kept->recheck_queued) return verdict;
            if (changed) {
                kept->recheck_queued = true;
                lock.unlock();
                // A verdict measured again; a check that said nothing is asked afresh.
                queue(v, path, verdict ? std::optional(verdict->has_value()) : std::nullopt, changed);
                return verdict;
            }
            // Nobody to tell: measured again here, below.
        }
    }
    if (!changed || !is_video_file(path, *identity)) {
        Status verdict = background_verdict(path);
        if (!verdict && is_not_checked_now(verdict.error())) return std::nullopt;
        return verdict;
    }
    queue(v, path, std::nullopt, changed);
    return std::nullopt;
}

bool background_being_measured(const fs::path& path, const BackgroundsChanged& changed) {
    if (!changed || listed_background_verdict(path, changed)) return false;
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    if (v.running && v.running->path == path) return true;
    const auto same = std::ranges::find(v.jobs, path, [](const auto& job) { return job->path; });
    if (same == v.jobs.end()) return false;
    // Someone waits for this one to show: it goes before the others.
    std::rotate(v.jobs.begin(), same, same + 1);
    return true;
}

MediaFormat known_media_format(const fs::path& path) {
    Verdicts& v = verdicts();
    if (const auto identity = file_identity(path)) {
        std::lock_guard lock(v.mutex);
        if (const Kept* kept = find(v, *identity)) return kept->format;
    }
    return media_format_of_file(path);
}

Result<MediaFormat> bytes_media_verdict(std::string_view bytes) {
    const MediaFormat format = media_format(bytes);
    if (!is_video(format)) return measured_media_format(bytes);
    Verdicts& v = verdicts();
    const std::string key = sha256_hex(bytes);
    {
        std::lock_guard lock(v.mutex);
        if (auto it = v.bytes.find(key); it != v.bytes.end()) {
            v.bytes_used.splice(v.bytes_used.begin(), v.bytes_used, it->second.used);
            return it->second.verdict;
        }
    }
    const std::uint64_t not_lasting = video_verdicts_not_lasting_here();
    Result<MediaFormat> verdict = measured_media_format(bytes);
    if (video_verdicts_not_lasting_here() != not_lasting || limited_children_ended())
        return fail(std::string(kMediaNotCheckedNow));
    std::lock_guard lock(v.mutex);
    if (v.bytes.contains(key)) return verdict;
    while (v.bytes.size() >= kMaxKeptByteVerdicts) {
        v.bytes.erase(v.bytes_used.back());
        v.bytes_used.pop_back();
    }
    v.bytes_used.push_front(key);
    v.bytes.emplace(key, KeptBytes{verdict, v.bytes_used.begin()});
    return verdict;
}

void keep_moved_verdict(const FileIdentity& measured, const fs::path& path, const Status& verdict) {
    const auto now = file_identity(path);
    if (!now || now->dev != measured.dev || now->ino != measured.ino || now->size != measured.size ||
        now->mtime.tv_sec != measured.mtime.tv_sec || now->mtime.tv_nsec != measured.mtime.tv_nsec)
        return;
    // Written by the launcher under a name nobody else knows, and measured once written: settled.
    keep(verdicts(), *now, media_format_of_file(path), verdict, true);
}

void keep_written_verdict(const fs::path& path, const Status& verdict) {
    // Written under a name nobody else knows and moved into place a moment ago: settled.
    if (const auto identity = file_identity(path)) keep(verdicts(), *identity, media_format_of_file(path), verdict, true);
}

void forget_background_verdicts() {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.kept.clear();
    v.used.clear();
    v.bytes.clear();
    v.bytes_used.clear();
    v.retries.clear();
}

void wait_for_background_measuring() {
    Verdicts& v = verdicts();
    std::unique_lock lock(v.mutex);
    queue_due_retries(v);
    if (!v.jobs.empty()) v.work.notify_one();
    v.idle.wait(lock, [&] { return v.jobs.empty() && !v.busy; });
}

void set_background_verdict_clock(std::function<timespec()> clock) {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.clock = clock ? std::move(clock) : std::function<timespec()>(file_clock_now);
    v.work.notify_one();
}

void set_kept_verdicts_bound(std::size_t bound) {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.bound = bound == 0 ? kMaxKeptVerdicts : bound;
    while (v.kept.size() > v.bound) {
        v.kept.erase(v.used.back());
        v.used.pop_back();
    }
}

std::size_t kept_background_verdicts() {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    return v.kept.size();
}
