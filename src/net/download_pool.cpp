#include "net/download_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "net/disk_writer.h"
#include "net/download_file.h"
#include "net/file_checks.h"
#include "net/http_client.h"
#include "net/progress.h"

using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 3;
constexpr auto kRetryPause = 500ms;
constexpr auto kReportEvery = 250ms;
// Checked files wait unflushed until this much has gathered, then are flushed and renamed together
// (many small files with one flush of their file system instead of one each) while the other workers
// go on.
constexpr std::uint64_t kCommitBytes = 32u << 20;
constexpr std::size_t kCommitFiles = 1024;
constexpr std::string_view kClosing = "Download stopped: the launcher is closing";

// Pool clients: no fixed time-out (a 50 MB runtime on a slow link would never finish within one).
// A transfer is given up when it stays under 1 KiB/s for a minute, and in any case once it has taken
// longer than its size needs at 16 KiB/s, never sooner than after 5 minutes: a 50 MB runtime gets
// 53 minutes, an asset 5 minutes, a body of unknown length what its cap needs (256 MiB: about 4.5
// hours), whatever length the server announces (see ClientOptions::floor_bytes_per_second).
const ClientOptions kPoolClient{
    .connect_timeout = 10s,
    .low_speed_bytes = 1024,
    .low_speed_time = 60s,
    .max_connections = 32,
    .max_idle = 90s,
    .floor_bytes_per_second = 16 * 1024,
    .min_transfer_time = 300s,
};

using Clock = std::chrono::steady_clock;

// What the loop shares with the reporter. The reporter holds it by ownership.
struct PoolRun {
    std::vector<DownloadTask> tasks;
    std::atomic<std::uint64_t> done{0};
    Clock::time_point start = Clock::now();
};

// Checked files wait unflushed until enough has gathered; then the group is flushed and renamed on a
// thread of its own while the transfers go on (one group at a time, in the order the files were
// checked).
class Committer {
public:
    explicit Committer(const std::vector<DownloadTask>& tasks) : tasks_(tasks) {}
    ~Committer() {
        if (running_.valid()) running_.wait();
    }

    // Takes a checked file; fails when a group committed meanwhile has failed.
    Status add(std::size_t task, AtomicBatch&& file) {
        pending_.append(std::move(file));
        pending_tasks_.push_back(task);
        if (auto ended = poll(); !ended) return ended;
        if (running_.valid() || (pending_.bytes() < kCommitBytes && pending_.size() < kCommitFiles)) return {};
        Group group = take();
        try {
            running_ = std::async(std::launch::async, [this, g = std::move(group)]() mutable { return commit(g); });
        } catch (const std::system_error&) {
            return commit(group);  // no thread to spare: commit here
        }
        return {};
    }
    // The outcome of the group being committed, once it has ended; success while it runs.
    Status poll() {
        if (!running_.valid() || running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
        return running_.get();
    }
    // Commits everything checked, after the group under way.
    Status finish() {
        Status earlier = running_.valid() ? running_.get() : Status{};
        Group rest = take();
        Status last = commit(rest);
        return earlier ? last : earlier;
    }

private:
    struct Group {
        AtomicBatch files;
        std::vector<std::size_t> tasks;
    };
    Group take() { return {std::move(pending_), std::exchange(pending_tasks_, {})}; }
    Status commit(Group& group) const {
        // Groups are committed while the transfers go on: one flush of the file system for a group of
        // many small files instead of one per file.
        auto committed = group.files.commit(BatchFlush::FileSystemWhenMany);
        if (committed) return {};
        const DownloadTask& task = tasks_[group.tasks[committed.error().entry]];
        return fail("Download failed for " + task.url + ": cannot write " + task.path.string() + ": " +
                    committed.error().failure.message());
    }

    const std::vector<DownloadTask>& tasks_;
    AtomicBatch pending_;
    std::vector<std::size_t> pending_tasks_;
    std::future<Status> running_;
};

// The reporter: its first event is the run's start, sent before the run begins, whatever the
// threads' timing; then one every kReportEvery until all is done. Stopped and joined before
// download_all emits its own last event or returns, so none of its events can follow.
class Reporter {
public:
    Reporter(AppHandle app, std::string stage, std::uint64_t total, std::shared_ptr<PoolRun> run)
        : app_(std::move(app)), stage_(std::move(stage)), total_(total), run_(std::move(run)) {
        if (report_once()) thread_ = std::thread([this] { report_download_progress(); });
    }
    ~Reporter() { stop(); }

    void stop() {
        {
            std::lock_guard g(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    // One event of the run as it stands; whether there is more to report.
    bool report_once() {
        std::uint64_t done = run_->done.load();
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_->start).count();
        std::uint64_t speed = 0;
        if (elapsed > 0) {
            double rate = static_cast<double>(done) / elapsed;
            speed = rate >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                   : static_cast<std::uint64_t>(rate);
        }
        emit_progress(*app_, stage_, done, total_, speed);
        return done < total_;
    }

    void report_download_progress() {
        std::unique_lock lock(mutex_);
        while (!cv_.wait_for(lock, kReportEvery, [this] { return stopped_; }))
            if (!report_once()) return;
    }

    AppHandle app_;
    std::string stage_;
    std::uint64_t total_;
    std::shared_ptr<PoolRun> run_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::thread thread_;
};

// One transfer of the loop: a client, the task it works on, and that task's attempt.
struct Slot {
    explicit Slot(HttpClient c) : client(std::move(c)) {}
    HttpClient client;
    bool busy = false;  // has a task (in a transfer or in the pause before its next attempt)
    std::size_t task = 0;
    int attempt = 0;
    AtomicBatch file;  // the task's file once checked
    std::optional<FileDownload> download;
    std::optional<Clock::time_point> retry_at;
};

// Runs the tasks N at a time from this one thread: every transfer is driven by one multi handle,
// whose connection cache keeps the connections alive from one file to the next. A slot keeps its
// task through the task's attempts (the pause included), then claims the next one.
class PoolLoop {
public:
    PoolLoop(PoolRun& run, HttpMulti& multi, DiskWriter& writer, std::vector<std::unique_ptr<Slot>>& slots,
             Committer& committer, const CloseGate* closing)
        : run_(run), multi_(multi), writer_(writer), slots_(slots), committer_(committer), closing_(closing) {}

    // The first failure, once every transfer has ended; success once every task is checked.
    Status run() {
        try {
            loop();
        } catch (const std::exception& e) {
            if (!failure_) failure_ = e.what();
        }
        if (!failure_) return {};
        // The run has its answer: the transfers still running end now, and their part files go. A file
        // whose bytes were all in is finished by the writer and, if good, kept with the others checked.
        for (auto& slot : slots_) {
            multi_.stop(slot->client);
            if (slot->download && !slot->download->writing()) slot->download.reset();
        }
        writer_.drain();
        settle_written();
        for (auto& slot : slots_) slot->download.reset();
        return fail(std::move(*failure_));
    }

private:
    void loop() {
        for (auto& slot : slots_) guarded(*slot, [&] { claim(*slot); });
        while (!failure_) {
            // A closing launcher stops the run like a failure: the files checked so far are kept.
            if (closing_ && closing_->closing()) {
                failure_ = std::string(kClosing);
                break;
            }
            const auto now = Clock::now();
            auto wake = now + 1s;
            bool busy = false;
            for (auto& slot : slots_) {
                if (failure_) break;
                if (slot->retry_at && *slot->retry_at <= now) {
                    slot->retry_at.reset();
                    guarded(*slot, [&] { begin_attempt(*slot); });
                }
                if (slot->retry_at) wake = std::min(wake, *slot->retry_at);
                busy = busy || slot->busy;
            }
            if (failure_ || !busy) break;
            if (auto committed = committer_.poll(); !committed) {
                failure_ = committed.error();
                break;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
            for (auto& [client, outcome] : multi_.run(std::max(wait, 0ms))) {
                if (failure_) break;
                Slot& slot = slot_of(*client);
                guarded(slot, [&] {
                    slot.download->reply(std::move(outcome));
                    advance(slot);
                });
            }
            settle_written();
        }
    }

    // The files the writer has finished since: each is checked and kept, or its attempt fails.
    void settle_written() {
        for (auto& slot : slots_) {
            if (!slot->download || !slot->download->disk_ready()) continue;
            guarded(*slot, [&] {
                slot->download->disk_done();
                advance(*slot);
            });
        }
    }

    // A step of a slot; running out of memory fails its attempt like any other cause.
    template <class Step>
    void guarded(Slot& slot, Step step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            multi_.stop(slot.client);
            slot.download.reset();
            attempt_failed(slot, "Download failed for " + run_.tasks[slot.task].url + ": out of memory");
        }
    }

    Slot& slot_of(const HttpClient& client) {
        for (auto& slot : slots_)
            if (&slot->client == &client) return *slot;
        std::abort();  // only our own clients run on the multi
    }

    void claim(Slot& slot) {
        slot.busy = false;
        // A stopped run claims nothing new.
        if (failure_ || next_ >= run_.tasks.size()) return;
        slot.busy = true;
        slot.task = next_++;
        slot.attempt = 0;
        slot.file = AtomicBatch();
        begin_attempt(slot);
    }

    void begin_attempt(Slot& slot) {
        ++slot.attempt;
        const DownloadTask& task = run_.tasks[slot.task];
        slot.download.emplace(task.url, task.path, task.sha1, DownloadLimits{.size = task.size, .max_size = task.max_size},
                              &slot.file, &writer_);
        advance(slot);
    }

    // Sends the download's next request, or settles the attempt once the download has its result.
    // A stopped run sends nothing more.
    void advance(Slot& slot) {
        while (const HttpRequest* request = slot.download->request()) {
            if (failure_) return slot.download.reset();
            auto ended = multi_.start(slot.client, *request, &slot.download->receiver());
            if (!ended) return;
            slot.download->reply(std::move(*ended));
        }
        if (slot.download->writing()) return;  // settled once the writer has finished the file
        Result<std::uint64_t> got = slot.download->result();
        slot.download.reset();
        if (!got) return attempt_failed(slot, std::move(got.error()));
        run_.done.fetch_add(*got);
        if (auto committed = committer_.add(slot.task, std::move(slot.file)); !committed) {
            failure_ = committed.error();
            return;
        }
        claim(slot);
    }

    void attempt_failed(Slot& slot, std::string text) {
        if (slot.attempt < kAttempts)
            slot.retry_at = Clock::now() + kRetryPause;
        else if (!failure_)
            failure_ = std::move(text);
    }

    PoolRun& run_;
    HttpMulti& multi_;
    DiskWriter& writer_;
    std::vector<std::unique_ptr<Slot>>& slots_;
    Committer& committer_;
    const CloseGate* closing_;
    std::size_t next_ = 0;
    std::optional<std::string> failure_;
};

// Where a destination really lies: its folder resolved (relative and absolute spellings, "." and
// "..", linked folders), then its own name. The name itself is not followed: the writer replaces a
// link standing there rather than writing through it. Folders are resolved once per run.
class DestinationKeys {
public:
    std::string key(const std::filesystem::path& path) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec) return path.lexically_normal().native();
        const std::filesystem::path name = absolute.filename();
        if (name.empty() || name == "." || name == "..") {
            std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
            return ec ? absolute.lexically_normal().native() : canonical.native();
        }
        auto [folder, fresh] = folders_.try_emplace(absolute.parent_path().native());
        if (fresh) {
            std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
            folder->second = ec ? absolute.parent_path().lexically_normal().native() : canonical.native();
        }
        return (std::filesystem::path(folder->second) / name).native();
    }

private:
    std::unordered_map<std::string, std::string> folders_;
};

}  // namespace

Status download_all(const AppHandle& app, const std::string& stage, std::vector<DownloadTask> tasks,
                    unsigned workers) {
    workers = std::max(1u, workers);
    // Two tasks for one destination would write one file at once; the first one is kept. Relative and
    // absolute spellings, "." and "..", and linked folders all name one destination.
    std::vector<DownloadTask> unique;
    std::unordered_set<std::string> seen;
    DestinationKeys keys;
    for (auto& t : tasks)
        if (seen.insert(keys.key(t.path)).second) unique.push_back(std::move(t));

    std::uint64_t total = 0;
    for (const auto& t : unique) total += t.size.value_or(0);
    std::erase_if(unique, [](const DownloadTask& t) { return file_is_complete(t.path, t.size); });
    // What stands at a name still to be fetched and cannot be read (an empty folder, a file of mode
    // 000) is damage, removed as a damaged document is: the fetched file could not take its place, or
    // the game could not read it. A file of another size is replaced by the new one.
    for (const auto& t : unique)
        if (auto cleared = discard_unusable(t.path); !cleared) return cleared;
    if (unique.empty()) {
        emit_progress(*app, stage, total, total, 0);
        return {};
    }

    auto run = std::make_shared<PoolRun>();
    run->tasks = std::move(unique);
    run->start = Clock::now();

    std::optional<Reporter> reporter;
    try {
        reporter.emplace(app, stage, total, run);
    } catch (const std::system_error& e) {
        return fail(e.what());
    }

    // The reporter stops with its destructor on every early return. The clients outlive the multi
    // that drives them.
    std::vector<std::unique_ptr<Slot>> slots;
    const std::size_t transfers = std::min<std::size_t>(workers, run->tasks.size());
    for (std::size_t i = 0; i < transfers; ++i) {
        auto client = HttpClient::make(kPoolClient);
        if (!client) return fail(client.error());
        slots.push_back(std::make_unique<Slot>(std::move(*client)));
    }
    auto multi = HttpMulti::make(kPoolClient);
    if (!multi) return fail(multi.error());

    // The files are created, written and hashed on the writer's thread; it wakes the loop when one is
    // finished. It ends (its queue carried out) before the multi and the slots go.
    std::optional<DiskWriter> writer;
    try {
        writer.emplace([&multi] { multi->wakeup(); });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    // Closing the window wakes the loop, which then stops; the close waits until the files checked so
    // far are in place (the pass is let go after the commit below, and before the multi goes).
    std::shared_ptr<AppState> state = app->state();
    std::optional<CloseGate::Pass> pass = state ? state->closing.enter([&multi] { multi->wakeup(); }) : std::nullopt;
    if (state && !pass) return fail(std::string(kClosing));
    Committer committer(run->tasks);
    Status outcome = PoolLoop(*run, *multi, *writer, slots, committer, state ? &state->closing : nullptr).run();
    writer.reset();
    // Every file checked is put in place, also after a failure: the next run need not fetch it again.
    Status committed = committer.finish();
    reporter->stop();
    if (!outcome) return outcome;
    if (!committed) return committed;
    emit_progress(*app, stage, total, total, 0);
    return {};
}
