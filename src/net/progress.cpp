/*
 * Sends progress to the host's page: to_json maps each GameProgress field to a JSON key,
 * emit_progress_event posts it compactly as "game:progress", and emit_progress fills one in with
 * no file.
 */
#include "net/progress.h"

#include "core/host.h"

Json to_json(const GameProgress& progress) {
    Json out = Json::object();
    out["stage"] = progress.stage;
    // An absent file is written as null, so the key is always there.
    out["file"] = progress.file ? Json(*progress.file) : Json(nullptr);
    out["done"] = progress.done;
    out["total"] = progress.total;
    out["speed"] = progress.speed;
    return out;
}

void emit_progress_event(const App& app, const GameProgress& progress) {
    if (!app.host) return;
    try {
        app.host->emit("game:progress", dump_compact(to_json(progress)));
    } catch (...) {
        // A page that cannot take the event must not stop a download.
    }
}

void emit_progress(const App& app, const std::string& stage, std::uint64_t done, std::uint64_t total,
                   std::uint64_t speed) {
    emit_progress_event(app, GameProgress{stage, std::nullopt, done, total, speed});
}
