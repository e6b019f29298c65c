// Pictures and videos that arrive with a theme (an imported theme file, an installed workshop work)
// and are kept as the player's own backgrounds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/result.h"

// The bytes a data URL carries: its Base64 piece decoded. Nothing when the text has no comma or the
// piece is not canonical Base64; no bytes is a valid picture.
std::optional<std::string> picture_from_data_url(std::string_view data_url);

// Whether decoded bytes are more than a background may hold (kBackgroundSizeLimit): the page could
// never show them.
bool picture_too_large(std::string_view bytes);

// Writes the bytes unchanged to <backgrounds>/<prefix><now_ms><ending> (the folder is made when
// missing), or the next free name when that one is taken (write_file_new), and returns the background
// id "u:<file name>". The ending is that of what the bytes hold
// (media_file_ending), whatever a name or a data URL's type said of them: the page plays a file by its
// ending. Bytes that are no picture or video measured within its bounds (check_background_media) are
// refused with its text and nothing is written, as when the check said nothing lasting
// (kMediaNotCheckedNow, media_verdicts.h); a failed write is the system's text.
Result<std::string> save_theme_background(const App& app, std::string_view prefix, std::string_view bytes);

// Takes back a picture save_theme_background wrote, by its background id, when the change it came with
// could not be saved.
void remove_theme_background(const App& app, std::string_view background_id);
