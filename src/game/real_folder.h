// make_real_folder: a folder the launcher fills and cleans (a mods folder) made sure to be its own.
//
// A link standing at the folder's name is removed, never what it points at: a player's link to a
// folder elsewhere would otherwise have that folder emptied of everything the launcher does not
// expect. Then the folder is made (missing parents included). Failing to remove the link ends it with
// "<folder>: <system text>"; finding anything but a real folder there afterwards (something put
// there meanwhile) ends it with "<folder>: not a folder"; other creation failures give the system's
// text.
#pragma once

#include <filesystem>

#include "core/result.h"

Status make_real_folder(const std::filesystem::path& folder);
