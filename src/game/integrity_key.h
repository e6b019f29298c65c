// The key that signs the mod pack's integrity record: 45 random bytes made for this installation on
// first use and kept in "integrity.key" (mode 0600) in the application-data folder.
//
// A key never ships inside the program: anyone holding it could forge a record. Losing the file only
// means the next sync trusts no old record and records the digests afresh; nothing is deleted for it.
#pragma once

#include <filesystem>
#include <string>

#include "core/app.h"
#include "core/result.h"

inline constexpr std::size_t kIntegrityKeySize = 45;

// The key kept in `folder`, made there when missing or not 45 bytes long. Fails with the system's
// text when it can be neither read nor made.
Result<std::string> load_or_make_integrity_key(const std::filesystem::path& folder);
// The same in the application's data folder.
Result<std::string> integrity_key(const App& app);
