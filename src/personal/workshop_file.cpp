#include "personal/workshop_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <utility>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/json.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "core/text.h"
#include "core/text_bounds.h"
#include "net/file_checks.h"
#include "personal/web_view_verdicts.h"
#include "personal/background_list.h"
#include "personal/personal_dirs.h"
#include "personal/personal_records_json.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"
#include "personal/theme_background.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTeam = "Velmoran Team";

UserTheme team_theme(const char* name, std::array<const char*, 12> colours) {
    const auto& [bg, panel, panel2, line, line2, line3, chip, chip_hover, accent, accent_hover, accent_soft,
                 cyan] = colours;
    return UserTheme{name, kTeam, std::nullopt, bg, panel, panel2, line, line2, line3, chip, chip_hover,
                     accent, accent_hover, accent_soft, cyan};
}

enum class FileState { Missing, Unreadable, Unparsable, Good };

struct FileRead {
    FileState state = FileState::Missing;
    std::vector<WorkshopItem> list;
};

FileRead read_workshop_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return {FileState::Missing, {}};
    auto text = read_file_up_to(path, kWorkshopFileLimit.max_bytes);
    if (!text || to_valid_utf8(*text) != *text) return {FileState::Unreadable, {}};
    auto list = read_workshop_list(*text);
    if (!list) return {FileState::Unparsable, {}};
    return {FileState::Good, std::move(*list)};
}

}  // namespace

Status check_work_texts(const WorkshopItem& work) {
    for (const auto& [text, bound] : {std::pair<std::string_view, TextBound>{work.id, kWorkIdBound},
                                      {work.title, kWorkTitleBound},
                                      {work.author, kWorkAuthorBound},
                                      {work.description, kWorkDescriptionBound}})
        if (auto fits = check_bound(text, bound); !fits) return fits;
    return check_theme_texts(work.theme);
}

Result<std::string> work_preview_bytes(std::string_view preview) {
    // The largest picture's data URL, with room for its header; anything longer is refused unread.
    constexpr std::size_t kMaxPreviewChars = (kBackgroundSizeLimit + 2) / 3 * 4 + 256;
    if (preview.size() > kMaxPreviewChars) return fail(std::string(kPreviewTooLarge));
    // The card draws the text as it stands (<img src>): only a form whose bytes are the ones measured
    // here is kept, never one the web view would read otherwise (percent-encoded, without Base64).
    auto picture = base64_data_url_bytes(preview);
    if (!picture) return fail(std::string(kNotMeasuredMedia));
    if (picture_too_large(*picture)) return fail(std::string(kPreviewTooLarge));
    if (auto fits = bytes_media_verdict(*picture); !fits) return fail(std::move(fits.error()));
    return std::move(*picture);
}

Status check_work(const WorkshopItem& work) {
    if (auto fits = check_work_texts(work); !fits) return fits;
    if (work.preview)
        if (auto picture = work_preview_bytes(*work.preview); !picture) return fail(std::move(picture.error()));
    return {};
}

fs::path workshop_path(const App& app) { return app_data_dir_or_exit(app) / "workshop.json"; }

WorkshopItem new_builtin_workshop_item(std::string id, std::string title, std::string description, UserTheme theme) {
    WorkshopItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.author = kTeam;
    item.description = std::move(description);
    item.theme = std::move(theme);
    item.created = now_ms();
    return item;
}

std::vector<WorkshopItem> builtin_workshop_items() {
    std::vector<WorkshopItem> items;
    items.push_back(new_builtin_workshop_item(
        "w-team-amber", "Amber Create", "Латунь и тёплое железо — дух Create.",
        team_theme("Amber Create", {"#100d0a", "#16120d", "#1b1611", "#282017", "#33291d", "#403425", "#1a150f",
                                    "#241d14", "#c4963e", "#d6a54a", "rgba(196,150,62,0.16)", "#d8b464"})));
    items.push_back(new_builtin_workshop_item(
        "w-team-aurora", "Aurora Night", "Холодное сияние для ночного вайба.",
        team_theme("Aurora Night", {"#060a12", "#0a0e18", "#0d1220", "#161c2c", "#1d2537", "#273142", "#111726",
                                    "#18202f", "#3d6cf0", "#4d7cf8", "rgba(61,108,240,0.16)", "#4fc3e8"})));
    items.push_back(new_builtin_workshop_item(
        "w-team-neon", "Neon City", "Розовый неон ночного города.",
        team_theme("Neon City", {"#080b12", "#0b0f18", "#0e131e", "#171e2b", "#1f2836", "#2a3546", "#121824",
                                 "#1a2231", "#e0417f", "#ee4f8d", "rgba(224,65,127,0.16)", "#45c7f0"})));
    return items;
}

void put_workshop_list(const std::vector<WorkshopItem>& list, const std::function<void(std::string_view)>& put) {
    // dump_pretty's form of the whole array, a work at a time.
    if (list.empty()) return put("[]");
    put("[\n  ");
    for (std::size_t i = 0; i < list.size(); ++i) {
        put_pretty_at_depth(record_to_json(list[i]), 1, put);
        put(i + 1 < list.size() ? ",\n  " : "\n]");
    }
}

std::string write_workshop_list(const std::vector<WorkshopItem>& list) {
    std::string text;
    put_workshop_list(list, [&](std::string_view piece) { text += piece; });
    return text;
}

Result<std::vector<WorkshopItem>> read_workshop_list(std::string_view text) {
    return read_record_text<std::vector<WorkshopItem>>(text, ReadContext{});
}

OpenedWorkshop open_workshop(const App& app) {
    FileRead read = read_workshop_file(workshop_path(app));
    switch (read.state) {
        case FileState::Good: {
            // A work past the bounds (a hand edit, an older launcher's list) is left out for good: the
            // list is written at once without it, so no later command reads it again.
            const std::size_t before = read.list.size();
            std::erase_if(read.list, [](const WorkshopItem& work) { return !check_work_texts(work); });
            // A preview that is not a measured picture's Base64 data URL goes, and its work stays. One
            // whose check said nothing (no child could run, or it ran out of wall time) was not
            // judged: it stays as it is, and the page is not given it this time.
            bool changed = read.list.size() != before;
            std::vector<bool> unmeasured(read.list.size(), false);
            for (std::size_t i = 0; i < read.list.size(); ++i) {
                WorkshopItem& work = read.list[i];
                if (!work.preview) continue;
                auto picture = work_preview_bytes(*work.preview);
                if (picture) continue;
                if (is_not_checked_now(picture.error())) {
                    unmeasured[i] = true;
                    continue;
                }
                work.preview.reset();
                changed = true;
            }
            // The repair is written only with every preview judged: save_workshop would refuse the list
            // for the one that was not, and measure it again to find that out.
            if (changed && std::ranges::find(unmeasured, true) == unmeasured.end())
                (void)save_workshop(app, read.list, WorkshopOnDisk::ListOrNothing);
            return {std::move(read.list), WorkshopOnDisk::ListOrNothing, std::move(unmeasured)};
        }
        // Not a list: nothing is written now. The first change writes over it, and save_workshop
        // keeps this file aside before that.
        case FileState::Unparsable: return {{}, WorkshopOnDisk::NotAList, {}};
        case FileState::Missing:
        case FileState::Unreadable: break;
    }
    const WorkshopOnDisk found =
        read.state == FileState::Unreadable ? WorkshopOnDisk::NotAList : WorkshopOnDisk::ListOrNothing;
    std::vector<WorkshopItem> seed = builtin_workshop_items();
    // The seed is replied even when it cannot be written: nothing of the player's is lost by that.
    const bool written = save_workshop(app, seed, found).has_value();
    return {std::move(seed), written ? WorkshopOnDisk::ListOrNothing : found, {}};
}

Json workshop_reply(const App& app, const std::vector<WorkshopItem>& list, const std::vector<bool>& unmeasured) {
    Json reply = record_to_json(list);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (!list[i].preview) continue;
        if (i < unmeasured.size() && unmeasured[i]) {
            reply[i]["preview"] = nullptr;
            continue;
        }
        // What the web view refused, or had when its process ended, is not given to the page by itself.
        auto picture = base64_data_url_bytes(*list[i].preview);
        if (!picture) continue;
        if (web_view_verdict_of_bytes(app, *picture) != WebViewVerdict::Shown)
            reply[i]["preview"] = nullptr;
        else
            note_handed_media(app, "work:" + list[i].id, *picture);
    }
    return reply;
}

std::vector<WorkshopItem> load_workshop(const App& app) { return open_workshop(app).list; }

Status save_workshop(const App& app, const std::vector<WorkshopItem>& list, WorkshopOnDisk on_disk) {
    // The one writer of the list holds every work to its bounds, whichever command brings it.
    for (const WorkshopItem& work : list)
        if (auto fits = check_work(work); !fits) return fits;
    const fs::path data = app_data_dir_or_exit(app);
    std::error_code ignored;
    // The application-data folder is private to the player (it holds the session), whoever makes it.
    if (auto ours = ensure_app_data_folder(data); !ours) return fail("Не удалось сохранить список Workshop: " + ours.error());
    fs::create_directories(data / "workshop", ignored);

    const fs::path path = data / "workshop.json";
    auto failed = [](const WriteFailure& failure) {
        return fail("Не удалось сохранить список Workshop: " + failure.message());
    };
    // Written a work at a time: a preview may be tens of megabytes, and the list is never held twice.
    auto out = ReadBackWriter::create(path, kWorkshopFileLimit, {.keep_target_mode = true});
    if (!out) return failed(out.error());
    WriteResult<void> written;
    put_workshop_list(list, [&](std::string_view piece) {
        if (written) written = out->write(piece);
    });
    if (!written) return failed(written.error());
    // Works within their bounds may still add up to more than the reader takes: the list on disk
    // stays as it was, and every work in it stays readable.
    if (auto fits = out->fits(); !fits) return fits;
    // A hand-edited list with one typo in it still holds the player's works: keep it for them rather
    // than write over it.
    // Every broken list is kept, an earlier kept copy included.
    if (on_disk == WorkshopOnDisk::NotAList && fs::is_regular_file(path, ignored)) (void)keep_aside(path, ".bad");
    if (auto committed = out->commit(); !committed) return failed(committed.error());
    return {};
}
