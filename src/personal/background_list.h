// The background list: the built-in backgrounds folder ("b:") and the user backgrounds folder ("u:"),
// looked at afresh at every call. There is no index; an id lives as long as its file. What each file
// holds is judged once while it stays as it is (media_verdicts.h): the list answers from what is
// known, and a video not measured yet joins it once it has been, with the event
// kBackgroundsChangedEvent to the page.
//
//   list_backgrounds(app)                 puts the built-in pictures in place, then lists both folders
//   find_background_by_suffix(list, s)    the first entry whose `file` ends with s
//   write_background_entry(entry)         its JSON form, keys in declaration order
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "personal/media_verdicts.h"

struct BackgroundEntry {
    std::string id;        // "b:" or "u:" + file name
    std::string name;      // display name
    std::string file;      // full path as text
    bool builtin = false;  // from the built-in folder
    std::string category;
    // The web process ended while the page had it: the page does not show it by itself until the
    // player picks it (web_view_verdicts.h).
    bool held = false;

    bool operator==(const BackgroundEntry&) const = default;
};

// The largest file that may be added or sent to the page as a data URL (50 MiB, inclusive).
inline constexpr std::uint64_t kBackgroundSizeLimit = 52'428'800;

// The page's event when the measuring of a video a listing left out is done: it joined the list, or
// was refused, or is not measured now (background_is_pending answers false from then on).
inline constexpr std::string_view kBackgroundsChangedEvent = "backgrounds:changed";

// Where a video not measured yet is measured: beside the caller (on the measuring thread, the page
// told once it is in), or here, the caller waiting for it (a command on the check thread that needs
// the verdict now, as a theme export does for the current background).
enum class VideoWait { Beside, Here };

// Puts the built-in pictures in place first (ensure_builtin_assets). What the web view refused is not
// listed, and what it had when its process ended is marked held (web_view_verdicts.h). Never fails. With
// VideoWait::Beside it never waits for a video: one not measured yet is left out and measured on a
// thread of its own, and the page hears kBackgroundsChangedEvent once it is listed.
std::vector<BackgroundEntry> list_backgrounds(const App& app, VideoWait wait = VideoWait::Beside);
// At start: both folders are looked at once, so that the videos not measured yet are being measured
// (on the measuring thread) before the page first asks. Nothing without a host to tell the page.
void start_measuring_backgrounds(const App& app);

// What a listing calls when a video it left out has been measured: the event to the page through the
// app's host, whose one listener hears once of each video. Nothing without a host, or with
// VideoWait::Here: videos are then measured in place.
BackgroundsChanged backgrounds_changed_event(const App& app, VideoWait wait = VideoWait::Beside);

// The same listing over given folders, without the repair step: the built-in folder first, each
// folder's names in byte order, a name already listed skipped. Only what the page can be given is
// listed: a regular file (a link to one counts) within kBackgroundSizeLimit holding a picture or video
// measured within its bounds (check_background_media_file), under a name whose ending says which
// (ending_names_format). A video not measured yet is left out and measured on the measuring thread,
// and `changed` is called once that is done; with no `changed`, it is measured here.
std::vector<BackgroundEntry> list_background_folders(const std::filesystem::path& builtin_folder,
                                                     const std::filesystem::path& user_folder,
                                                     const BackgroundsChanged& changed = {});

// The file a background id names by the listing's rules ("b:" the built-in folder, "u:" the user
// folder, where a file of a built-in one's name is hidden), measured or not; nothing for an id that no
// listing could give. The built-in pictures are put in place first.
std::optional<std::filesystem::path> background_file_of_id(const App& app, std::string_view id);

// Whether the background of the id is a video the listing leaves out only until it has been measured:
// it is being measured (first, now that the page waits for it), and the page hears
// kBackgroundsChangedEvent once it is done. The page shows no other background meanwhile.
bool background_is_pending(const App& app, std::string_view id);

// The resources folder's "backgrounds": the pictures that ship beside the executable.
std::filesystem::path builtin_backgrounds_dir(const App& app);

// Whether a name, lower-cased, ends with ".png", ".jpg", ".jpeg", ".webp", ".gif", ".mp4" or ".webm".
bool has_background_ending(std::string_view name);
// The names of a folder's entries that pass has_background_ending, in the folder's own order. Files
// and folders alike (the listing looks at what they are); a name that is not UTF-8 is left out; an
// unreadable folder gives none.
std::vector<std::string> filter_background_files(const std::filesystem::path& folder);

// The stem of a file name: everything after its last "." removed, then every "." at its end
// ("x..png" gives "x", "my.photo.png" "my.photo", ".png" the empty text).
std::string background_stem(std::string_view name);
// The entry of one file name in a folder.
BackgroundEntry background_entry(const std::filesystem::path& folder, const std::string& name, bool builtin);
// "Город", "Космос", "Пустоши", "Природа" for the stems of the built-in pictures, else "Свои".
std::string background_category(std::string_view stem);
// The media type of a data URL by the path's lower-cased ending; "image/png" for any other.
std::string_view background_media_type(std::string_view path_text);

// The name an added file is stored under: the clock, "-" and the file's name, with every character
// other than a letter, combining mark or digit of any script, "-", "." or "_" replaced by "_", made to
// fit a folder entry by fit_file_name (core/file_name.h).
std::string added_background_name(std::uint64_t clock_ms, std::string_view file_name);

// A background file's bytes and media type, read only when the path leads, after every link, to a
// regular file no larger than kBackgroundSizeLimit inside the resources folder or the user backgrounds
// folder, and holds a picture or video measured within its bounds (its kept verdict, media_verdicts.h;
// a video not measured yet is nothing now, measured on the measuring thread, and the page hears
// kBackgroundsChangedEvent once it fits) of the media type its name gives (background_media_type).
// Whatever hands a background file to the page or into a theme file reads it this way.
struct BackgroundFile {
    std::string bytes;
    std::string media_type;
};
std::optional<BackgroundFile> read_background_file(const App& app, const std::filesystem::path& path,
                                                  VideoWait wait = VideoWait::Beside);

std::optional<BackgroundEntry> find_background_by_suffix(std::vector<BackgroundEntry> list, std::string_view suffix);

Json write_background_entry(const BackgroundEntry& entry);
Json write_background_list(const std::vector<BackgroundEntry>& list);
