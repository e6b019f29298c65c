#include "net/download_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <system_error>
#include <thread>

#include "net/download_file.h"
#include "net/file_checks.h"
#include "net/http_client.h"
#include "net/progress.h"

using namespace std::chrono_literals;

namespace {

constexpr int kAttempts = 3;
constexpr auto kRetryPause = 500ms;
constexpr auto kReportEvery = 250ms;

// Pool clients: no total time-out (a 50 MB runtime on a slow link would never finish within one);
// a transfer is given up when it stays under 1 KiB/s for a minute instead.
const ClientOptions kPoolClient{
    .connect_timeout = 10s,
    .low_speed_bytes = 1024,
    .low_speed_time = 60s,
    .max_connections = 32,
    .max_idle = 90s,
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

void download_worker(const std::shared_ptr<PoolRun>& run, HttpClient& client) {
    for (;;) {
        // A failed run claims nothing new: the next launch must not find us still writing.
        if (run->cancelled.load()) break;
        std::size_t index = run->next.fetch_add(1);
        if (index >= run->tasks.size()) break;
        const DownloadTask& task = run->tasks[index];
        Result<std::uint64_t> got;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (attempt > 1) std::this_thread::sleep_for(kRetryPause);
            got = download_file(client, task.url, task.path, task.sha1);
            if (got) break;
        }
        if (!got) {
            run->send(got.error());
            return;
        }
        run->done.fetch_add(*got);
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

}  // namespace

Status download_all(const AppHandle& app, const std::string& stage, std::vector<DownloadTask> tasks,
                    unsigned workers) {
    workers = std::max(1u, workers);
    // Two tasks for one destination would write one "part" file at once; the first one is kept.
    std::vector<DownloadTask> unique;
    std::unordered_set<std::string> seen;
    for (auto& t : tasks)
        if (seen.insert(t.path.lexically_normal().native()).second) unique.push_back(std::move(t));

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
            run->cancelled = true;
            lock.unlock();
            reporter->stop();
            return fail(std::move(*message));
        }
    }
    lock.unlock();
    reporter->stop();
    emit_progress(*app, stage, total, total, 0);
    return {};
}
