#include "game/instance_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_io.h"
#include "core/file_status.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRussian = "lang:ru_ru";
constexpr std::string_view kEnglish = "lang:en_us";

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
        (void)write_file_atomic(options, std::string(kRussian) + "\n");
        return;
    }
    auto text = read_utf8(options);
    if (!text) return;
    if (text->find("lang:") == std::string::npos) {
        if (!append_when_missing) return;
        *text += "\n";
        *text += kRussian;
        *text += "\n";
        (void)write_file_atomic(options, *text);
        return;
    }
    if (replace_all(*text, kEnglish, kRussian)) (void)write_file_atomic(options, *text);
}

}  // namespace

void set_instance_language(const fs::path& options) { set_language(options, true); }

void set_game_language(const fs::path& options) { set_language(options, false); }

void disable_early_window(const fs::path& fml_toml) {
    std::error_code ec;
    fs::create_directories(fml_toml.parent_path(), ec);
    std::string text = read_utf8(fml_toml).value_or("");
    replace_all(text, "earlyWindowControl = true", "earlyWindowControl = false");
    replace_all(text, "earlyWindowProvider = \"fmlearlywindow\"", "earlyWindowProvider = \"off\"");
    (void)write_file_atomic(fml_toml, text);
}
