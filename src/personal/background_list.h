// The background list: the built-in backgrounds folder ("b:") and the user backgrounds folder ("u:"),
// looked at afresh at every call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/json.h"

struct BackgroundEntry {
    std::string id;        // "b:" or "u:" + file name
    std::string name;      // display name
    std::string file;      // full path as text
    bool builtin = false;  // from the built-in folder
    std::string category;

    bool operator==(const BackgroundEntry&) const = default;
};

// Puts the built-in pictures in place first (ensure_builtin_assets). Never fails.
std::vector<BackgroundEntry> list_backgrounds(const App& app);
