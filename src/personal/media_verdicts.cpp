#include "personal/media_verdicts.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "personal/background_list.h"
#include "personal/media_check.h"
#include "personal/video_probe.h"
#include "platform/limited_child.h"

namespace fs = std::filesystem;

namespace {

struct Kept {
    FileIdentity identity;
    Status verdict;
    bool settled = false;
    bool recheck_queued = false;
};

// A file for the measuring thread, and whoever waits to hear of it.
struct Job {
    fs::path path;
    bool was_listed = false;  // what listings gave before (a verdict measured again)
    std::vector<BackgroundsChanged> changed;
};

// Kept by device and inode; an entry holds while the rest of the identity matches. Never destroyed:
// the measuring thread may still run while the process ends.
struct Verdicts {
    std::mutex mutex;
    std::condition_variable work;  // a job was queued
    std::condition_variable idle;  // the thread has nothing left to do
    std::map<std::pair<dev_t, ino_t>, Kept> kept;
    std::deque<Job> jobs;
    bool busy = false;
    bool thread_started = false;
    std::function<timespec()> clock = file_clock_now;
};

Verdicts& verdicts() {
    static auto* state = new Verdicts;
    return *state;
}

// A file with many renames and rewrites meets a new inode each time: the map is bounded.
constexpr std::size_t kMaxKept = 4096;

timespec now_by(Verdicts& v) {
    std::lock_guard lock(v.mutex);
    return v.clock();
}

bool due_again(const Kept& kept, const timespec& now) {
    return !kept.settled && settled(kept.identity, now);
}

const Kept* find(Verdicts& v, const FileIdentity& identity) {
    auto it = v.kept.find({identity.dev, identity.ino});
    return it != v.kept.end() && it->second.identity == identity ? &it->second : nullptr;
}

void keep(Verdicts& v, const FileIdentity& identity, const Status& verdict, bool is_settled) {
    std::lock_guard lock(v.mutex);
    if (v.kept.size() >= kMaxKept) v.kept.clear();
    v.kept[{identity.dev, identity.ino}] = Kept{identity, verdict, is_settled};
}

// Checks the file and keeps the verdict when it is one about this file: nothing changed it while it
// was read, and a video's child ran and ended by the file's doing (video_verdicts_not_lasting_here).
Status measure_and_keep(Verdicts& v, const fs::path& path) {
    const timespec start = now_by(v);
    const auto before = file_identity(path);
    const std::uint64_t not_lasting = video_verdicts_not_lasting_here();
    Status verdict = check_background_media_file(path);
    if (before && file_identity(path) == before && video_verdicts_not_lasting_here() == not_lasting &&
        !limited_children_ended())
        keep(v, *before, verdict, settled(*before, start));
    return verdict;
}

// Whether the file needs a child to be measured: a video within the size limit. Pictures, and what
// is refused before any reading, are checked in place.
bool is_video_file(const fs::path& path, const FileIdentity& identity) {
    if (static_cast<std::uint64_t>(identity.size) > kBackgroundSizeLimit) return false;
    const MediaFormat format = media_format_of_file(path);
    return format == MediaFormat::Matroska || format == MediaFormat::Mp4;
}

void run_jobs(Verdicts& v) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(v.mutex);
            v.busy = false;
            if (v.jobs.empty()) v.idle.notify_all();
            v.work.wait(lock, [&] { return !v.jobs.empty(); });
            job = std::move(v.jobs.front());
            v.jobs.pop_front();
            v.busy = true;
        }
        if (limited_children_ended()) continue;  // the launcher is closing: nobody will list again
        // A listing may have queued it again while it was measured.
        std::optional<Status> verdict;
        if (const auto identity = file_identity(job.path)) {
            std::lock_guard lock(v.mutex);
            if (const Kept* kept = find(v, *identity); kept && !due_again(*kept, v.clock()))
                verdict = kept->verdict;
        }
        if (!verdict) verdict = measure_and_keep(v, job.path);
        if (verdict->has_value() != job.was_listed)
            for (const auto& changed : job.changed)
                if (changed) changed();
    }
}

void queue(Verdicts& v, const fs::path& path, bool was_listed, const BackgroundsChanged& changed) {
    std::lock_guard lock(v.mutex);
    auto same = std::ranges::find(v.jobs, path, &Job::path);
    if (same != v.jobs.end()) {
        same->changed.push_back(changed);
        return;
    }
    v.jobs.push_back(Job{path, was_listed, {changed}});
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
        if (const Kept* kept = find(v, *identity); kept && !due_again(*kept, v.clock())) return kept->verdict;
    }
    return measure_and_keep(v, path);
}

std::optional<Status> listed_background_verdict(const fs::path& path, const BackgroundsChanged& changed) {
    Verdicts& v = verdicts();
    const auto identity = file_identity(path);
    if (!identity) return check_background_media_file(path);  // no regular file: refused before any reading
    {
        std::unique_lock lock(v.mutex);
        if (auto it = v.kept.find({identity->dev, identity->ino});
            it != v.kept.end() && it->second.identity == *identity) {
            Kept& kept = it->second;
            const Status verdict = kept.verdict;
            if (due_again(kept, v.clock()) && !kept.recheck_queued) {
                kept.recheck_queued = true;
                lock.unlock();
                queue(v, path, verdict.has_value(), changed);
            }
            return verdict;
        }
    }
    if (!changed || !is_video_file(path, *identity)) return background_verdict(path);
    queue(v, path, false, changed);
    return std::nullopt;
}

void keep_moved_verdict(const FileIdentity& measured, const fs::path& path, const Status& verdict) {
    const auto now = file_identity(path);
    if (!now || now->dev != measured.dev || now->ino != measured.ino || now->size != measured.size ||
        now->mtime.tv_sec != measured.mtime.tv_sec || now->mtime.tv_nsec != measured.mtime.tv_nsec)
        return;
    // Written by the launcher under a name nobody else knows, and measured once written: settled.
    keep(verdicts(), *now, verdict, true);
}

void keep_written_verdict(const fs::path& path, const Status& verdict) {
    // Written under a name nobody else knows and moved into place a moment ago: settled.
    if (const auto identity = file_identity(path)) keep(verdicts(), *identity, verdict, true);
}

void forget_background_verdicts() {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.kept.clear();
}

void wait_for_background_measuring() {
    Verdicts& v = verdicts();
    std::unique_lock lock(v.mutex);
    v.idle.wait(lock, [&] { return v.jobs.empty() && !v.busy; });
}

void set_background_verdict_clock(std::function<timespec()> clock) {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.clock = clock ? std::move(clock) : std::function<timespec()>(file_clock_now);
}
