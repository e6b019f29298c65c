// Records of the personalisation commands that cross the page bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"

// The argument of "skin_set".
struct SkinPayloadIn {
    std::string dataUrl;
    std::string model;
};

// One theme of the workshop list.
struct WorkshopItem {
    std::string id;
    std::string title;
    std::string author;
    std::string description;
    UserTheme theme;
    std::optional<std::string> preview;
    std::uint64_t likes = 0;
    std::uint64_t downloads = 0;
    std::uint64_t created = 0;
    bool installed = false;
    bool liked = false;

    bool operator==(const WorkshopItem&) const = default;
};
