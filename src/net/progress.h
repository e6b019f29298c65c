// "game:progress": how the launch tells the page where it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/json.h"

struct GameProgress {
    std::string stage;
    std::optional<std::string> file;  // null in every event the launcher sends
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t speed = 0;  // bytes per second, 0 when not measured
};

Json to_json(const GameProgress& progress);

// Emits the payload as "game:progress"; a failure to emit is ignored.
void emit_progress_event(const App& app, const GameProgress& progress);
void emit_progress(const App& app, const std::string& stage, std::uint64_t done, std::uint64_t total,
                   std::uint64_t speed);
