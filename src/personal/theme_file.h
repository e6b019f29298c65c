// Theme files (".vlstyle"): one colour theme and, when there is one, the picture of its background,
// carried from one installation to another. Also the reply of an import, which a workshop install
// shares.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/read_back.h"
#include "core/record_reader.h"
#include "core/records.h"
#include "core/text_bounds.h"
#include "core/result.h"
#include "core/host.h"

// The twelve colours of a theme file's "colors", in the order of UserTheme's fields; a colour the file
// leaves out is empty. Members other than the twelve are skipped unread.
using ThemeColours = std::array<std::string, 12>;

// A theme file as the import reads it. Every member may be absent or null; "format" is written but
// never read, so it is not a member.
struct VlStyle {
    std::optional<std::string> name;
    std::optional<std::string> author;
    std::optional<ThemeColours> colors;                        // of a key given twice the last counts
    std::optional<std::string> background;                     // a data URL
};

// The reply of "theme_import" and "workshop_install".
struct ImportResult {
    UserTheme theme;
    std::optional<std::string> backgroundId;  // the background file the command wrote, if any
};

template <> const RecordSpec<VlStyle>& record_spec<VlStyle>();
template <> const RecordSpec<ImportResult>& record_spec<ImportResult>();

// A theme file is read whole into memory: the import refuses one larger than this, and the export
// writes none (a background at the byte cap is about 70 MB as Base64 text).
inline constexpr ReadBackLimit kThemeFileLimit{"файл темы", 96ull * 1024 * 1024};

// The single filter both theme-file dialogs offer.
FileFilter vlstyle_filter();

// The whole file text: "format", "name", "author", "colors" (the twelve colours in field order) and
// "background" (a data URL of these bytes under that media type, or null), pretty-printed.
std::string write_vlstyle(const UserTheme& theme, const std::optional<std::string>& background_bytes,
                          std::string_view media_type = "image/png");

// Strict reading (see VlStyle); a refused document fails with the reader's text and its position.
Result<VlStyle> read_vlstyle(std::string_view text);

// The theme a file gives: missing name and author take their defaults, missing colours are empty,
// and the theme never names a background.
UserTheme theme_from_vlstyle(const VlStyle& style);

// The name the save dialog proposes: control characters dropped, spaces and slashes made "_", then
// ".vlstyle"; a stem too long for a file name is cut (fit_file_name).
std::string proposed_theme_file_name(std::string_view theme_name);
