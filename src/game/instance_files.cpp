#include "game/instance_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_io.h"
#include "core/file_status.h"
#include "core/read_back.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRussian = "lang:ru_ru";
constexpr std::string_view kEnglish = "lang:en_us";

// The game's text files are read by the one file reader, whose limit is theirs: an edit that would
// take one past it is not written (the next launch could not read it back).
constexpr ReadBackLimit kOptionsLimit{"файл «options.txt»", kWholeFileMaxBytes};
constexpr ReadBackLimit kFmlTomlLimit{"файл «fml.toml»", kWholeFileMaxBytes};

std::optional<std::string> read_utf8(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes || to_valid_utf8(*bytes) != *bytes) return std::nullopt;
    return std::move(*bytes);
}

bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool changed = false;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        changed = true;
    }
    return changed;
}

void set_language(const fs::path& options, bool append_when_missing) {
    if (!can_examine(options)) {
        (void)write_read_back(options, std::string(kRussian) + "\n", kOptionsLimit);
        return;
    }
    auto text = read_utf8(options);
    if (!text) return;
    if (text->find("lang:") == std::string::npos) {
        if (!append_when_missing) return;
        *text += "\n";
        *text += kRussian;
        *text += "\n";
        (void)write_read_back(options, *text, kOptionsLimit);
        return;
    }
    if (replace_all(*text, kEnglish, kRussian)) (void)write_read_back(options, *text, kOptionsLimit);
}

}  // namespace

void set_instance_language(const fs::path& options) { set_language(options, true); }

void set_game_language(const fs::path& options) { set_language(options, false); }

void disable_early_window(const fs::path& fml_toml) {
    std::error_code ec;
    fs::create_directories(fml_toml.parent_path(), ec);
    // Only a missing file (a link to nothing included) starts from the empty text. One that is there
    // but cannot be read (not UTF-8, past the reader's limit, a pipe, a folder) is the player's or the
    // loader's and stays as it is: written from a failed read, it would be lost.
    std::string text;
    if (can_examine(fml_toml)) {
        auto read = read_utf8(fml_toml);
        if (!read) return;
        text = std::move(*read);
    }
    replace_all(text, "earlyWindowControl = true", "earlyWindowControl = false");
    replace_all(text, "earlyWindowProvider = \"fmlearlywindow\"", "earlyWindowProvider = \"off\"");
    (void)write_read_back(fml_toml, text, kFmlTomlLimit);
}
