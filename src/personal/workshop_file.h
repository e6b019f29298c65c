// The theme workshop's list: "workshop.json" in the application-data folder, read whole and written
// whole by every workshop command. Nothing of it is kept in memory between commands.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "core/read_back.h"
#include "core/result.h"
#include "personal/personal_records.h"

// <app-data>/workshop.json; ends the process with "app dir" when the folder cannot be resolved.
std::filesystem::path workshop_path(const App& app);

// What the list's reader takes of "workshop.json", and so the most a save writes (core/read_back.h).
inline constexpr ReadBackLimit kWorkshopFileLimit{"файл «workshop.json»", kJsonMaxBytes};

// Bounds of a work, kept by the list's writer and its reader alike: its own texts' and its theme's
// (core/text_bounds.h), and a preview that is a background the page can show.
// Fails with a text naming the first bound the work passes.
Status check_work(const WorkshopItem& work);
// The texts' part of check_work: a list that holds a work past them is read without the work.
Status check_work_texts(const WorkshopItem& work);

inline constexpr std::string_view kPreviewTooLarge = "Картинка работы больше 50 МБ";
// The picture a preview carries: a Base64 data URL (base64_data_url_bytes) of at most the background
// byte cap whose bytes pass the one media check (check_background_media; a video's verdict is kept by
// its bytes, bytes_media_verdict). Fails with that check's text (kNotMeasuredMedia for any other form
// of text) or kPreviewTooLarge. A list that holds a work whose preview fails is read with the work and
// without its preview; one whose check said nothing lasting (kMediaNotCheckedNow) keeps it.
Result<std::string> work_preview_bytes(std::string_view preview);

// What the file in place held when it was read, which the next save needs: a file that is not a
// list of works is kept aside before it is first written over.
enum class WorkshopOnDisk { ListOrNothing, NotAList };

struct OpenedWorkshop {
    std::vector<WorkshopItem> list;
    WorkshopOnDisk on_disk = WorkshopOnDisk::ListOrNothing;
    // By the list's index: a preview kept in the list whose check said nothing lasting now. The page
    // is not given it (workshop_reply) until it has been measured.
    std::vector<bool> unmeasured;
};

// The list in the file. A missing file, or one that cannot be read as UTF-8 text, gives the three
// built-in works, written at once; a text that is not a list of works gives an empty list and leaves
// the file as it is. Works past the bounds of their texts are left out and previews that fail
// work_preview_bytes are dropped, and the list so repaired is written at once. A preview whose check
// said nothing lasting (the launcher closing, a child killed for its wall time) is neither: it stays,
// in the list and in the file, and is measured again by the next command. Never fails. The file is
// read and parsed once.
OpenedWorkshop open_workshop(const App& app);
std::vector<WorkshopItem> load_workshop(const App& app);

// Rewrites the file whole (pretty, through a temporary file). A list holding a work past the bounds is
// not written: the error is check_work's text (kMediaNotCheckedNow for a preview whose check said
// nothing lasting: written once it has been measured); nor is one whose text is past kWorkshopFileLimit (a
// list of works each within their bounds may still be), with check_read_back's text. When the file was
// found not to be a list, it is first kept aside as "workshop.json.bad"; the file is not read again for
// that. A refused list leaves the file as it was. A failure is the system's text behind a short Russian
// prefix.
Status save_workshop(const App& app, const std::vector<WorkshopItem>& list, WorkshopOnDisk on_disk);

// The list as the page is given it: the previews marked `unmeasured` (by index; works past its end
// have none marked) as null, and so are those the web view refused or had when its process ended
// (web_view_verdicts.h); the others are noted as handed to the page.
Json workshop_reply(const App& app, const std::vector<WorkshopItem>& list, const std::vector<bool>& unmeasured);

// A built-in work: author "Velmoran Team", no preview, zero counters, created now, both flags false.
WorkshopItem new_builtin_workshop_item(std::string id, std::string title, std::string description, UserTheme theme);

// The built-in works in their fixed order, made now.
std::vector<WorkshopItem> builtin_workshop_items();

// The file's text for a list, and its strict reading. put_workshop_list hands the same text to `put` a
// piece at a time, no more than one work's text held at once.
void put_workshop_list(const std::vector<WorkshopItem>& list, const std::function<void(std::string_view)>& put);
std::string write_workshop_list(const std::vector<WorkshopItem>& list);
Result<std::vector<WorkshopItem>> read_workshop_list(std::string_view text);
