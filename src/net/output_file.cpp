#include "net/output_file.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

Result<OutputFile> OutputFile::create(const std::filesystem::path& target, mode_t mode) {
    auto file = AtomicFile::create(target, {.mode = mode});
    if (!file) return fail(file.error().message());
    return OutputFile(std::move(*file));
}

Status OutputFile::write(const uint8_t* data, size_t n) {
    if (auto written = file_.write(data, n); !written) return fail(written.error().message());
    return {};
}

Status OutputFile::finish() {
    if (auto closed = file_.close_unflushed(); !closed) return fail(closed.error().message());
    return {};
}

namespace {

// A group is committed once it holds this much.
constexpr std::uint64_t kGroupBytes = 32u << 20;
constexpr std::size_t kGroupFiles = 1024;
constexpr std::size_t kGroupsAtOnce = 4;

}  // namespace

UnpackBatch::~UnpackBatch() { (void)wait(); }

Status UnpackBatch::wait() {
    Status first;
    for (auto& group : flushing_) {
        if (group->thread.joinable()) group->thread.join();
        if (first && !group->result) first = std::move(group->result);
    }
    flushing_.clear();
    return first;
}

Status UnpackBatch::before(const std::filesystem::path& target) {
    const bool flushing = std::ranges::any_of(flushing_, [&](const auto& g) { return g->targets.contains(target.native()); });
    if (flushing)
        if (auto st = wait(); !st) return st;
    if (targets_.contains(target.native())) return commit();
    return {};
}

Status UnpackBatch::add(OutputFile&& file) {
    const std::string target = file.file_.target().native();
    if (auto added = batch_.add(std::move(file.file_)); !added) return fail(added.error().message());
    targets_.insert(target);
    if (batch_.bytes() < kGroupBytes && batch_.size() < kGroupFiles) return {};
    // A flush may have to wait for what others left unwritten: the next groups start theirs meanwhile.
    if (flushing_.size() >= kGroupsAtOnce)
        if (auto st = wait(); !st) return st;
    auto group = std::make_unique<Flushing>();
    group->targets = std::exchange(targets_, {});
    Flushing* g = group.get();
    try {
        g->thread = std::thread([g, batch = std::move(batch_)]() mutable {
            if (auto committed = batch.commit(); !committed) g->result = fail(committed.error().failure.message());
        });
    } catch (const std::system_error& e) {
        return fail(e.what());  // the group's temporary files go with the thread's lambda
    }
    flushing_.push_back(std::move(group));
    return {};
}

Status UnpackBatch::commit() {
    Status earlier = wait();
    targets_.clear();
    auto committed = batch_.commit();
    if (!earlier) return earlier;
    if (!committed) return fail(committed.error().failure.message());
    return {};
}
