// OutputFile: one unpacked file, written through the crash-safe writer (core/atomic_file.h) and
// renamed over the target only once it is complete and checked, with the other files of its group
// (UnpackBatch below). A failure leaves the target as it was; a link already at the target is
// replaced by the new file, never followed. Every failure names the file it met: "<target>: <text>".
//
//   auto out = OutputFile::create(target, 0666);   mode before the umask
//   out->write(data, n) ...; batch.add(std::move(*out));   destroyed before that: the temporary file goes
#pragma once

#include "core/atomic_file.h"
#include "core/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

// A failure of the unpacking at a file or folder: "<where>: <text>".
std::unexpected<std::string> failure_at(const std::filesystem::path& where, std::string_view text);

class OutputFile {
public:
    static Result<OutputFile> create(const std::filesystem::path& target, mode_t mode);

    Status write(const uint8_t* data, size_t n);
    // Closes the complete file unflushed before it is added, so that a file waiting for its turn holds
    // no descriptor. Failure removes it.
    Status finish();

private:
    friend class UnpackBatch;
    explicit OutputFile(AtomicFile file) : file_(std::move(file)) {}
    AtomicFile file_;
};

// The unpacked files of one archive, committed together: one flush of the file system per group
// instead of one per file (see AtomicBatch). A full group is flushed and renamed on a thread of its
// own while the next entries unpack (a few at once); a failure there is reported by a later call. Entries keep their
// order: an entry for a target still waiting commits what waits first, and so must an entry that
// reads or links to what earlier entries wrote (call commit() before it).
//
//   UnpackBatch batch;
//   batch.before(target); auto out = OutputFile::create(target, mode); ...; batch.add(std::move(*out));
//   ...; batch.commit();      // also after a failure: the entries already complete are kept
class UnpackBatch {
public:
    UnpackBatch() = default;
    UnpackBatch(const UnpackBatch&) = delete;
    UnpackBatch& operator=(const UnpackBatch&) = delete;
    ~UnpackBatch();  // waits for a group being flushed; what was not committed is removed

    Status before(const std::filesystem::path& target);
    // Takes a complete file; a full group goes to be flushed.
    Status add(OutputFile&& file);
    // Everything added is in place once it returns.
    Status commit();

private:
    struct Flushing {
        std::thread thread;
        std::unordered_set<std::string> targets;
        Status result;
    };
    Status wait();  // for every group being flushed

    AtomicBatch batch_;
    std::unordered_set<std::string> targets_;
    std::vector<std::unique_ptr<Flushing>> flushing_;
};
