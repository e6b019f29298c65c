// rules_allow: whether an entry guarded by these rules applies on this machine.
//
// No rules (or an empty list) allow. Otherwise the last rule that applies decides, and a list in
// which no rule applies refuses. A rule applies when its features are not a non-empty object (no
// feature is ever switched on) and its os name is absent or equals the profile's OS name exactly.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "game/version_json.h"
#include "core/profile.h"

bool rules_allow(const std::optional<std::vector<Rule>>& rules, std::string_view os_name = host_profile().name);
