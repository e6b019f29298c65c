#include "net/output_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    static std::atomic<uint64_t> counter{0};
    char unique[48];
    std::snprintf(unique, sizeof unique, ".%d-%llu.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    // Leave room under the 255-byte name limit for the prefix and the suffix.
    std::string name = target.filename().string().substr(0, 200);
    return target.parent_path() / ("." + name + unique);
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& target, mode_t mode) {
    auto file = AtomicFile::create(target, {.mode = mode});
    if (!file) return fail(file.error().message());
    return OutputFile(std::move(*file));
}

Status OutputFile::write(const uint8_t* data, size_t n) {
    if (auto written = file_.write(data, n); !written) return fail(written.error().message());
    return {};
}

Status OutputFile::commit() {
    if (auto committed = file_.commit(); !committed) return fail(committed.error().message());
    return {};
}
