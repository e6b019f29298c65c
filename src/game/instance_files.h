// The plain-text edits of the game's files in the game and instance folders. They are never parsed:
// the game owns their format, and a text replacement leaves everything else as the player had it.
#pragma once

#include <filesystem>

// The instance's "options.txt": created as "lang:ru_ru" when missing, "lang:en_us" turned into
// "lang:ru_ru", and a "lang:ru_ru" line appended when the file names no language at all. A file that
// cannot be read (not UTF-8, past the reader's limit, no regular file) is left alone, and so is one
// the edit would take past that limit. Failures are passed over.
void set_instance_language(const std::filesystem::path& options);

// The game folder's "options.txt": created as "lang:ru_ru" when missing, "lang:en_us" turned into
// "lang:ru_ru"; nothing is ever appended.
void set_game_language(const std::filesystem::path& options);

// The loader's early window switched off in "fml.toml"; a missing one is created empty. A file that is
// there but cannot be read (not UTF-8, past the reader's limit, no regular file) is left as it is,
// never replaced by one built from the failed read. Failures are passed over.
void disable_early_window(const std::filesystem::path& fml_toml);
