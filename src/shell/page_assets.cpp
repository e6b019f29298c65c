/*
 * Decompresses the embedded page files on request and assembles the script hashes for the content
 * policy. get finds a key by a linear scan of table and decompresses the match afresh on every
 * call. policy_hashes appends the page's own list to the global one. embedded_page_assets fills
 * the table from the generated files.
 */
#include "shell/page_assets.h"

#include <brotli/decode.h>

#include <memory>

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::string out;
    out.reserve(stored.size());
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = stored.size();
    // The 64 KiB stack buffer is reused on every round. Each round appends what the decoder wrote,
    // and the loop continues while the decoder reports NEEDS_MORE_OUTPUT.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        std::uint8_t* next_out = chunk;
        std::size_t avail_out = sizeof chunk;
        auto r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
        // Success with input still unread means extra bytes follow the end of the stream, and that
        // counts as invalid.
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // NEEDS_MORE_INPUT with all input consumed is a truncated stream; ERROR is a broken one.
        return std::nullopt;
    }
}

std::optional<std::string> PageAssets::get(std::string_view key) const {
    for (const auto& file : table)
        if (file.key == key) return brotli_decompress(file.bytes);
    return std::nullopt;
}

std::vector<std::string> PageAssets::policy_hashes(std::string_view html_key) const {
    std::vector<std::string> hashes = global_script_hashes;
    if (auto it = page_script_hashes.find(html_key); it != page_script_hashes.end())
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
}

PageAssets embedded_page_assets() {
    auto files = embedded_page_files();
    PageAssets assets;
    assets.table.assign(files.begin(), files.end());
    // Only the start page gets an entry, and it is empty. Any other key gets the global list
    // alone.
    assets.page_script_hashes.emplace("/index.html", std::vector<std::string>{});
    return assets;
}
