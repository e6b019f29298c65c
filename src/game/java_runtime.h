// ensure_java: the launcher's own Java 21 runtime in <game>/runtime/jre21.
//
// A runtime whose program exists is used as it is. Otherwise the current release archive is fetched
// from the Adoptium API (mirror first), checked as it arrives against the size and SHA-256 that the
// same API publishes for it, unpacked (tar.gz or zip, told by its first bytes; executable bits kept) and swapped into place.
// A broken or mismatching archive is deleted, so the next launch fetches it anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "core/profile.h"

inline constexpr const char* kJavaChecksumMismatch = "Архив Java повреждён: контрольная сумма не совпадает";
inline constexpr const char* kJavaChecksumMissing = "Adoptium не сообщил контрольную сумму архива Java";
// The cap of the runtime archive's download (the JRE is about 50 MB), and of its published size.
inline constexpr std::uint64_t kJavaArchiveBytes = 512ull << 20;

// The program's path, or an error text.
Result<std::filesystem::path> ensure_java(const AppHandle& app, const std::filesystem::path& game_dir);

// Runs `start`, which starts something on the runtime's program `java` (the game, the loader's
// installer). When the system refuses to start the runtime's own program (platform/process.h), the
// runtime is damaged: it is installed again, once, and `start` runs again; what still fails names the
// program. A program from elsewhere is not the launcher's to replace: its failure is returned as it is.
Status start_with_runtime(const AppHandle& app, const std::filesystem::path& game_dir,
                          const std::filesystem::path& java, const std::function<Status()>& start);

// The addresses for a profile: the release archive and the release's metadata.
std::string java_archive_url(const PlatformProfile& profile);
std::string java_release_url(const PlatformProfile& profile);
