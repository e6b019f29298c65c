#include "personal/theme_background.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/file_io.h"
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

Result<std::string> save_theme_background(const App& app, std::string_view prefix, std::string_view bytes) {
    // A picture the page could not hold in memory never becomes a background. A video measured
    // before (the workshop list's reader measured the preview) is not measured again.
    auto format = bytes_media_verdict(bytes);
    if (!format) return fail(std::move(format.error()));
    const std::filesystem::path folder = backgrounds_dir(app);
    // A folder that cannot be made shows up as the write's own error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string name = std::string(prefix) + std::to_string(now_ms()) + std::string(media_file_ending(*format));
    // Written beside its final name and renamed: the background list and the manifest sync look at
    // this folder at any time and must never meet half a picture. A new file: two saves within one
    // millisecond keep both, and taking one back never takes the other's.
    auto written = write_file_new(folder / name, bytes);
    if (!written) return fail(std::move(written.error()));
    keep_written_verdict(*written, {});  // measured above: not measured again when listed
    return "u:" + written->filename().string();
}

void remove_theme_background(const App& app, std::string_view background_id) {
    if (!background_id.starts_with("u:")) return;
    background_id.remove_prefix(2);
    // unlink, not remove: only the file this command wrote is taken, never a folder.
    ::unlink((backgrounds_dir(app) / std::string(background_id)).c_str());
}
