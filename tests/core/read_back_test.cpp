#include "core/read_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/temp_files.h"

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
