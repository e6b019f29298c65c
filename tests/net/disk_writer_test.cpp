// The download writer: bytes handed over in any pieces reach the part file whole and in order with
// their digest, a failure on the disk is reported and stops the file, an abandoned file leaves nothing,
// and the handing side waits rather than queue without bound.
#include "net/disk_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "net/hashing.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string bytes_of(int seed, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>((seed * 131 + k * 7 + k / 251) & 0xff);
    return s;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

// Files written side by side, each in pieces that fall short of, match and overrun the writer's own
// piece size, and files whose hashing moves from the writing thread to the hashing thread: every file
// holds exactly its bytes, and the digest is theirs.
TEST(DiskWriter, PiecesOfAnySizeArriveWholeAndInOrder) {
    TempDir dir;
    constexpr std::size_t P = DiskWriter::kPiece;
    constexpr std::size_t I = DiskWriter::kInlineHashBytes;
    const std::vector<std::vector<std::size_t>> cuts = {
        {},                                 // an empty file
        {1},                                // one byte
        {P},                                // exactly one piece
        {P - 1, 1, 1, P + 1},               // across the boundaries
        {3 * P + 17},                       // larger than a piece at once
        {100, 16384, 16384, 16384, 16384, 16384, 5},  // as the network hands them
        {I},                                // hashed by the writing thread alone
        {I, 1},                             // one byte past it
        {P + 3, I, 2 * I + 5, P},           // mostly on the hashing thread
    };
    std::atomic<int> finished{0};
    DiskWriter writer([&] { ++finished; });
    std::vector<DiskWriter::FileHandle> files;
    std::vector<std::string> expected(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i)
        files.push_back(writer.open(dir / ("f" + std::to_string(i)),
                                    i % 2 ? StreamDigest::Kind::Sha1 : StreamDigest::Kind::Sha256));
    // Interleave the files piece by piece.
    for (std::size_t round = 0; round < 8; ++round)
        for (std::size_t i = 0; i < cuts.size(); ++i)
            if (round < cuts[i].size()) {
                std::string piece = bytes_of(static_cast<int>(i * 10 + round), cuts[i][round]);
                expected[i] += piece;
                writer.write(files[i], piece);
            }
    for (auto& f : files) writer.finish(f);
    writer.drain();
    EXPECT_EQ(finished.load(), static_cast<int>(cuts.size()));
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(files[i]->finished());
        EXPECT_FALSE(files[i]->failed());
        DiskWriter::Written w = files[i]->take();
        ASSERT_TRUE(w.file);
        EXPECT_EQ(w.digest, i % 2 ? sha1_hex(expected[i]) : sha256_hex(expected[i]));
        EXPECT_EQ(w.file->bytes_written(), expected[i].size());
        EXPECT_FALSE(fs::exists(dir / ("f" + std::to_string(i))));  // nothing stands under the name yet
        ASSERT_TRUE(w.file->commit());
        EXPECT_EQ(read_file(dir / ("f" + std::to_string(i))), expected[i]);
    }
    files.clear();
    std::set<std::string> want;
    for (std::size_t i = 0; i < cuts.size(); ++i) want.insert("f" + std::to_string(i));
    EXPECT_EQ(names_in(dir.path()), want);
}

// A file whose part file cannot be made fails with the step and the system's error; the rest of its
// bytes are skipped and the other files go on. An abandoned file's queued bytes are dropped with its
// part file, and it is not reported finished.
TEST(DiskWriter, FailedAndAbandonedFilesLeaveNothing) {
    TempDir dir;
    std::atomic<int> finished{0};
    auto writer = std::make_unique<DiskWriter>([&] { ++finished; });
    auto blocked = writer->open(dir / "missing" / "blocked", StreamDigest::Kind::Sha1);  // no folder to make it in
    auto dropped = writer->open(dir / "dropped", std::nullopt);
    auto kept = writer->open(dir / "kept", std::nullopt);
    const std::string big = bytes_of(1, 5 * DiskWriter::kPiece);
    writer->write(blocked, big);
    writer->write(dropped, big);
    writer->write(kept, "kept");
    writer->drain();
    EXPECT_TRUE(blocked->failed());
    writer->write(blocked, big);  // skipped
    writer->finish(blocked);
    dropped->abandon();
    writer->write(dropped, big);
    writer->finish(dropped);
    dropped.reset();
    writer->finish(kept);
    writer->drain();

    EXPECT_EQ(finished.load(), 2);  // blocked and kept
    ASSERT_TRUE(blocked->finished());
    DiskWriter::Written failed = blocked->take();
    ASSERT_FALSE(failed.file);
    EXPECT_EQ(failed.file.error().step, WriteFailure::Step::Create);
    EXPECT_EQ(failed.file.error().error, ENOENT);
    DiskWriter::Written good = kept->take();
    ASSERT_TRUE(good.file);
    ASSERT_TRUE(good.file->commit());
    writer.reset();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"kept"}));
    EXPECT_EQ(read_file(dir / "kept"), "kept");
}

// While the writer is held up, the handing side can queue no more than kQueuedBytes (and one piece):
// it waits until the writer goes on.
TEST(DiskWriter, TheHandingSideWaitsWhileTheQueueIsFull) {
    TempDir dir;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    // The writer stops in its report of the first finished file until released.
    DiskWriter writer([&] {
        if (first.exchange(false)) released.wait();
    });
    auto stall = writer.open(dir / "stall", std::nullopt);
    writer.finish(stall);
    auto big = writer.open(dir / "big", std::nullopt);
    const std::string piece(DiskWriter::kPiece, 'x');
    std::atomic<std::size_t> handed{0};
    auto handing = std::async(std::launch::async, [&] {
        for (std::size_t k = 0; k < DiskWriter::kQueuedBytes / DiskWriter::kPiece + 8; ++k) {
            writer.write(big, piece);
            handed += piece.size();
        }
    });
    EXPECT_EQ(handing.wait_for(300ms), std::future_status::timeout);
    EXPECT_LE(handed.load(), DiskWriter::kQueuedBytes + DiskWriter::kPiece);
    release.set_value();
    handing.get();
    writer.finish(big);
    writer.drain();
    ASSERT_TRUE(big->finished());
    EXPECT_EQ(big->take().file->bytes_written(), (DiskWriter::kQueuedBytes / DiskWriter::kPiece + 8) * DiskWriter::kPiece);
}
