// Digests and encodings over OpenSSL's libcrypto, in one place. Hex output is lower-case.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/hex.h"

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The raw 32-byte MAC.
std::string hmac_sha256(std::string_view key, std::string_view data);

// The SHA-256 of a file's content in 64 lower-case hex characters, read in 256 KiB blocks (a large
// file on a second thread while the blocks before it are digested); nothing when the file cannot be
// opened or read, or the digest fails.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

// A digest fed piece by piece, for bodies hashed while they stream to disk. The kind follows the
// expected hash's rule: 64 characters select SHA-256, any other length SHA-1.
class StreamDigest {
public:
    enum class Kind { Sha1, Sha256 };
    explicit StreamDigest(Kind kind);
    static Kind kind_for(std::string_view expected_hex) { return expected_hex.size() == 64 ? Kind::Sha256 : Kind::Sha1; }

    void update(std::string_view bytes);
    // The lower-case hex digest of everything fed so far; the digest is then spent.
    std::string finish_hex();

private:
    struct Context;
    std::shared_ptr<Context> context_;
};
