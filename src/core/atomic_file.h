// AtomicFile: the one crash-safe way the launcher writes a file it owns (the store, the integrity
// record, skins, the workshop list, theme exports, unpacked entries and every download).
//
//   auto out = AtomicFile::create(target, {.mode = 0600});
//   out->write(bytes) ...; out->commit();          // destroying it uncommitted removes the temp file
//   write_file_atomic(target, bytes);               // the same in one call
//
// The bytes go to a temporary file in the target's folder under a name of the launcher's own
// (".velmoran-tmp-<pid>-<32 random hex digits>"), never one derived from the target: no archive entry,
// download or player file takes it, and two targets never share one. It is created new, exclusively
// and without following links; should the name be taken after all, another is drawn and whatever
// stands there is left alone. Nothing but a temporary file this run created is ever removed by the
// writer, and a failed write removes it. commit() flushes the data, renames over the target (a link at
// the target is replaced, not followed) and flushes the folder, so after a crash or a power loss the
// target holds the old bytes or the new ones, never a short file. What a killed run leaves behind is
// removed by sweep_temp_leftovers, in the folders the launcher writes into only.
//
// Many small files are cheaper committed together: AtomicBatch takes finished files unflushed and
// commit() flushes all their data at once, renames each over its target and flushes again, with the
// same guarantee for every file in it.
//
// One writer per target at a time: callers that may race on one target (the download pool) keep
// their targets apart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// Which step of a write failed, with the system's error number; message() is the system's text.
struct WriteFailure {
    enum class Step { Create, Write, Flush, Close, Rename };
    Step step = Step::Create;
    int error = 0;
    std::string message() const;
};

template <class T>
using WriteResult = std::expected<T, WriteFailure>;

struct AtomicFileOptions {
    mode_t mode = 0644;  // of the new file, before the umask
    // A regular file standing at the target when the writer starts gives the new file its permission
    // bits instead (a file the player made private stays private), with the owner's read and write
    // added (a file of mode 000 or 0444 is written 0600 or 0644); `mode` is for a new target.
    bool keep_target_mode = false;
};

class AtomicFile {
public:
    static WriteResult<AtomicFile> create(const std::filesystem::path& target, AtomicFileOptions options = {});

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    ~AtomicFile();

    WriteResult<void> write(const void* data, std::size_t size);
    WriteResult<void> write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Hands what was written so far to the disk's write-back without waiting for it (a hint: errors
    // show at the flush), so a later flush has less to wait for.
    void start_writeback();
    // Closes the file without flushing it, for an AtomicBatch to flush and rename later; the temporary
    // file stays until then, or until this object is destroyed. Failure removes it.
    WriteResult<void> close_unflushed();
    // Flush, close, rename over the target, flush the folder. Failure removes the temporary file.
    WriteResult<void> commit();
    // The same for a new file: nothing that stands there is ever replaced. The file takes the first of
    // the target's name and numbered_file_name's next ones ("clip-2.webm", ...) under which nothing
    // stands, of kNewNameAttempts, and target() becomes that name. Two writers of one name at one
    // moment both keep their files. Every name taken fails with EEXIST.
    WriteResult<void> commit_new();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return temp_; }
    std::uint64_t bytes_written() const { return written_; }

    static constexpr unsigned kNewNameAttempts = 100;

private:
    friend class AtomicBatch;
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd);
    void discard();
    // The data flushed and the file closed, the first steps of a commit. Failure removes the file.
    WriteResult<void> flush_and_close();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;  // bytes already handed to the disk's write-back
};

// How AtomicBatch::commit() makes its files durable.
enum class BatchFlush {
    // Only the batch's own files and folders, never a whole file system (which would also wait for
    // what other programs left unwritten); a larger batch flushes from several threads, so the file
    // system commits many flushes together. Still, each file costs a flush of its own, several times
    // the processor time of writing a small file.
    OwnFiles,
    // A batch of more than a handful of files: the file systems they lie on, each with one syncfs,
    // whose writing the kernel's flusher threads carry out, so thousands of small files cost the
    // process next to nothing; it may also wait for others' unwritten data. For a batch that is
    // committed while other work goes on (downloads), not at the end of one (unpacking). A few files
    // are still flushed one by one.
    FileSystemWhenMany,
};

// Files committed together. add() closes a finished file without flushing it; until commit() nothing
// stands under its target. commit() makes the data of every file durable, renames them in the order
// they were added and flushes again, so the new names reach the disk: after a power loss each target
// holds its old bytes or its new ones. A batch destroyed or failed before its renames removes the
// temporary files left. Not thread-safe.
class AtomicBatch {
public:
    struct Failure {
        std::size_t entry = 0;  // which file, in the order added
        WriteFailure failure;
    };

    AtomicBatch() = default;
    AtomicBatch(AtomicBatch&& other) noexcept;
    AtomicBatch& operator=(AtomicBatch&& other) noexcept;
    AtomicBatch(const AtomicBatch&) = delete;
    AtomicBatch& operator=(const AtomicBatch&) = delete;
    ~AtomicBatch();

    // The file's temporary name passes to the batch; on failure (closing it) the file is gone. The file
    // may be closed already (close_unflushed).
    WriteResult<void> add(AtomicFile&& file);
    // Takes over another batch's files, after this one's.
    void append(AtomicBatch&& other);
    // Empty afterwards, whatever the outcome. A failed flush renames nothing; a failed rename keeps
    // the files renamed before it and removes the temporary files of the rest.
    std::expected<void, Failure> commit(BatchFlush how = BatchFlush::OwnFiles);

    std::size_t size() const { return entries_.size(); }
    std::uint64_t bytes() const { return bytes_; }
    const std::filesystem::path& target(std::size_t entry) const { return entries_[entry].target; }

private:
    struct Entry {
        std::filesystem::path target;
        std::filesystem::path temp;
    };
    // A file system the batch's folders lie on: one of those folders, and the first file there.
    struct Device {
        dev_t id;
        std::filesystem::path folder;
        std::size_t first;
    };
    void discard();
    // Keeps the first folder and file seen on each file system.
    void note_device(Device device);

    std::vector<Entry> entries_;
    std::set<std::filesystem::path> folders_;
    std::vector<Device> devices_;
    std::uint64_t bytes_ = 0;
};

// A fresh temporary name in the target's folder, in the launcher's own pattern with this process's id
// and a random part. Nothing is created: the caller creates it exclusively.
std::filesystem::path fresh_temp_path(const std::filesystem::path& target);
// Whether a file name is one of the launcher's temporary names, of this run or any other.
bool is_temp_name(std::string_view file_name);
// How far a sweep reaches: the folder alone, or the folder and every folder below it.
enum class SweepDepth { Top, Tree };
// Removes, in the folder (and with Tree every folder below it; links are not followed), the temporary
// files of launcher processes that are no longer running: the leftovers of a run that was killed or
// crashed. Those of a running launcher, this one included, stay. Only for folders the launcher writes
// into (the data folder; the game folder's write folders, core/game_folders.h); missing folders and
// failures are passed over.
void sweep_temp_leftovers(const std::filesystem::path& folder, SweepDepth depth = SweepDepth::Tree);

// Writes the bytes through an AtomicFile; the error is the system's text. A file it replaces keeps its
// permission bits with the owner's read and write (keep_target_mode); a new one gets `mode`.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// Copies a file's bytes through an AtomicFile: a link at the target is replaced, never written
// through. The error names the failing side and the system's text. `accept`, when given, is asked about
// the finished copy under its temporary name before it takes the target's: its failure is the copy's,
// and nothing is left.
using CopyCheck = std::function<Status(const std::filesystem::path& copy)>;
Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode = 0644,
                        const CopyCheck& accept = {});
// The same for a new file (AtomicFile::commit_new): what stands at `to` is never replaced, and the
// copy takes the next free numbered name. Returns the path it took.
Result<std::filesystem::path> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to,
                                            mode_t mode = 0644, const CopyCheck& accept = {});
// write_file_atomic's bytes as a new file, the same way.
Result<std::filesystem::path> write_file_new(const std::filesystem::path& path, std::string_view bytes,
                                             mode_t mode = 0644);

// Flushes a folder, so that a rename inside it reaches the disk.
void sync_folder(const std::filesystem::path& folder);

// Flushes the whole file system the folder lies on (syncfs): for files written by another program,
// whose writes went through no flush of ours. The error names the folder.
Status flush_file_system(const std::filesystem::path& folder);
