// A file stored in the executable: its key and its bytes (compressed or not, as its table says).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct EmbeddedFile {
    std::string_view key;
    std::span<const std::uint8_t> bytes;
};

// Generated at build time from the page's build output (Brotli) and from assets/icons (plain PNG).
std::span<const EmbeddedFile> embedded_page_files();
std::span<const EmbeddedFile> embedded_icon_files();
