// What a writer saves, its reader reads back. Every file the launcher writes and later reads again
// (the store, the workshop list, theme files, the skin mods' settings, the mods' integrity record)
// names here the largest written form its reader takes, and both sides keep it: the reader reads no
// more (read_file_up_to), the writer writes no more. A change whose written form is past it is
// refused with a text before anything is written, so the file on disk stays as it was and the next
// reading finds it whole, instead of a file the launcher itself would refuse and put aside.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/atomic_file.h"
#include "core/result.h"

struct ReadBackLimit {
    std::string_view what;    // the file as the refusal names it: "файл «launcher.json»"
    std::uint64_t max_bytes;  // the largest written form its reader takes
};

// Fails with "Изменение не сохранено: <what> занял бы <N>, а лаунчер читает его только до <M>" when the
// written form is past the limit.
Status check_read_back(std::string_view written, const ReadBackLimit& limit);

// The same rule for a file written in pieces, so that no more than a piece is held at a time (a list
// of works that each carry megabytes): the pieces go to the crash-safe writer's temporary file and are
// counted; once they pass the limit they are only counted, and fits() is the refusal with the whole
// size. The target changes only at commit(); a writer dropped uncommitted removes its temporary file.
class ReadBackWriter {
public:
    static WriteResult<ReadBackWriter> create(const std::filesystem::path& target, const ReadBackLimit& limit,
                                              AtomicFileOptions options = {});

    WriteResult<void> write(std::string_view piece);
    // check_read_back's verdict on everything written so far.
    Status fits() const;
    // Only once fits() has passed.
    WriteResult<void> commit() { return file_.commit(); }

private:
    ReadBackWriter(AtomicFile file, const ReadBackLimit& limit) : file_(std::move(file)), limit_(limit) {}
    AtomicFile file_;
    ReadBackLimit limit_;
    std::uint64_t total_ = 0;
};

// check_read_back, then the crash-safe writer (write_file_atomic: a file it replaces keeps its
// permission bits, a new one gets `mode`). A refused change writes nothing.
Status write_read_back(const std::filesystem::path& path, std::string_view written, const ReadBackLimit& limit,
                       mode_t mode = 0644);

// Gives a record's name to the writer: what stands there and is no regular file (a link itself, never
// what it leads to; a pipe; an empty folder) is removed as damage is (discard_damaged), since the
// writer's rename could not take the name of a folder. A regular file stays for the rename to replace.
// Fails with the path when something stays (a folder with something in it).
Status clear_record_name(const std::filesystem::path& path);

// A record the launcher keeps in a game folder and reads again (the overrides' hash, a loader's
// install record, the legacy assets' stamp, the mods' integrity record): checked against its reader's
// limit, its name cleared, and written as a new file of mode 0644. The bits of a file it replaces are
// not kept: a record left unreadable would read as missing at every launch, and what it stands for
// would be done again each time. A refusal is check_read_back's; any other failure names the file.
Status write_record(const std::filesystem::path& path, std::string_view written, const ReadBackLimit& limit);
