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

// The file ending a data URL's background is kept under: ".mp4" and ".webm" for those video types, so
// the page plays them; ".png" for every picture and anything else. The scheme and the type are
// compared without regard to case, as URLs and media types are.
std::string_view background_file_ending(std::string_view data_url);

// Writes the bytes unchanged to <backgrounds>/<prefix><now_ms><ending> (the folder is made when
// missing) and returns the background id "u:<file name>". Bytes that are no picture or video measured
// within its bounds (check_background_media) are refused with its text and nothing is written; a
// failed write is the system's text.
Result<std::string> save_theme_background(const App& app, std::string_view prefix, std::string_view bytes,
                                          std::string_view ending);

// Takes back a picture save_theme_background wrote, by its background id, when the change it came with
// could not be saved.
void remove_theme_background(const App& app, std::string_view background_id);
