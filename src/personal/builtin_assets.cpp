#include "personal/builtin_assets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/file_io.h"
#include "core/file_status.h"
#include "core/safe_path.h"
#include "core/store_file.h"
#include "net/zip_reader.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"

namespace fs = std::filesystem;

namespace {

// Streams one entry into a temporary file beside the target and renames it over the target once the
// entry's size and CRC have checked out. A picture is never left half-written under its own name (the
// listing would offer it), and a link at the target is replaced, not written through.
bool extract_entry(ZipEntryReader& reader, const fs::path& target) {
    auto out = AtomicFile::create(target);
    if (!out) return false;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        auto n = reader.read(buffer, sizeof buffer);
        if (!n) return false;
        // Flushed before the rename by commit(): a crash must not leave a hollow file of the right
        // length, which the length check would keep for good.
        if (*n == 0) return out->commit().has_value();
        if (!out->write(buffer, *n)) return false;
    }
}

void extract_missing_backgrounds(std::span<const std::uint8_t> zip_bytes, const fs::path& folder) {
    auto zip = ZipArchive::open_memory(zip_bytes);
    if (!zip) return;
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
        const ZipEntry& entry = zip->entries()[i];
        // Opening reads only the local header: nothing is inflated for a picture that is in place.
        auto reader = zip->open_entry(i);
        if (!reader || entry.is_directory()) continue;
        auto name = safe_relative(entry.name);
        if (!name) continue;
        const fs::path target = folder / *name;
        // Only the length is compared: checking the content would inflate 2.8 MB at every listing.
        std::error_code ec;
        const auto length = fs::file_size(target, ec);
        if (!ec && length == entry.size) continue;
        extract_entry(*reader, target);  // sub-folders are not created: such an entry just fails
    }
}

}  // namespace

void put_builtin_assets(std::span<const std::uint8_t> backgrounds_zip, std::span<const std::uint8_t> default_skin,
                        const fs::path& backgrounds_folder, const fs::path& skins_folder) {
    std::error_code ec;
    fs::create_directories(backgrounds_folder, ec);
    for (std::string_view retired : kRetiredBackgroundNames) {
        const fs::path file = backgrounds_folder / retired;
        // unlink, not remove: a folder of that name is not ours to delete.
        if (can_examine(file)) ::unlink(file.c_str());
    }
    extract_missing_backgrounds(backgrounds_zip, backgrounds_folder);

    fs::create_directories(skins_folder, ec);
    const fs::path skin = skins_folder / "default.png";
    // An existing default skin stays, whatever it holds: the player may have replaced it.
    if (!can_examine(skin))
        (void)write_file_atomic(skin, std::string_view(reinterpret_cast<const char*>(default_skin.data()),
                                                       default_skin.size()));
}

void ensure_builtin_assets(const App& app) {
    // At start-up this is the first thing to write into the application-data folder; it is private
    // from the start, since it will hold the session. Nothing goes into another user's folder.
    if (!ensure_app_data_folder(app_data_dir_or_exit(app))) return;
    put_builtin_assets(BuiltinBackgroundsZip, DefaultSkinPng, backgrounds_dir(app), skins_dir(app));
}
