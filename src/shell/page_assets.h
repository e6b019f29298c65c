// PageAssets: the page's files as stored in the executable, each one Brotli-compressed.
//
// Keys are the file's path below the page's root with a leading "/", compared exactly: no case
// folding, no slash added or dropped, no index file and no fallback. Nothing is cached; every get
// decompresses again, so the provider has no state and may be read from any thread.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_file.h"

struct PageAssets {
    std::vector<EmbeddedFile> table;
    // Hashes ("'sha256-…'") of scripts the shell itself adds to every page. Ours are user scripts,
    // which the policy does not govern, so the list is empty.
    std::vector<std::string> global_script_hashes;
    // Inline-script hashes per HTML key; the page has no inline script.
    std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;

    void setup() const {}
    // The plain bytes under exactly this key; nothing for an unknown key or a stream that does not
    // decompress.
    std::optional<std::string> get(std::string_view key) const;
    std::span<const EmbeddedFile> iterate() const { return table; }
    std::vector<std::string> policy_hashes(std::string_view html_key) const;
};

// The provider over the tables generated from the page's build.
PageAssets embedded_page_assets();

// Decompresses a whole Brotli stream; nothing when it is cut short or invalid.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored);
