/*
 * Checks the embedded page files, each stored Brotli-compressed under an exact path key. get
 * decompresses a file on request and answers nothing for an unknown key or a broken stream.
 * iterate walks the table in key order, and policy_hashes gives the script hashes a page adds to
 * its policy.
 */
#include "shell/page_assets.h"

#include "shell/content_policy.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> compress(std::string_view plain) {
    // The extra 64 bytes are slack over the encoder's bound; size goes in as the buffer's room and
    // comes back as the bytes written, so the buffer is cut to it.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string read_built(const std::string& relative) {
    // Reads the file as built, from the output directory the build gives at compile time, in
    // binary mode so the bytes compare exactly.
    std::ifstream in(std::string(VELMORAN_PAGE_DIST) + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(PageAssets, ServesTheBuiltFilesByExactKeyOnly) {
    PageAssets assets = embedded_page_assets();
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, read_built("/index.html"));
    // Every stored file decompresses to the file Vite built, and table order is key order.
    std::string previous;
    for (const auto& file : assets.iterate()) {
        // Starting from the empty string, each key must be strictly greater than the one before,
        // so keys are unique and sorted.
        EXPECT_LT(previous, file.key);
        previous = std::string(file.key);
        auto plain = assets.get(file.key);
        ASSERT_TRUE(plain) << file.key;
        EXPECT_EQ(*plain, read_built(std::string(file.key))) << file.key;
    }
    // No normalisation: a missing leading slash, another case, a doubled or trailing slash, a
    // folder or a query string all miss.
    for (std::string_view key : {"index.html", "/", "", "/favicon.ico", "/INDEX.HTML", "/index.html/", "//index.html",
                                 "/assets/", "/index.html?x"})
        EXPECT_FALSE(assets.get(key)) << key;
}

// The page's build may split its script into chunks that are fetched later (the skin preview's 3D
// viewer is one): each built file is served with its own type, a script as a script, since a module
// served as anything else does not run.
TEST(PageAssets, EveryBuiltFileHasAType) {
    const PageAssets assets = embedded_page_assets();
    int scripts = 0;
    for (const auto& file : assets.iterate()) {
        EXPECT_NE(mime_type_for(file.key), "application/octet-stream") << file.key;
        if (file.key.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(mime_type_for(file.key), "text/javascript") << file.key;
        }
    }
    EXPECT_GE(scripts, 1);
}

TEST(PageAssets, AStreamThatDoesNotDecompressAnswersNothing) {
    const std::string text(5000, 'x');
    auto whole = compress(text + "tail");
    // cut drops the stream's last three bytes, and trailing adds a zero byte after a complete
    // stream; both must be refused, so a stream has to end exactly where its data ends.
    auto cut = std::vector<std::uint8_t>(whole.begin(), whole.end() - 3);
    auto trailing = whole;
    trailing.push_back(0);
    const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5, 6, 7, 8};
    PageAssets assets;
    // The table is filled by hand so each broken stream sits under its own key beside one good
    // stream.
    assets.table = {{"/ok", whole}, {"/cut", cut}, {"/trailing", trailing}, {"/garbage", garbage}, {"/empty", {}}};
    EXPECT_EQ(assets.get("/ok"), text + "tail");
    for (std::string_view key : {"/cut", "/trailing", "/garbage", "/empty"}) EXPECT_FALSE(assets.get(key)) << key;
}

TEST(PageAssets, PolicyHashesAreTheGlobalListThenThePagesOwn) {
    PageAssets assets;
    assets.global_script_hashes = {"'sha256-g'"};
    assets.page_script_hashes = {{"/index.html", {"'sha256-p'"}}};
    EXPECT_EQ(assets.policy_hashes("/index.html"), (std::vector<std::string>{"'sha256-g'", "'sha256-p'"}));
    EXPECT_EQ(assets.policy_hashes("/other.html"), (std::vector<std::string>{"'sha256-g'"}));
    // Lookups by page are exact, so "index.html" without its slash gets only the global list.
    EXPECT_EQ(assets.policy_hashes("index.html"), (std::vector<std::string>{"'sha256-g'"}));

    PageAssets shipped = embedded_page_assets();
    // The shipped assets carry no script hashes for any page.
    EXPECT_TRUE(shipped.policy_hashes("/index.html").empty());
    EXPECT_TRUE(shipped.policy_hashes("/assets/x.js").empty());
}
