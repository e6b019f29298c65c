#include "net/download_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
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
// (one flush of the file system instead of one per file) while the other workers go on.
constexpr std::uint64_t kCommitBytes = 32u << 20;
constexpr std::size_t kCommitFiles = 1024;

// Pool clients: no fixed time-out (a 50 MB runtime on a slow link would never finish within one).
// A transfer is given up when it stays under 1 KiB/s for a minute, and in any case once it has taken
// longer than its size needs at 16 KiB/s, never sooner than after 5 minutes: a 50 MB runtime gets
// 53 minutes, an asset 5 minutes, a body of unknown length without an announced one about 2.3 hours
// (see ClientOptions::floor_bytes_per_second).
const ClientOptions kPoolClient{
    .connect_timeout = 10s,
    .low_speed_bytes = 1024,
    .low_speed_time = 60s,
    .max_connections = 32,
    .max_idle = 90s,
    .floor_bytes_per_second = 16 * 1024,
    .min_transfer_time = 300s,
};

// What one run shares between its threads. The caller may return before the workers end, so they
// hold it by ownership.
struct PoolRun {
    std::vector<DownloadTask> tasks;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // The result channel: one message per worker, "finished" as nullopt.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::optional<std::string>> results;
    std::size_t senders = 0;

    void send(std::optional<std::string> message) {
        std::lock_guard g(mutex);
        results.push_back(std::move(message));
        cv.notify_all();
    }
    void sender_gone() {
        std::lock_guard g(mutex);
        --senders;
        cv.notify_all();
    }
    // Files checked and waiting for their flush and rename, with their tasks.
    std::mutex pending_mutex;
    AtomicBatch pending;
    std::vector<std::size_t> pending_tasks;

    // Takes a checked file; when enough has gathered, commits the lot on the caller's thread.
    Status finished(std::size_t task, AtomicBatch&& file) {
        std::unique_lock lock(pending_mutex);
        pending.append(std::move(file));
        pending_tasks.push_back(task);
        if (pending.bytes() < kCommitBytes && pending.size() < kCommitFiles) return {};
        return commit_pending(lock);
    }
    // Commits what is waiting. The lock is released while the files are flushed.
    Status commit_pending(std::unique_lock<std::mutex>& lock) {
        AtomicBatch batch = std::move(pending);
        std::vector<std::size_t> batch_tasks = std::exchange(pending_tasks, {});
        lock.unlock();
        auto committed = batch.commit();
        if (committed) return {};
        const DownloadTask& task = tasks[batch_tasks[committed.error().entry]];
        return fail("Download failed for " + task.url + ": cannot write " + task.path.string() + ": " +
                    committed.error().failure.message());
    }
    Status commit_pending() {
        std::unique_lock lock(pending_mutex);
        return commit_pending(lock);
    }

    // The pause between two attempts; false when the run was stopped meanwhile.
    bool pause() {
        std::unique_lock lock(mutex);
        return !cv.wait_for(lock, kRetryPause, [this] { return cancelled.load(); });
    }
};

// The reporter: stopped and joined before download_all emits its own last event or returns, so none
// of its events can follow.
class Reporter {
public:
    Reporter(AppHandle app, std::string stage, std::uint64_t total, std::shared_ptr<PoolRun> run)
        : app_(std::move(app)), stage_(std::move(stage)), total_(total), run_(std::move(run)) {
        thread_ = std::thread([this] { report_download_progress(); });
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
    void report_download_progress() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            std::uint64_t done = run_->done.load();
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_->start).count();
            std::uint64_t speed = 0;
            if (elapsed > 0) {
                double rate = static_cast<double>(done) / elapsed;
                speed = rate >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(rate);
            }
            emit_progress(*app_, stage_, done, total_, speed);
            if (done >= total_) return;
            cv_.wait_for(lock, kReportEvery, [this] { return stopped_; });
        }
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

Result<std::uint64_t> download_task(const std::shared_ptr<PoolRun>& run, HttpClient& client, const DownloadTask& task,
                                    AtomicBatch& into) {
    try {
        return download_file(client, task.url, task.path, task.sha1, {.size = task.size, .cancel = &run->cancelled},
                             &into);
    } catch (const std::bad_alloc&) {
        return fail("Download failed for " + task.url + ": out of memory");
    }
}

void download_worker(const std::shared_ptr<PoolRun>& run, HttpClient& client) {
    for (;;) {
        // A stopped run claims nothing new: the next launch must not find us still writing.
        if (run->cancelled.load()) break;
        std::size_t index = run->next.fetch_add(1);
        if (index >= run->tasks.size()) break;
        const DownloadTask& task = run->tasks[index];
        AtomicBatch file;
        Result<std::uint64_t> got = download_task(run, client, task, file);
        for (int attempt = 2; attempt <= kAttempts && !got && !run->cancelled.load(); ++attempt) {
            if (!run->pause()) break;
            got = download_task(run, client, task, file);
        }
        // The run already has its answer: what became of this file tells nobody anything.
        if (run->cancelled.load()) break;
        if (!got) {
            run->send(got.error());
            return;
        }
        run->done.fetch_add(*got);
        if (auto committed = run->finished(index, std::move(file)); !committed) {
            run->send(committed.error());
            return;
        }
    }
    run->send(std::nullopt);
}

// Starts the workers, each with a client of its own (a handle keeps its connections alive across the
// files it fetches), and waits for them.
void run_download_workers(std::shared_ptr<PoolRun> run, std::vector<HttpClient> clients) {
    std::vector<std::thread> workers;
    for (auto& client : clients) {
        try {
            workers.emplace_back([run, &client] {
                try {
                    download_worker(run, client);
                } catch (const std::exception& e) {
                    run->send(std::string(e.what()));
                } catch (...) {
                    run->send(std::string("download worker failed"));
                }
                run->sender_gone();
            });
        } catch (const std::system_error& e) {
            run->send(std::string(e.what()));
            run->sender_gone();
        }
    }
    for (auto& w : workers) w.join();
}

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
    if (unique.empty()) {
        emit_progress(*app, stage, total, total, 0);
        return {};
    }

    auto run = std::make_shared<PoolRun>();
    run->tasks = std::move(unique);
    run->senders = workers;
    run->start = std::chrono::steady_clock::now();

    std::optional<Reporter> reporter;
    try {
        reporter.emplace(app, stage, total, run);
    } catch (const std::system_error& e) {
        return fail(e.what());
    }

    std::vector<HttpClient> clients;
    for (unsigned i = 0; i < workers; ++i) {
        auto client = HttpClient::make(kPoolClient);
        if (!client) return fail(client.error());  // the reporter stops with its destructor
        clients.push_back(std::move(*client));
    }
    try {
        std::thread(run_download_workers, run, std::move(clients)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }

    std::size_t received = 0;
    std::unique_lock lock(run->mutex);
    while (received < workers) {
        run->cv.wait(lock, [&] { return !run->results.empty() || run->senders == 0; });
        if (run->results.empty()) break;  // every sender gone
        auto message = std::move(run->results.front());
        run->results.pop_front();
        ++received;
        if (message) {
            // Stop the run and wait for its workers: each ends its transfer at once (within a second
            // while it waits for the server) and renames nothing, so nothing is downloaded after the
            // return.
            run->cancelled = true;
            run->cv.notify_all();
            run->cv.wait(lock, [&] { return run->senders == 0; });
            lock.unlock();
            // The files already checked are kept: the next run need not fetch them again.
            (void)run->commit_pending();
            reporter->stop();
            return fail(std::move(*message));
        }
    }
    lock.unlock();
    if (auto committed = run->commit_pending(); !committed) {
        reporter->stop();
        return committed;
    }
    reporter->stop();
    emit_progress(*app, stage, total, total, 0);
    return {};
}
