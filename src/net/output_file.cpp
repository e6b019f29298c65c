/*
 * Wraps atomic file writes so that each failure is reported as "<path>: <message>", and batches
 * unpacked files into groups that are committed on background threads. UnpackBatch adds files to
 * an open AtomicBatch until it reaches kGroupBytes or kGroupFiles, then moves it to a thread of
 * its own, with at most kGroupsAtOnce groups flushing at once. before() waits for, or commits, any
 * group that already holds a target, so a path's writes land in order. wait() joins every thread
 * and returns the first failure.
 */
#include "net/output_file.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

std::unexpected<std::string> failure_at(const std::filesystem::path& where, std::string_view text) {
    return fail(where.string() + ": " + std::string(text));
}

namespace {

std::unexpected<std::string> cannot_write(const std::filesystem::path& target, const WriteFailure& failure) {
    return failure_at(target, failure.message());
}

// A batch's commit, its failure naming the file it met.
Status commit_batch(AtomicBatch& batch) {
    // The commit's error gives only an entry index; it is looked up in this copy, which is taken
    // before commit.
    std::vector<std::filesystem::path> targets;
    targets.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) targets.push_back(batch.target(i));
    if (auto committed = batch.commit(); !committed)
        return cannot_write(targets[committed.error().entry], committed.error().failure);
    return {};
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::filesystem::path& target, mode_t mode) {
    auto file = AtomicFile::create(target, {.mode = mode});
    if (!file) return cannot_write(target, file.error());
    return OutputFile(std::move(*file));
}

Status OutputFile::write(const uint8_t* data, size_t n) {
    if (auto written = file_.write(data, n); !written) return cannot_write(file_.target(), written.error());
    return {};
}

Status OutputFile::finish() {
    if (auto closed = file_.close_unflushed(); !closed) return cannot_write(file_.target(), closed.error());
    return {};
}

namespace {

// A group is committed once it holds this much.
constexpr std::uint64_t kGroupBytes = 32u << 20;
constexpr std::size_t kGroupFiles = 1024;
constexpr std::size_t kGroupsAtOnce = 4;

}  // namespace

// Joins every flushing thread so no thread outlives the batch; failures are dropped.
UnpackBatch::~UnpackBatch() { (void)wait(); }

Status UnpackBatch::wait() {
    Status first;
    for (auto& group : flushing_) {
        if (group->thread.joinable()) group->thread.join();
        // Every thread is joined, but only the first failure is kept.
        if (first && !group->result) first = std::move(group->result);
    }
    flushing_.clear();
    return first;
}

Status UnpackBatch::before(const std::filesystem::path& target) {
    // Paths are compared by their native string, so two spellings of one file count as different
    // targets.
    const bool flushing = std::ranges::any_of(flushing_, [&](const auto& g) { return g->targets.contains(target.native()); });
    if (flushing)
        if (auto st = wait(); !st) return st;
    // The open group already holds this target, so it is committed first and the new write follows
    // it.
    if (targets_.contains(target.native())) return commit();
    return {};
}

Status UnpackBatch::add(OutputFile&& file) {
    const std::string target = file.file_.target().native();
    if (auto added = batch_.add(std::move(file.file_)); !added) return cannot_write(target, added.error());
    targets_.insert(target);
    if (batch_.bytes() < kGroupBytes && batch_.size() < kGroupFiles) return {};
    // A flush may have to wait for what others left unwritten: the next groups start theirs meanwhile.
    if (flushing_.size() >= kGroupsAtOnce)
        if (auto st = wait(); !st) return st;
    auto group = std::make_unique<Flushing>();
    // The group keeps its targets so that before() can still find paths that are flushing.
    group->targets = std::exchange(targets_, {});
    Flushing* g = group.get();
    try {
        // g stays valid because the vector stores the unique_ptr, and moving that pointer leaves
        // the Flushing object where it is.
        g->thread =
            std::thread([g, batch = std::move(batch_)]() mutable { g->result = commit_batch(batch); });
    } catch (const std::system_error& e) {
        return fail(e.what());  // the group's temporary files go with the thread's lambda
    }
    flushing_.push_back(std::move(group));
    return {};
}

Status UnpackBatch::commit() {
    // Even when an earlier group failed, the open batch is still committed; the earlier failure is
    // returned first.
    Status earlier = wait();
    targets_.clear();
    Status committed = commit_batch(batch_);
    if (!earlier) return earlier;
    return committed;
}
