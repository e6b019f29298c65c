/*
 * Tests the signed record of file hashes. The hashes are signed with HMAC-SHA256 over a compact
 * text with names in byte order. The file form is pretty-printed, and reading trusts the record
 * only when its signature matches; an empty result means untrusted. The key is made once per
 * folder and kept with mode 0600.
 */
#include "game/integrity_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game/integrity_key.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

const std::string kKey = "test key of the integrity record, 45 bytes!!!";
const std::string kA(64, 'a');
const std::string kB(64, 'b');

}  // namespace

TEST(IntegrityDb, SignatureIsHmacSha256) {
    ASSERT_EQ(kKey.size(), 45u);
    // RFC 4231, test case 2.
    EXPECT_EQ(sign_integrity("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The signature is 64 characters: 32 bytes in hex.
    EXPECT_EQ(sign_integrity(kKey, "{}").size(), 64u);
    EXPECT_NE(sign_integrity(kKey, "{}"), sign_integrity(kKey + "x", "{}"));
}

TEST(IntegrityDb, SignedTextAndFileForm) {
    // No hashes sign as "{}".
    EXPECT_EQ(integrity_signed_text({}), "{}");
    EXPECT_EQ(integrity_file_text({{}, "sig"}), "{\n  \"hashes\": {},\n  \"signature\": \"sig\"\n}");

    // Byte order of the names: upper case before lower case, UTF-8 after ASCII.
    IntegrityHashes hashes{{"b.jar", kB}, {"é.jar", kA}, {"Z.jar", kA}, {"a\"q.jar", kB}};
    EXPECT_EQ(integrity_signed_text(hashes),
              "{\"Z.jar\":\"" + kA + "\",\"a\\\"q.jar\":\"" + kB + "\",\"b.jar\":\"" + kB + "\",\"é.jar\":\"" + kA + "\"}");
    EXPECT_EQ(integrity_file_text({{{"b.jar", kB}, {"a.jar", kA}}, "s"}),
              "{\n  \"hashes\": {\n    \"a.jar\": \"" + kA + "\",\n    \"b.jar\": \"" + kB +
                  "\"\n  },\n  \"signature\": \"s\"\n}");
}

TEST(IntegrityDb, OnlyARecordWithItsOwnSignatureIsTrusted) {
    TempDir dir;
    const auto file = dir / ".integrity.json";
    IntegrityHashes hashes{{"a.jar", kA}, {"b.jar", kB}};
    const std::string signature = sign_integrity(kKey, integrity_signed_text(hashes));
    write_file(file, integrity_file_text({hashes, signature}));
    EXPECT_EQ(read_trusted_integrity(file, kKey), hashes);

    auto untrusted = [&](const std::string& text) {
        write_file(file, text);
        return read_trusted_integrity(file, kKey).empty();
    };
    std::string upper = signature;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The signature must match exactly, so the same digest in upper case is rejected.
    EXPECT_TRUE(untrusted(integrity_file_text({hashes, upper})));
    IntegrityHashes changed = hashes;
    changed["b.jar"] = kA;
    EXPECT_TRUE(untrusted(integrity_file_text({changed, signature})));
    IntegrityHashes gained = hashes;
    gained["c.jar"] = kA;
    EXPECT_TRUE(untrusted(integrity_file_text({gained, signature})));
    EXPECT_TRUE(untrusted(integrity_file_text({{{"a.jar", kA}}, signature})));
    // A doubled "hashes" key is rejected even with a valid signature for the empty set.
    EXPECT_TRUE(untrusted("{\"hashes\":{},\"hashes\":{},\"signature\":\"" + sign_integrity(kKey, "{}") + "\"}"));
    EXPECT_TRUE(untrusted("{\"hashes\":{\"a.jar\":5},\"signature\":\"x\"}"));
    EXPECT_TRUE(untrusted("not json"));
    write_file(file, integrity_file_text({hashes, signature}));
    // The right record read with another key is not trusted, and neither is a file that does not
    // exist.
    EXPECT_TRUE(read_trusted_integrity(file, kKey + "?").empty());
    EXPECT_TRUE(read_trusted_integrity(dir / "missing.json", kKey).empty());
    // A compact record with its keys in another order reads as well: the signature is over the hashes.
    write_file(file, "{\"signature\":\"" + signature + "\",\"hashes\":{\"b.jar\":\"" + kB + "\",\"a.jar\":\"" + kA + "\"}}");
    EXPECT_EQ(read_trusted_integrity(file, kKey), hashes);
}

// A record that could not be read (mode 000, an empty folder at its name) is not trusted; the record
// written in its place is read, and trusted, by the next sync.
TEST(IntegrityDb, TheRecordWrittenOverOneThatCouldNotBeReadReadsBack) {
    // Mode 000 only keeps a reader out when it is not root.
    as_unprivileged_user([] {
        TempDir dir;
        const auto file = dir / ".integrity.json";
        IntegrityHashes hashes{{"a.jar", kA}};
        const IntegrityDb db{hashes, sign_integrity(kKey, integrity_signed_text(hashes))};
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(folder ? "an empty folder" : "mode 000");
            // Clears what the previous round wrote; in the first round nothing is there yet.
            std::filesystem::remove(file);
            if (folder) {
                std::filesystem::create_directory(file);
            } else {
                write_file(file, integrity_file_text(db));
                std::filesystem::permissions(file, std::filesystem::perms::none);
            }
            EXPECT_TRUE(read_trusted_integrity(file, kKey).empty());
            // Writing must succeed over an unreadable file and over an empty folder of the same
            // name.
            ASSERT_TRUE(write_integrity_record(file, db));
            EXPECT_EQ(read_trusted_integrity(file, kKey), hashes);
        }
    });
}

TEST(IntegrityKey, MadeOnceAndKeptPrivate) {
    TempDir dir;
    const auto folder = dir / "data";
    // The folder does not exist yet, so making the key also creates it.
    auto key = load_or_make_integrity_key(folder);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), kIntegrityKeySize);
    struct stat st {};
    ASSERT_EQ(::stat((folder / "integrity.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second load returns the same key from the file, and another folder gets a different key.
    EXPECT_EQ(load_or_make_integrity_key(folder), key);

    TempDir other;
    EXPECT_NE(load_or_make_integrity_key(other.path()), key);

    // A file that is not a key is replaced by a new one.
    write_file(folder / "integrity.key", "short");
    auto renewed = load_or_make_integrity_key(folder);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->size(), kIntegrityKeySize);
    EXPECT_NE(renewed, key);
    // A file of the wrong size is replaced, and the new key is what the file now holds.
    EXPECT_EQ(read_file(folder / "integrity.key"), *renewed);
}
