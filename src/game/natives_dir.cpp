/*
 * Clears a launch's native-library folder and refills it from a source folder, copying only
 * regular files whose lower-cased names pass the native-library name test.
 */
#include "game/natives_dir.h"

#include <string>
#include <system_error>

#include "core/file_status.h"
#include "core/text.h"

namespace fs = std::filesystem;

bool is_native_library_name(std::string_view name) {
    const std::string lower = to_lower_unicode(name);
    // The ".so." test catches versioned libraries such as "libfoo.so.1", which end in none of the
    // suffixes.
    return lower.ends_with(".dll") || lower.ends_with(".so") || lower.ends_with(".dylib") ||
           lower.find(".so.") != std::string::npos;
}

Status refill_natives_dir(const fs::path& dir, const fs::path& source) {
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec) fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());

    // A missing source leaves the folder empty and is no failure.
    if (!can_examine(source)) return {};
    fs::directory_iterator it(source, ec);
    if (ec) return fail(ec.message());
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(ec.message());
        const bool file = it->is_regular_file(ec);
        if (ec) return fail(ec.message());
        if (!file || !is_native_library_name(to_valid_utf8(it->path().filename().string()))) continue;
        std::error_code copy;
        // A failed copy is passed over: its own error code keeps it from ending the loop or the
        // result.
        fs::copy_file(it->path(), dir / it->path().filename(), fs::copy_options::overwrite_existing, copy);
    }
    // Catches an error from the last increment, which leaves the loop without reaching the in-loop
    // check.
    if (ec) return fail(ec.message());
    return {};
}
