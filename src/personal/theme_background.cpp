#include "personal/theme_background.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/text.h"
#include "net/file_checks.h"
#include "personal/background_list.h"
#include "personal/personal_dirs.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"

std::optional<std::string> picture_from_data_url(std::string_view data_url) {
    const auto payload = data_url_payload(data_url);
    if (!payload) return std::nullopt;
    return base64_decode(*payload);
}

bool picture_too_large(std::string_view bytes) { return bytes.size() > kBackgroundSizeLimit; }

std::string_view background_file_ending(std::string_view data_url) {
    // "data:<type>[;parameters],…"; the type ends at the first ";" or ",".
    // Only the opening is lowered: every type named here is short, the rest may be megabytes.
    const std::string head = ascii_lower(data_url.substr(0, std::min<std::size_t>(data_url.find(','), 64)));
    if (!head.starts_with("data:")) return ".png";
    const std::string_view rest = std::string_view(head).substr(5);
    const std::string_view type = rest.substr(0, rest.find(';'));
    if (type == "video/mp4") return ".mp4";
    if (type == "video/webm") return ".webm";
    return ".png";
}

Result<std::string> save_theme_background(const App& app, std::string_view prefix, std::string_view bytes,
                                          std::string_view ending) {
    // A picture the page could not hold in memory never becomes a background.
    if (auto fits = check_background_media(bytes); !fits) return fail(fits.error());
    const std::filesystem::path folder = backgrounds_dir(app);
    // A folder that cannot be made shows up as the write's own error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = std::string(prefix) + std::to_string(now_ms()) + std::string(ending);
    // Written beside its final name and renamed: the background list and the manifest sync look at
    // this folder at any time and must never meet half a picture.
    if (auto written = write_file_atomic(folder / name, bytes); !written) return fail(written.error());
    keep_written_verdict(folder / name, {});  // measured above: not measured again when listed
    return "u:" + name;
}

void remove_theme_background(const App& app, std::string_view background_id) {
    if (!background_id.starts_with("u:")) return;
    background_id.remove_prefix(2);
    // unlink, not remove: only the file this command wrote is taken, never a folder.
    ::unlink((backgrounds_dir(app) / std::string(background_id)).c_str());
}
