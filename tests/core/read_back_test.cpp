#include "core/read_back.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

constexpr ReadBackLimit kSmall{"файл «x.json»", 10};
constexpr ReadBackLimit kLarge{"файл «x.json»", 128ull << 20};

}  // namespace

// The written form may reach the reader's limit, never pass it; the refusal names the file and both
// sizes, the written one rounded up so it never reads as equal to the limit.
TEST(ReadBack, TheWrittenFormKeepsTheReadersLimit) {
    EXPECT_TRUE(check_read_back(std::string(10, 'x'), kSmall));
    EXPECT_EQ(check_read_back(std::string(11, 'x'), kSmall).error(),
              "Изменение не сохранено: файл «x.json» занял бы 11 байт, а лаунчер читает его только до 10 байт");
    constexpr ReadBackLimit kMiddle{"файл «x.json»", 1020 << 10};
    EXPECT_EQ(check_read_back(std::string((1020 << 10) + 1, 'x'), kMiddle).error(),
              "Изменение не сохранено: файл «x.json» занял бы 1021 КБ, а лаунчер читает его только до 1020 КБ");
    EXPECT_TRUE(check_read_back(std::string(128 << 20, 'x'), kLarge));
    EXPECT_EQ(check_read_back(std::string((128 << 20) + 1, 'x'), kLarge).error(),
              "Изменение не сохранено: файл «x.json» занял бы 129 МБ, а лаунчер читает его только до 128 МБ");
}

// Written whole or in pieces, a change past the limit leaves the file as it was and nothing beside it.
TEST(ReadBack, ARefusedChangeLeavesTheFileAsItWas) {
    TempDir temp;
    const fs::path file = temp / "x.json";
    write_file(file, "old");

    EXPECT_FALSE(write_read_back(file, "eleven byte", kSmall));
    EXPECT_EQ(read_file(file), "old");
    {
        auto out = ReadBackWriter::create(file, kSmall);
        ASSERT_TRUE(out);
        for (const char* piece : {"four", "four", "four", "and more past the limit"}) ASSERT_TRUE(out->write(piece));
        EXPECT_EQ(out->fits().error(),
                  "Изменение не сохранено: файл «x.json» занял бы 35 байт, а лаунчер читает его только до 10 байт");
    }
    EXPECT_EQ(read_file(file), "old");
    EXPECT_TRUE(temp_files_in(temp.path()).empty());

    ASSERT_TRUE(write_read_back(file, "ten bytes!", kSmall));
    EXPECT_EQ(read_file(file), "ten bytes!");
    auto out = ReadBackWriter::create(file, kSmall);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("piece"));
    ASSERT_TRUE(out->write("wise"));
    ASSERT_TRUE(out->fits());
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(read_file(file), "piecewise");
    EXPECT_TRUE(temp_files_in(temp.path()).empty());
}

// A record is written so that the next launch reads it, whatever stood at its name: a file its owner
// cannot read (its bits are not kept), a link (replaced, never followed), a pipe, an empty folder. A
// folder with something in it stays, and the failure names it.
TEST(WriteRecord, WhateverStoodAtItsNameTheRecordReadsBack) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& record, const fs::path& elsewhere)> put;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}},
        {"a file of mode 000",
         [](const fs::path& r, const fs::path&) {
             write_file(r, "old");
             fs::permissions(r, fs::perms::none);
         }},
        {"a private file", [](const fs::path& r, const fs::path&) {
             write_file(r, "old");
             fs::permissions(r, fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a link to a file", [](const fs::path& r, const fs::path& e) { fs::create_symlink(e, r); }},
        {"a link to nothing", [](const fs::path& r, const fs::path&) { fs::create_symlink("gone", r); }},
        {"a pipe", [](const fs::path& r, const fs::path&) { ASSERT_EQ(::mkfifo(r.c_str(), 0644), 0); }},
        {"an empty folder", [](const fs::path& r, const fs::path&) { fs::create_directory(r); }},
    };
    as_unprivileged_user([&] {
        const mode_t mask = ::umask(022);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir temp;
            const fs::path record = temp / ".record", elsewhere = temp / "elsewhere";
            write_file(elsewhere, "not ours");
            c.put(record, elsewhere);
            ASSERT_TRUE(write_record(record, "new\n", kSmall));
            struct stat st {};
            ASSERT_EQ(::lstat(record.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(read_file(record), "new\n");
            EXPECT_EQ(read_file(elsewhere), "not ours");
            EXPECT_TRUE(temp_files_in(temp.path()).empty());
        }
        ::umask(mask);
    });

    TempDir temp;
    const fs::path record = temp / ".record";
    write_file(record / "kept", "x");
    auto kept = write_record(record, "new", kSmall);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), record.string() + ": Is a directory");
    EXPECT_EQ(read_file(record / "kept"), "x");
    // Past its reader's limit nothing is touched.
    fs::remove_all(record);
    write_file(record, "old");
    EXPECT_EQ(write_record(record, "eleven byte", kSmall).error(),
              "Изменение не сохранено: файл «x.json» занял бы 11 байт, а лаунчер читает его только до 10 байт");
    EXPECT_EQ(read_file(record), "old");
}
