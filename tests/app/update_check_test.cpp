/*
 * Checks the pure pieces of the update path without network or disk. It covers reading dotted
 * version numbers and comparing them with the running one, comparing SHA-256 digests, reading and
 * writing the update document records, and accepting download hosts. It also checks the Windows
 * script pair that swaps the launcher's executable.
 */
#include "app/update_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/update_install.h"
#include "app/update_scripts.h"

TEST(UpdateVersion, ComparedWithTheRunningVersion) {
    struct Case {
        std::string published;
        bool available;
    };
    const Case cases[] = {
        {"1.5.4", false},     {"1.5.4.0", false},  {"1.5.3", false},   {"1.4.99", false},
        {"1.5.5", true},      {"1.10.0", true},    {"1.5.4.1", true},  {"2", true},
        {"1.x.9", true},      {"1.5.4-beta", false},
        {" 1.5.4", true},  // the first piece is lost to the space: 5.4 reads as newer
        {"+1.5.5", true},     {"", false},         {"garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.published, "1.5.4"), c.available) << c.published;
}

TEST(UpdateVersion, PiecesThatAreNotPlainNumbersAreDropped) {
    using V = std::vector<std::uint64_t>;
    // An empty piece between two dots is skipped.
    EXPECT_EQ(version_numbers("1..5.5"), (V{1, 5, 5}));
    // One leading plus is accepted, while a lone plus and any minus sign are not.
    EXPECT_EQ(version_numbers("+1.+.-2.+3"), (V{1, 3}));
    // Leading zeros are read as decimal; a piece with a trailing space is dropped.
    EXPECT_EQ(version_numbers("007.1 .1"), (V{7, 1}));
    // 2^64-1 still fits in 64 bits and is kept; one more overflows, and that piece is dropped.
    EXPECT_EQ(version_numbers("18446744073709551615.18446744073709551616.2"), (V{18446744073709551615ull, 2}));
    // A doubled sign, a hex prefix and an exponent each make a piece unreadable.
    EXPECT_EQ(version_numbers("++1.0x1.1e3"), V{});
}

TEST(UpdateDigest, ComparedWithoutRegardToCase) {
    const std::string digest(64, 'a');
    // Hex letters match in either case.
    EXPECT_TRUE(sha256_hex_equal(digest, std::string(64, 'A')));
    // Only the first 64 characters of the second digest are looked at.
    EXPECT_TRUE(sha256_hex_equal(digest, digest + "tail ignored"));
    EXPECT_FALSE(sha256_hex_equal(digest, std::string(63, 'a') + "b"));
    // A digest shorter than 64 characters on either side never matches.
    EXPECT_FALSE(sha256_hex_equal(digest.substr(1), digest));
    EXPECT_FALSE(sha256_hex_equal(digest, digest.substr(1)));
}

TEST(UpdateInfoRecord, ReadsBothFormsWithDefaults) {
    // Unknown fields are skipped and members may come in any order; the result is filled by name.
    auto full = read_record_text<UpdateInfo>(R"({"sha256":"s","notes":"n","url":"u","version":"v","x":1})");
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(*full, (UpdateInfo{"v", "u", "n", "s"}));

    // notes and sha256 default to empty, while version and url must be present.
    auto bare = read_record_text<UpdateInfo>(R"({"version":"v","url":"u"})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, (UpdateInfo{"v", "u", "", ""}));

    // The array form fills members in declaration order (version, url, notes, sha256) and may stop
    // after url.
    auto list = read_record_text<UpdateInfo>(R"(["v","u"])");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (UpdateInfo{"v", "u", "", ""}));

    // Errors name the field or the count and the position where reading stopped.
    EXPECT_EQ(read_record_text<UpdateInfo>(R"(["v"])").error(),
              "invalid length 1, expected struct UpdateInfo with 4 elements at line 1 column 5");
    EXPECT_EQ(read_record_text<UpdateInfo>(R"({"version":"v"})").error(), "missing field `url` at line 1 column 15");
    // A field given twice is an error rather than the last one winning.
    EXPECT_EQ(read_record_text<UpdateInfo>(R"({"version":"v","url":"u","url":"w"})").error(),
              "duplicate field `url` at line 1 column 30");
}

TEST(UpdateInfoRecord, CheckReplyKeepsDeclarationOrder) {
    const UpdateCheck check{true, "1.5.4", {"1.5.5", "https://cdn.velmoran.net/l", "", "ab"}};
    // Keys come out in member declaration order, not sorted, and the nested info keeps its own
    // order.
    EXPECT_EQ(dump_compact(record_to_json(check)),
              R"({"available":true,"current":"1.5.4","info":{"version":"1.5.5","url":"https://cdn.velmoran.net/l","notes":"","sha256":"ab"}})");
}

TEST(UpdateHost, OnlyTheDomainAndNamesUnderIt) {
    struct Case {
        std::string host;
        bool trusted;
    };
    const Case cases[] = {
        {"velmoran.net", true},          {"cdn.velmoran.net", true},  {"a.b.velmoran.net", true},
        {"evilvelmoran.net", false},     {"velmoran.net.evil.example", false},
        {".velmoran.net", true},         {"elmoran.net", false},      {"", false},
        {"velmoran.netx", false},        {"xvelmoran.net", false},
    };
    // A host is accepted when it equals the domain or ends with a dot followed by the domain. A
    // shared suffix without the dot, a longer top-level name, or the domain followed by more
    // labels is refused.
    for (const auto& c : cases) EXPECT_EQ(is_trusted_update_host(c.host), c.trusted) << c.host;
}

TEST(UpdateScripts, WindowsPairKeepsEveryPathInsideItsQuotes) {
    // The arguments are the installed executable, the staged new file, the VBScript, the batch
    // file and the folder that holds them.
    const auto scripts = windows_update_scripts(
        "C:\\Program Files\\Velmoran\\velmoran-launcher.exe", "C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-launcher.new",
        "C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-update.vbs",
        "C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-update.bat", "C:\\Users\\A B\\Temp\\velmoran-update");
    // The batch file pauses with ping and retries deleting the old executable until that succeeds,
    // which can only happen once the running launcher has exited. It then moves the new file in,
    // starts it, and removes itself, the VBScript and the folder. Every line ends in CRLF.
    EXPECT_EQ(scripts.bat,
              "@echo off\r\n"
              ":wait\r\n"
              "ping 127.0.0.1 -n 2 > nul\r\n"
              "del \"C:\\Program Files\\Velmoran\\velmoran-launcher.exe\" 2>nul\r\n"
              "if exist \"C:\\Program Files\\Velmoran\\velmoran-launcher.exe\" goto wait\r\n"
              "move /y \"C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-launcher.new\" "
              "\"C:\\Program Files\\Velmoran\\velmoran-launcher.exe\"\r\n"
              "start \"\" \"C:\\Program Files\\Velmoran\\velmoran-launcher.exe\"\r\n"
              "del /f /q \"%~f0\"\r\n"
              "del /f /q \"C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-update.vbs\"\r\n"
              "rmdir /q \"C:\\Users\\A B\\Temp\\velmoran-update\"\r\n");
    // Doubled quotes inside the VBScript string put quotes around the batch path. Window style 0
    // hides the console, and False returns without waiting for the batch file.
    EXPECT_EQ(scripts.vbs,
              "CreateObject(\"Wscript.Shell\").Run \"\"\"C:\\Users\\A B\\Temp\\velmoran-update\\velmoran-update.bat\"\"\", "
              "0, False\r\n");
}
