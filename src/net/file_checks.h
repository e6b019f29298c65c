// Small file and clock helpers the download code and its callers share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/file_io.h"
#include "core/result.h"

// True when a regular file that this user can read stands at the path (links followed) and, with a
// size, has that length. A folder, a pipe, a link to nothing or a file the user may not read is never
// complete, whatever its size: the game could not read it either.
bool file_is_complete(const std::filesystem::path& path, std::optional<std::uint64_t> size);

// Makes way for a file about to be fetched: what stands at its name and is no regular file this user
// can read (an empty folder, a link to nothing, a pipe, a file of mode 000) is damage and is removed by
// discard_damaged's rule. A readable file stays for the new one to replace. Fails with the path when
// the damage cannot be removed (a folder with something in it).
Status discard_unusable(const std::filesystem::path& file);

// A file the launcher downloaded and now reads back: read whole by the one file reader, then parsed
// (`parse` takes the bytes and returns a Result). One that cannot be read (missing, not a regular
// file, past the size limit, a read error) or does not parse is damage: it is removed and nothing is
// returned, so that the caller fetches it again. Fails only when damage cannot be removed.
template <class Parse>
auto read_downloaded(const std::filesystem::path& file, Parse&& parse)
    -> Result<std::optional<typename std::invoke_result_t<Parse, std::string_view>::value_type>> {
    using Value = typename std::invoke_result_t<Parse, std::string_view>::value_type;
    auto bytes = read_whole_file(file);
    if (bytes) {
        auto parsed = std::forward<Parse>(parse)(std::string_view(*bytes));
        if (parsed) return std::optional<Value>(std::move(*parsed));
        bytes = fail(std::move(parsed.error()));
    }
    if (auto removed = discard_damaged(file, bytes.error()); !removed)
        return fail(std::move(removed.error()));
    return std::optional<Value>();
}
// Milliseconds since the Unix epoch (whole seconds * 1000 + truncated milliseconds).
std::uint64_t now_ms();
