// A per-user folder that no other local user can enter, for files the game reads at start: the
// native libraries of a launch and the argument file with the session.
//
// The shared temporary folder would not do: another user could create or link the same name first,
// and the game would load native code from a folder someone else controls.
#pragma once

#include <filesystem>

#include "core/result.h"

// $XDG_CACHE_HOME (else ~/.cache) joined with the launcher's identifier; created with mode 0700 when
// missing. Refused (the text says why) when it is a link, not a folder or not owned by this user;
// a folder of ours that others may enter loses its group and other bits.
Result<std::filesystem::path> private_dir();

// The same checks on a folder given by the caller (tests): created when missing, parents included.
Result<std::filesystem::path> ensure_private_dir(const std::filesystem::path& dir);
