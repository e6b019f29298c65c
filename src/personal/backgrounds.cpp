// The background commands: the list, adding the player's own picture or video, removing one, and a
// file as a data URL for the page. None of them fails: a file-system or dialog failure ends in null
// or in the unchanged list. None of them touches the store.
#include "personal/personal_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include <system_error>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/file_io.h"
#include "core/file_identity.h"
#include "core/file_name.h"
#include "core/game_dir.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "net/file_checks.h"
#include "personal/background_list.h"
#include "personal/personal_dirs.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"
#include "personal/web_view_verdicts.h"
#include "core/host.h"
#include "platform/process_paths.h"

namespace fs = std::filesystem;

namespace {

// A regular file (links followed) no larger than the limit.
bool small_regular_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec))) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size <= kBackgroundSizeLimit;
}

}  // namespace

std::string added_background_name(std::uint64_t clock_ms, std::string_view file_name) {
    const std::string raw = std::to_string(clock_ms) + "-" + to_valid_utf8(file_name);
    std::string out;
    for (std::size_t at = 0; at < raw.size();) {
        const Utf8Step step = utf8_step(raw, at);
        // Marks count with the letters they sit on: without them Devanagari, Thai or Tamil words lose
        // their vowels ("हि" would become "ह_").
        const auto code = static_cast<gunichar>(step.code);
        const bool keep = step.valid && (step.code == '-' || step.code == '.' || step.code == '_' ||
                                         g_unichar_isalnum(code) || g_unichar_ismark(code));
        if (keep)
            out.append(raw, at, step.length);
        else
            out += '_';
        at += step.length;
    }
    return fit_file_name(std::move(out));
}

Result<Json> backgrounds_list(const AppHandle& app) { return write_background_list(list_backgrounds(*app)); }

Result<Json> backgrounds_add(const AppHandle& app) { return backgrounds_add_at(app, now_ms()); }

Result<Json> backgrounds_add_at(const AppHandle& app, std::uint64_t clock_ms) {
    const FileFilter filter{"Изображения и видео", {"png", "jpg", "jpeg", "webp", "gif", "mp4", "webm"}, {}};
    const DialogChoice choice = app->host->open_file_dialog({filter});
    if (choice.kind != DialogChoice::Kind::Path) return nullptr;
    if (!small_regular_file(choice.path)) return nullptr;

    const fs::path folder = backgrounds_dir(*app);
    std::error_code ec;
    fs::create_directories(folder, ec);

    const fs::path file_name = choice.path.filename();
    if (file_name.empty()) return nullptr;
    std::string name = added_background_name(clock_ms, file_name.native());
    if (!has_background_ending(name)) return nullptr;
    // Kept under the ending of what it holds, whatever its name said: the page plays a file by its
    // ending, and a picture named ".webm" would go to the video pipeline.
    const MediaFormat format = media_format_of_file(choice.path);
    if (format != MediaFormat::Unknown) name = name_for_format(name, format);
    // The copy is what is measured, under its temporary name, before it takes its own: the verdict
    // is then that of the file listed, which is not measured again. The player hears why a picture
    // is not taken: one the page could not hold is refused with its size; nothing is left. A copy
    // that no longer holds the format its name was chosen by (the file changed meanwhile) is not kept.
    // A new file, never one over another: two adds of one name within a millisecond keep both, the
    // second under the next free name.
    Status verdict;
    std::optional<FileIdentity> measured;
    const auto stored = copy_file_new(choice.path, folder / name, 0644, [&](const fs::path& copy) -> Status {
        measured = file_identity(copy);
        verdict = background_verdict(copy);
        if (!verdict) return verdict;
        if (media_format_of_file(copy) != format) return fail("changed while it was copied");
        return {};
    });
    if (!verdict) return fail(verdict.error());
    if (!stored) return nullptr;
    if (measured) keep_moved_verdict(*measured, *stored, verdict);

    auto added = find_background_by_suffix(list_backgrounds(*app), "/" + stored->filename().string());
    if (!added) return nullptr;
    return write_background_entry(*added);
}

Result<Json> backgrounds_remove(const AppHandle& app, const std::string& id) {
    const auto list = list_backgrounds(*app);
    const auto entry = std::ranges::find(list, id, &BackgroundEntry::id);
    if (entry != list.end()) {
        std::error_code file_ec, folder_ec;
        const fs::path file = fs::canonical(entry->file, file_ec);
        const fs::path folder = fs::canonical(backgrounds_dir(*app), folder_ec);
        // Only the player's folder is ours to delete from; a link there to a file elsewhere goes
        // nowhere near that file.
        if (!file_ec && !folder_ec && is_inside(folder, file)) ::unlink(entry->file.c_str());
    }
    return write_background_list(list_backgrounds(*app));
}

std::optional<BackgroundFile> read_background_file(const App& app, const fs::path& path, VideoWait wait) {
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);
    if (ec) return std::nullopt;

    bool allowed = false;
    for (const fs::path& root : {resources_dir(app), backgrounds_dir(app)}) {
        const fs::path canonical_root = fs::canonical(root, ec);
        if (!ec && is_inside(canonical_root, file)) {
            allowed = true;
            break;
        }
    }
    if (!allowed || !small_regular_file(file)) return std::nullopt;
    // A stored picture past the pixel bounds (put there by hand, or by an older launcher) is never
    // handed to the page or into a theme file; nor is one whose name gives it another media type than
    // its content's, since the page would play a picture as a video, or the other way round. What is
    // handed over is the file the verdict is of.
    const auto identity = file_identity(file);
    const std::string_view media_type = background_media_type(path_to_utf8(file));
    if (!identity || media_type != background_media_type(media_file_ending(known_media_format(file))))
        return std::nullopt;
    const auto verdict = listed_background_verdict(file, backgrounds_changed_event(app, wait));
    if (!verdict || !*verdict) return std::nullopt;
    auto bytes = read_whole_file(file);
    if (!bytes || bytes->size() > kBackgroundSizeLimit || file_identity(file) != identity) return std::nullopt;
    return BackgroundFile{std::move(*bytes), std::string(media_type)};
}

Result<Json> background_get_data_url(const AppHandle& app, const std::string& path) {
    const auto file = read_background_file(*app, path);
    // What the web view refused, or had when its process ended, is not given to the page by itself.
    if (!file || web_view_verdict_of_bytes(*app, file->bytes) != WebViewVerdict::Shown) return nullptr;
    note_handed_file(*app, path, path, file->bytes);
    return make_data_url(file->media_type, file->bytes);
}

Result<Json> background_refused(const AppHandle& app, const std::string& path, std::uint64_t width,
                                std::uint64_t height) {
    return refuse_handed_media(*app, path, width, height);
}

Result<Json> background_pending(const AppHandle& app, const std::string& id) { return background_is_pending(*app, id); }
