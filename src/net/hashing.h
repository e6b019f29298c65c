// Digests and encodings over OpenSSL's libcrypto, in one place. Hex output is lower-case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base64.h"

std::string to_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The raw 32-byte MAC.
std::string hmac_sha256(std::string_view key, std::string_view data);

// The SHA-256 of a file's content in 64 lower-case hex characters, read in 256 KiB blocks (a large
// file on a second thread while the blocks before it are digested); nothing when the file cannot be
// opened or read, or the digest fails.
std::optional<std::string> sha256_file(const std::filesystem::path& path);
