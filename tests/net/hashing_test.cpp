/*
 * Checks the hashing helpers against fixed digests, base64 round trips and malformed base64, and
 * checks sha256_file against sha256_hex of the same bytes at sizes on either side of its
 * read-ahead threshold, as well as for a missing path and a folder.
 */
#include "net/hashing.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(Hashing, KnownDigests) {
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test case 2.
    EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // to_hex keeps the leading zero byte and gives two lowercase digits per byte.
    EXPECT_EQ(to_hex(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(Hashing, Base64) {
    struct Case { std::string raw; std::string text; };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.raw), c.text);
        EXPECT_EQ(base64_decode(c.text), c.raw) << c.text;
    }
    // Rejected inputs: short padding, too much padding, a character after the padding, a symbol
    // outside the alphabet, and a space.
    for (std::string bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "Zm 9v"}) EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

TEST(Hashing, Sha256File) {
    TempDir dir;
    write_file(dir / "empty", "");
    EXPECT_EQ(sha256_file(dir / "empty"), sha256_hex(""));
    // Below and above the size from which a second thread reads ahead, each ending inside a block.
    for (std::size_t size : {std::size_t{600000}, std::size_t{9} * 1024 * 1024 + 12345}) {
        std::string big(size, 'x');
        // Bytes derived from the index rather than all 'x', so a block that is read twice or out
        // of order would change the digest.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
        write_file(dir / "big", big);
        EXPECT_EQ(sha256_file(dir / "big"), sha256_hex(big)) << size;
    }
    EXPECT_EQ(sha256_file(dir / "missing"), std::nullopt);
    EXPECT_EQ(sha256_file(dir.path()), std::nullopt);  // a folder cannot be read
}
